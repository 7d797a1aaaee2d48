#!/usr/bin/env bash
# xbase-runtimes.sh: makes the Harbour and xHarbour runtimes available to the
# runtime tests and prints where they are, as shell assignments on stdout:
#
#   HBMK2=/path/to/bin/hbmk2
#   XHB=/path/to/xharbour-prefix
#
# A runtime named in the environment (HBMK2, XHB) is used as it is. A runtime
# that merely happens to be on PATH is never used: its version is unknown.
# Otherwise each pinned source archive from XBASE_SRC (default: shared/xbase/
# beside the clone) is built once per machine into
# ${XDG_CACHE_HOME:-$HOME/.cache}/scrivlet/<name>-<sha256 of the archive> and
# reused after. A build runs in a temporary folder beside its cache folder and
# is renamed into place only once installed and checked, so an interrupted
# build never leaves a half-built cache behind. Build messages go to a log in
# the cache root; stderr gets one line per build.
#
# These runtimes are test tools: nothing here is linked into, shipped with or
# installed by Scrivlet.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
src=${XBASE_SRC:-$repo/../shared/xbase}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/scrivlet
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# The archives these tests are written against, with their sha256.
harbour_archive=harbour-core-6df4c08.tar.xz
harbour_sha=ba98a1b9c00dfc8c3d2690a197ffed28b39b3386acdd13ec83190c18893face1
xharbour_archive=xharbour-b48520f.tar.xz
xharbour_sha=2a4cc403cc2d1fc82706354e05212fc86ff7dd96f25fb32792b236877e4982b3

die() { echo "xbase-runtimes: $*" >&2; exit 1; }

# Checks the archive and prints its cache folder.
cache_dir_for() {  # name archive sha
  local archive=$src/$2
  [ -f "$archive" ] || die "no $2 in $src (set XBASE_SRC, or HBMK2 and XHB)"
  local actual
  actual=$(sha256sum "$archive" | cut -d' ' -f1)
  [ "$actual" = "$3" ] || die "$archive has sha256 $actual, expected $3"
  echo "$cache/$1-$3"
}

# Builds into a fresh temporary prefix with build_<name> and renames it to
# `dir`. Runs under a lock so two test runs on one machine build it once.
ensure_built() {  # name dir archive check-file
  local name=$1 dir=$2 archive=$src/$3 check=$4
  [ -e "$dir/$check" ] && return 0
  mkdir -p "$cache"
  exec 9>"$cache/.$name.lock"
  flock 9
  if [ ! -e "$dir/$check" ]; then
    # Left by a build that was killed: nobody else builds while we hold the lock.
    rm -rf "$cache/.$name-build."*
    local log start
    work=$(mktemp -d "$cache/.$name-build.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM HUP
    log=$cache/$name-build.log
    start=$(date +%s)
    echo "xbase-runtimes: building $name from $3 into $dir (log: $log)" >&2
    if ! (tar -xJf "$archive" -C "$work" && "build_$name" "$work" "$work/prefix") >"$log" 2>&1; then
      tail -n 30 "$log" >&2
      die "building $name failed (log: $log)"
    fi
    [ -e "$work/prefix/$check" ] || die "building $name left no $check (log: $log)"
    mv -T "$work/prefix" "$dir"
    rm -rf "$work"
    trap - EXIT INT TERM HUP
    echo "xbase-runtimes: $name built in $(($(date +%s) - start)) s" >&2
  fi
  exec 9>&-
}

build_harbour() {  # work prefix
  cd "$1/harbour-core"
  # Static libraries only: hbmk2 links the runtime statically by default.
  local vars=(HB_BUILD_CONTRIBS=no HB_BUILD_DYN=no HB_INSTALL_PREFIX="$2")
  make -j"$jobs" "${vars[@]}"
  make install "${vars[@]}"
}

build_xharbour() {  # work prefix
  cd "$1/xharbour"
  export HB_ARCHITECTURE=linux HB_COMPILER=gcc HB_GT_LIB=gtcgi
  export HB_WITHOUT_GTCRS=yes HB_WITHOUT_GTSLN=yes HB_WITHOUT_X11=yes HB_GPM_MOUSE=no HB_COMMERCE=no
  export HB_INSTALL_PREFIX=$2 HB_BIN_INSTALL=$2/bin HB_LIB_INSTALL=$2/lib HB_INC_INSTALL=$2/include
  mkdir -p "$2/bin" "$2/lib" "$2/include"
  ./make_gnu.sh -j"$jobs"
  ./make_gnu.sh install
  # make_gnu.sh exits 0 whatever happened; the checks below are the verdict.
  test -x "$2/bin/harbour" && test -f "$2/lib/libgtcgi.a"
}

if [ -n "${HBMK2:-}" ]; then
  [ -x "$HBMK2" ] || die "HBMK2=$HBMK2 is not an executable"
  hbmk2=$HBMK2
else
  dir=$(cache_dir_for harbour "$harbour_archive" "$harbour_sha")
  ensure_built harbour "$dir" "$harbour_archive" bin/hbmk2
  hbmk2=$dir/bin/hbmk2
fi

if [ -n "${XHB:-}" ]; then
  [ -x "$XHB/bin/harbour" ] || die "XHB=$XHB holds no bin/harbour"
  xhb=$XHB
else
  dir=$(cache_dir_for xharbour "$xharbour_archive" "$xharbour_sha")
  ensure_built xharbour "$dir" "$xharbour_archive" lib/libgtcgi.a
  xhb=$dir
fi

printf 'HBMK2=%q\nXHB=%q\n' "$hbmk2" "$xhb"
