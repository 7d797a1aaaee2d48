#!/usr/bin/env bash
# Checks a built Debian package (make deb-check): lintian finds no error, the control fields and
# the files are the ones the package must have, and both programs run from its unpacked tree.
#
#   packaging/check_deb.sh scrivlet_VERSION_ARCH.deb
set -euo pipefail
deb=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

echo "== lintian"
lintian --fail-on error --display-info "$deb" || fail "lintian reports an error"

echo "== control fields and files"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Depends) == *libc6* ]] || fail "Depends lacks libc6: $(field Depends)"
[[ $(field Recommends) == *libasound2* ]] || fail "Recommends lacks libasound2"
dpkg-deb -x "$deb" "$work/tree"
for f in usr/bin/scrivlet usr/bin/scrivlet-convert usr/share/man/man1/scrivlet.1.gz \
         usr/share/man/man1/scrivlet-convert.1.gz usr/share/doc/scrivlet/copyright \
         usr/share/doc/scrivlet/changelog.gz usr/share/bash-completion/completions/scrivlet \
         usr/share/bash-completion/completions/scrivlet-convert; do
  [[ -f $work/tree/$f ]] || fail "missing $f"
done
for p in scrivlet scrivlet-convert; do
  file -b "$work/tree/usr/bin/$p" | grep -q ', stripped' || fail "$p is not stripped"
done

echo "== the programs"
"$work/tree/usr/bin/scrivlet" --version || fail "scrivlet --version"
cp "$root/examples/DEMO.ANS" "$work/"
(cd "$work" && "$work/tree/usr/bin/scrivlet-convert" DEMO.ANS) || fail "scrivlet-convert DEMO.ANS"
tail -n 1 "$work/DEMO.PRG" | grep -q '^RETURN' || fail "DEMO.PRG does not end with the footer"
echo "DEMO.PRG: $(wc -l < "$work/DEMO.PRG") lines"

if ((failed)); then exit 1; fi
echo "$(basename "$deb"): all checks passed"
