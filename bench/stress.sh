#!/usr/bin/env bash
# Stress runs of the interactive program in tmux (make stress; not part of CI).
#
#   bench/stress.sh [BUILD_DIR]      (BUILD_DIR defaults to build-bench)
#
# Environment: KILLS (20), KILL_SIZE (209715200), HUGE_SIZE (1073741824),
# GROW_SIZE (209715200), SEED (7), PACK_FILES (300), PACK_KILLS (20).
#
# 1. kill -9: a KILL_SIZE art-like file converted over an existing ART.PRG
#    of known content, the program killed at KILLS points spread at random
#    over the run (one in each of KILLS equal slices of 1.1 times the time a
#    whole conversion takes, so the start, the middle and the final sync and
#    rename are all hit). Each round runs in a fresh directory that is removed
#    whole afterwards (a killed run may leave its temporary file). Afterwards
#    ART.PRG must be the old file or the complete new one (the reference
#    conversion, made once by the same program), never anything else, and
#    at most one hidden .scrivlet-XXXXXX file may be left: the output is
#    written without a name and named only right before its rename (where
#    the file system makes unnamed files: ext4, xfs, btrfs, tmpfs).
# 2. A HUGE_SIZE art-like input: converted with the program's peak RSS read
#    from /proc before and after, its output checked by prg-check (it must
#    give back every input byte) and compared with scrivlet-convert's.
# 3. A growing input: GROW_SIZE bytes, then, once the screen shows
#    "Reading byte #" (the first pass has counted), more art is appended
#    while the conversion runs; the output must give back exactly the bytes
#    counted first.
# 4. kill -9 over an art pack: scrivlet-convert converting PACK_FILES files
#    of 2-250 KB, half of them over an old NAME.PRG, killed at PACK_KILLS
#    points spread over the run as in 1. Every NAME.PRG must be its old file
#    (or still absent) or the complete new one, never anything else, at
#    every kill, and each kill may leave at most one hidden file, as in 1.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
kills=${KILLS:-20}
kill_size=${KILL_SIZE:-209715200}
huge_size=${HUGE_SIZE:-1073741824}
grow_size=${GROW_SIZE:-209715200}
seed=${SEED:-7}
pack_files=${PACK_FILES:-300}
pack_kills=${PACK_KILLS:-20}

for tool in "$build/scrivlet" "$build/make-art" "$build/bench/pane-watch" "$build/bench/prg-check"; do
  [[ -x $tool ]] || { echo "stress: $tool is missing; build with -DSCRIVLET_BENCH=ON" >&2; exit 1; }
done
batch=$build/scrivlet-convert
have_batch=0
[[ -x $batch ]] && have_batch=1

# The largest moment: the huge input, its output and scrivlet-convert's
# output (each about 1.6 times the input) side by side.
need_kb=$(((huge_size * 43 / 10 + kill_size * 3) / 1024))
free_kb=$(df -Pk "$build" | awk 'NR == 2 { print $4 }')
if ((free_kb < need_kb)); then
  echo "stress: needs about $((need_kb / 1024)) MB free beside $build, has $((free_kb / 1024)) MB" >&2
  exit 1
fi

work=$(mktemp -d "$build/stress-run.XXXXXX")
# shellcheck source=bench/tmux_driver.sh
source "$root/bench/tmux_driver.sh"
cleanup() {
  driver_stop
  rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
fail() {
  echo "  FAIL: $*"
  failures=$((failures + 1))
}
# True once the process has ended (tmux may leave it a zombie for a while).
gone() {
  local stat
  read -r stat 2>/dev/null < "/proc/$1/stat" || return 0
  stat=${stat##*) }
  [[ ${stat%% *} == Z ]]
}
pane_pid() { tm display -p -t "$1" '#{pane_pid}'; }
hwm_kb() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }
# The screen's line that starts with TEXT (found by its text: tmux's note on a
# dead pane may have scrolled the screen by a line).
line_of() { screen_text "$1" | grep -m1 "^$2" | sed 's/ *$//' || true; }
ms() { awk -v us="$1" 'BEGIN { printf "%.0f", us / 1000 }'; }

# Converts NAME in the window's pane through the dialogue, from the last
# Enter to "DONE!"; sets conversion_us.
convert_in() {  # PANE NAME
  local t0
  answer_all_but_last "$1" "$2"
  start_watch "$1" 'DONE!'
  t0=${EPOCHREALTIME/./}
  tm send-keys -t "$1" Enter
  read_report_until match
  conversion_us=$((report_value - t0))
  wait_screen "$1" "Another file? (Y/N)"
  stop_watch "$1"
}

driver_start
echo "== Stress runs in $work (free: $((free_kb / 1024)) MB)"

# --- 1. kill -9 -------------------------------------------------------------
echo "== kill -9 at $kills points while a $kill_size-byte file converts over an existing ART.PRG"
mkdir -p "$work/master"
"$build/make-art" --seed "$seed" --size "$kill_size" "$work/master/ART.ANS"
{
  printf '* The old procedure, which a killed run must leave whole\r\n*\r\n'
  for ((i = 1; i <= 2000; ++i)); do printf '?? "old line %d"\r\n' "$i"; done
  printf '*\r\nRETURN\r\n'
} > "$work/master/OLD.PRG"

mkdir "$work/reference"
ln "$work/master/ART.ANS" "$work/reference/ART.ANS"
cp "$work/master/OLD.PRG" "$work/reference/ART.PRG"
driver_window reference "$work/reference"
convert_in "$pane" ART
whole_us=$conversion_us
mv "$work/reference/ART.PRG" "$work/master/NEW.PRG"
tm kill-window -t "$pane"
rm -rf -- "$work/reference"
new_size=$(stat -c %s "$work/master/NEW.PRG")
echo "  reference conversion: $(ms "$whole_us") ms from the last Enter to DONE!, ART.PRG $new_size bytes"
if check=$("$build/bench/prg-check" "$work/master/NEW.PRG" "$work/master/ART.ANS"); then
  echo "  reference checked: $check"
else
  fail "the reference conversion does not give back its input"
fi

RANDOM=$seed
old_count=0
new_count=0
temp_left=0
temp_names=0
span_us=$((whole_us * 11 / 10))
for ((round = 0; round < kills; ++round)); do
  dir=$work/round-$round
  mkdir "$dir"
  ln "$work/master/ART.ANS" "$dir/ART.ANS"
  cp "$work/master/OLD.PRG" "$dir/ART.PRG"
  driver_window "round-$round" "$dir"
  answer_all_but_last "$pane" ART
  pid=$(pane_pid "$pane")
  # A point in this round's slice of the run.
  delay_us=$(((round * span_us + (RANDOM * 32768 + RANDOM) % span_us) / kills))
  delay=$(awk -v us="$delay_us" 'BEGIN { printf "%.6f", us / 1000000 }')
  tm send-keys -t "$pane" Enter
  sleep "$delay"
  kill -9 "$pid"
  while ! gone "$pid"; do sleep 0.005; done
  shown=$(line_of "$pane" "Reading byte #")
  [[ $(screen_text "$pane") == *"DONE!"* ]] && shown="$shown, DONE! shown"
  if cmp -s "$dir/ART.PRG" "$work/master/OLD.PRG"; then
    state=old
    old_count=$((old_count + 1))
  elif cmp -s "$dir/ART.PRG" "$work/master/NEW.PRG"; then
    state=new
    new_count=$((new_count + 1))
  else
    state="PARTIAL ($(stat -c %s "$dir/ART.PRG") bytes)"
    fail "round $round left a partial ART.PRG"
  fi
  left=$(find "$dir" -maxdepth 1 -name '.*' -type f -printf '%f %s bytes' -quit)
  [[ -n $left ]] && temp_left=$((temp_left + 1))
  names_left=$(find "$dir" -maxdepth 1 -name '.scrivlet-*' -type f | wc -l)
  ((names_left <= 1)) || fail "round $round left $names_left hidden temporaries"
  temp_names=$((temp_names + names_left))
  others=$(find "$dir" -mindepth 1 -maxdepth 1 ! -name ART.ANS ! -name ART.PRG ! -name '.*' -printf '%f ')
  [[ -n $others ]] && fail "round $round left other files: $others"
  printf '  kill at %5s ms: ART.PRG %-3s  screen: %-36s  temporary left: %s\n' \
    "$(ms "$delay_us")" "$state" "${shown:-(nothing yet)}" "${left:-none}"
  tm kill-window -t "$pane"
  rm -rf -- "$dir"
done
echo "  $kills kills: $old_count left the old ART.PRG, $new_count the complete new one," \
  "$((kills - old_count - new_count)) anything else; $temp_left left a temporary file ($temp_names in all)"
rm -rf -- "$work/master"

# --- 2. a huge input ----------------------------------------------------------
echo "== A $huge_size-byte input"
mkdir "$work/huge"
t0=${EPOCHREALTIME/./}
"$build/make-art" --seed $((seed + 1)) --size "$huge_size" "$work/huge/HUGE.ANS"
echo "  generated in $(ms $((${EPOCHREALTIME/./} - t0))) ms"
driver_window huge "$work/huge"
pid=$(pane_pid "$pane")
wait_screen "$pane" "Enter name of file to convert"
before_kb=$(hwm_kb "$pid")
convert_in "$pane" HUGE
after_kb=$(hwm_kb "$pid")
huge_out=$(stat -c %s "$work/huge/HUGE.PRG")
echo "  scrivlet in tmux: $(ms "$conversion_us") ms, $watched_bytes bytes to the terminal," \
  "peak RSS $before_kb kB before the conversion, $after_kb kB after"
echo "  screen: $(line_of "$pane" "Reading byte #") / $(line_of "$pane" "Writing line #")"
[[ $(line_of "$pane" "Reading byte #") == "Reading byte #$huge_size/$huge_size" ]] || fail "row 16 does not show every byte read"
if check=$("$build/bench/prg-check" "$work/huge/HUGE.PRG" "$work/huge/HUGE.ANS"); then
  echo "  HUGE.PRG ($huge_out bytes) checked: $check"
else
  fail "HUGE.PRG does not give back its input"
fi
tm kill-window -t "$pane"
if ((have_batch)); then
  mkdir "$work/huge/batch"
  ln "$work/huge/HUGE.ANS" "$work/huge/batch/HUGE.ANS"
  t0=${EPOCHREALTIME/./}
  if [[ -x /usr/bin/time ]]; then
    rss=$( { /usr/bin/time -f '%M' "$batch" "$work/huge/batch/HUGE.ANS"; } 2>&1 | tail -n 1)
  else
    "$batch" "$work/huge/batch/HUGE.ANS"
    rss="(no /usr/bin/time)"
  fi
  echo "  scrivlet-convert: $(ms $((${EPOCHREALTIME/./} - t0))) ms, peak RSS $rss kB"
  if cmp -s "$work/huge/HUGE.PRG" "$work/huge/batch/HUGE.PRG"; then
    echo "  both outputs identical ($huge_out bytes)"
  else
    fail "scrivlet-convert's HUGE.PRG differs from scrivlet's"
  fi
fi
rm -rf -- "$work/huge"

# --- 3. a growing input ----------------------------------------------------
echo "== A $grow_size-byte input that grows while it is converted"
mkdir "$work/grow"
"$build/make-art" --seed $((seed + 2)) --size "$grow_size" "$work/grow/GROW.ANS"
# The additions, made beforehand so that appending them takes no time: four
# pieces, the third ending in a byte 26 and a trailer. None may reach the output.
for piece in 1 2 3 4; do
  mark=()
  ((piece == 3)) && mark=(--end-mark)
  "$build/make-art" --seed $((seed + 10 + piece)) --size 4M "${mark[@]}" "$work/piece-$piece"
done
driver_window grow "$work/grow"
answer_all_but_last "$pane" GROW
start_watch "$pane" 'DONE!'
tm send-keys -t "$pane" Enter
WAIT_LIMIT=60 wait_screen "$pane" "Reading byte #"
counted_at=$(line_of "$pane" "Reading byte #")
appended=0
for piece in 1 2 3 4; do
  cat "$work/piece-$piece" >> "$work/grow/GROW.ANS"
  appended=$((appended + $(stat -c %s "$work/piece-$piece")))
done
appended_at=$(line_of "$pane" "Reading byte #")
[[ $(screen_text "$pane") == *"DONE!"* ]] && fail "the conversion ended before the appending did: too short a run"
read_report_until match
wait_screen "$pane" "Another file? (Y/N)"
stop_watch "$pane"
echo "  screen when counted: $counted_at; when $appended bytes were appended: $appended_at"
echo "  screen at the end: $(line_of "$pane" "Reading byte #")"
[[ $(line_of "$pane" "Reading byte #") == "Reading byte #$grow_size/$grow_size" ]] || fail "row 16 does not show the bytes first counted"
if check=$("$build/bench/prg-check" "$work/grow/GROW.PRG" "$work/grow/GROW.ANS" --bytes "$grow_size"); then
  echo "  GROW.PRG checked against the first $grow_size bytes: $check"
else
  fail "GROW.PRG does not give back exactly the bytes counted first"
fi
tm kill-window -t "$pane"
rm -rf -- "$work/grow" "$work"/piece-*

# --- 4. kill -9 over an art pack ----------------------------------------------
if ((have_batch)); then
  echo "== kill -9 at $pack_kills points while scrivlet-convert converts an art pack of $pack_files files"
  mkdir -p "$work/pack-master" "$work/pack-new"
  awk -v n="$pack_files" -v seed="$seed" 'BEGIN { srand(seed); for (i = 1; i <= n; ++i) printf "%d %d\n", i, 2048 + int(253952 * rand()) }' |
    while read -r i size; do "$build/make-art" --seed $((seed * 1000 + i)) --size "$size" "$work/pack-master/A$i.ANS"; done
  for ((i = 1; i <= pack_files; i += 2)); do printf '* old procedure %d\r\nRETURN\r\n' "$i" > "$work/pack-master/A$i.PRG"; done
  cp "$work/pack-master"/*.ANS "$work/pack-new/"
  t0=${EPOCHREALTIME/./}
  (cd "$work/pack-new" && "$batch" -- *.ANS)
  whole_us=$((${EPOCHREALTIME/./} - t0))
  echo "  reference conversion: $(ms "$whole_us") ms"
  span_us=$((whole_us * 11 / 10))
  RANDOM=$seed
  pack_left=0 pack_most=0
  for ((round = 0; round < pack_kills; ++round)); do
    dir=$work/pack-round-$round
    mkdir "$dir"
    ln "$work/pack-master"/*.ANS "$dir/"
    cp "$work/pack-master"/*.PRG "$dir/"
    delay_us=$(((round * span_us + (RANDOM * 32768 + RANDOM) % span_us) / pack_kills))
    (cd "$dir" && exec "$batch" -- *.ANS) &
    pid=$!
    sleep "$(awk -v us="$delay_us" 'BEGIN { printf "%.6f", us / 1000000 }')"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    old=0 new=0 absent=0 bad=0
    for ((i = 1; i <= pack_files; ++i)); do
      prg=$dir/A$i.PRG
      if [[ ! -e $prg ]]; then
        if [[ -e $work/pack-master/A$i.PRG ]]; then bad=$((bad + 1)); else absent=$((absent + 1)); fi
      elif cmp -s "$prg" "$work/pack-new/A$i.PRG"; then
        new=$((new + 1))
      elif [[ -e $work/pack-master/A$i.PRG ]] && cmp -s "$prg" "$work/pack-master/A$i.PRG"; then
        old=$((old + 1))
      else
        bad=$((bad + 1))
      fi
    done
    left=$(find "$dir" -maxdepth 1 -name '.scrivlet-*' -type f | wc -l)
    pack_left=$((pack_left + left))
    ((left > pack_most)) && pack_most=$left
    ((left <= 1)) || fail "round $round left $left hidden temporaries"
    ((bad == 0)) || fail "round $round left $bad outputs neither old nor complete new"
    printf '  kill at %5s ms: %3d old, %3d new, %3d not yet made, %d damaged; %d temporaries left\n' \
      "$(ms "$delay_us")" "$old" "$new" "$absent" "$bad" "$left"
    rm -rf -- "$dir"
  done
  echo "  $pack_kills kills: $pack_left hidden temporaries left in all, at most $pack_most by one kill"
  rm -rf -- "$work/pack-master" "$work/pack-new"
fi

echo "== $failures failures"
((failures == 0))
