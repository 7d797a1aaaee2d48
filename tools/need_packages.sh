#!/bin/sh
# Installs those of the given Debian packages that are missing, without the packages they only
# recommend (the Makefile's lists name all that is used): as root directly, otherwise with sudo
# when there is one; without either it prints the exact apt-get line and fails. Another apt run
# holding the package lock (targets started side by side) is waited for, not failed on.
set -u
wait_lock="-o DPkg::Lock::Timeout=600"
missing=""
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing:$missing"
  apt-get $wait_lock update -qq && DEBIAN_FRONTEND=noninteractive apt-get $wait_lock install -y -qq --no-install-recommends $missing
elif command -v sudo >/dev/null 2>&1; then
  echo "Installing with sudo:$missing"
  sudo apt-get $wait_lock update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get $wait_lock install -y -qq --no-install-recommends $missing
else
  echo "Missing Debian packages. Install them (as root) with:"
  echo "  apt-get install --no-install-recommends$missing"
  exit 1
fi
