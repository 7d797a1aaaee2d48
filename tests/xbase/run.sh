#!/usr/bin/env bash
# run.sh BUILD_DIR [JOBS]: the tests in the two xBase runtimes. Makes both
# runtimes available (tools/xbase-runtimes.sh: built once per machine, or
# named by HBMK2 and XHB), builds the test binary and scrivlet-convert in a
# Release build of their own and runs every test there, JOBS at a time.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-checks}
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
src=${XBASE_SRC:-$PWD/../shared/xbase}

runtimes=$(JOBS=$jobs tools/xbase-runtimes.sh)
eval "$runtimes"
export HBMK2 XHB
export XHB_RUN=${XHB_RUN:-$src/xhb-run}
[ -x "$XHB_RUN" ] || { echo "run.sh: no xHarbour run script at $XHB_RUN (set XHB_RUN or XBASE_SRC)" >&2; exit 1; }
export SCRIVLET_SAMPLES=${SCRIVLET_SAMPLES:-$PWD/../shared/samples}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRIVLET_TESTS=OFF -DSCRIVLET_XBASE=ON >/dev/null
cmake --build "$build" -j "$jobs" --target xbase_tests
cd "$build" && ctest -L xbase --output-on-failure -j "$jobs"
