#!/usr/bin/env bash
# Times the converters against plain copies, side by side in one run.
#
#   bench/run_bench.sh [BUILD_DIR]      (make bench; BUILD_DIR defaults to build-bench)
#
# Environment: ROUNDS (11), BIG_SIZE (67108864), SMALL_SIZE (32766), SCREEN_SIZE (8388608), SEED (1),
# MIN_TIME (0.1: seconds per encoder benchmark), PACK_FILES (1000: the art
# pack's files, of 2 KB + 248 KB * u^2 each, u uniform in [0, 1): about 85 MB).
#
# The encoder, decoder and canvas layout benchmarks run first. Then, in
# every round and in an order that turns by one each round, each method
# runs once on the same inputs
# (kept in the page cache, so the disk only sees the writes):
#   dd            dd if=IN of=OUT bs=1M conv=fsync
#   cat+sync      cat IN > OUT; sync OUT   (sync with a file name fsyncs that
#                 file, the same as dd's conv=fsync; neither syncs the directory)
#   batch         scrivlet-convert IN      (fsyncs the output and its directory;
#                 given the dialogue's footer, so that both outputs are the same)
#   decode        scrivlet-convert --decode -o OUT BIG.PRG   (the big file's
#                 procedure back into its art, through the same file layer)
#   tmux          the dialogue in a private 80x25 tmux server, the name typed and
#                 Enter pressed for every question
#   dd out        dd of a file of the procedure's size (its output), conv=fsync:
#                 the synced write of the output itself
#   stream        scrivlet-convert - < IN > /dev/null   (pure encoding)
#   base64        base64 -w0 IN > /dev/null
#   pack          scrivlet-convert *.ANS in the art pack's directory
#   screen        scrivlet-convert --screen MID.ANS   (read whole, laid out, painted)
#   screen ??     scrivlet-convert MID.ANS            (the same file in the ?? form)
#   cp+sync       cp -r PACK COPY && sync
# Before every timed command the outputs are removed and `sync` runs, so no
# method pays for another's dirty pages.
#
# The interactive time runs from just before `tmux send-keys Enter` for the
# last question to the moment "DONE!" passes in the pane's output stream:
# tmux pipe-pane feeds pane-watch, which notes the time of the read that
# completes "DONE!" and reports it through a FIFO the script blocks on. That
# is when the program wrote the text, give or take tmux's own relay; polling
# capture-pane would add the start of a tmux client (milliseconds) per poll
# to the resolution and load the server being measured. The "tmux echo" row
# is the same measurement made on `cat` in a second pane, whose terminal
# echoes the typed "DONE!" at once: the floor of the method (mostly the
# send-keys client starting). The bytes the program wrote to its terminal
# are counted from the last Enter to "Another file? (Y/N)" standing, and so
# are its frames (each begins by hiding the cursor).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
rounds=${ROUNDS:-11}
big_size=${BIG_SIZE:-67108864}
small_size=${SMALL_SIZE:-32766}
screen_size=${SCREEN_SIZE:-8388608}
seed=${SEED:-1}
min_time=${MIN_TIME:-0.1}
pack_files=${PACK_FILES:-1000}

scrivlet=$build/scrivlet
batch=$build/scrivlet-convert
for tool in "$scrivlet" "$build/make-art" "$build/bench/pane-watch" "$build/bench/line_encoder_bench" \
  "$build/bench/procedure_decoder_bench" "$build/bench/art_layout_bench"; do
  [[ -x $tool ]] || { echo "bench: $tool is missing; build with -DSCRIVLET_BENCH=ON" >&2; exit 1; }
done
have_batch=0
[[ -x $batch ]] && have_batch=1
# scrivlet-convert is given the footer the dialogue proposes (its own default
# is RETURN), so that the outputs of both programs can be compared byte for byte.
dialogue_footer='RETURN **Return from Procedure**'

work=$(mktemp -d "$build/bench-run.XXXXXX")
# shellcheck source=bench/tmux_driver.sh
source "$root/bench/tmux_driver.sh"
cleanup() {
  driver_stop
  rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== Line encoder (Google Benchmark, --benchmark_min_time=$min_time)"
# (Debian's libbenchmark warns that the library itself was built as DEBUG;
# the code measured is ours, built in Release.)
"$build/bench/line_encoder_bench" --benchmark_min_time="$min_time" 2>&1
echo
echo "== Procedure decoder (Google Benchmark)"
"$build/bench/procedure_decoder_bench" --benchmark_min_time="$min_time" 2>&1
echo
echo "== Canvas layout (Google Benchmark)"
"$build/bench/art_layout_bench" --benchmark_min_time="$min_time" 2>&1
echo

echo "== Inputs (make-art --seed $seed): $big_size and $small_size bytes, an art pack of $pack_files files"
mkdir -p "$work/in" "$work/copy" "$work/batch" "$work/tty" "$work/decode" "$work/pack" "$work/screen"
"$build/make-art" --seed "$seed" --size "$big_size" "$work/in/BIG.ANS"
"$build/make-art" --seed $((seed + 1)) --size "$small_size" "$work/in/SMALL.ANS"
"$build/make-art" --seed $((seed + 2)) --size "$screen_size" "$work/screen/MID.ANS"
for name in BIG SMALL; do
  ln "$work/in/$name.ANS" "$work/batch/$name.ANS"
  ln "$work/in/$name.ANS" "$work/tty/$name.ANS"
done
awk -v n="$pack_files" -v seed="$seed" 'BEGIN { srand(seed); for (i = 1; i <= n; ++i) { u = rand(); printf "%d %d\n", i, 2048 + int(253952 * u * u) } }' |
  while read -r i size; do "$build/make-art" --seed $((seed * 100000 + i)) --size "$size" "$work/pack/A$i.ANS"; done
pack_bytes=$(cat "$work/pack"/*.ANS | wc -c)
cat "$work/in/BIG.ANS" "$work/in/SMALL.ANS" "$work/screen/MID.ANS" "$work/pack"/*.ANS > /dev/null  # into the page cache
prg_size=0
if ((have_batch)); then
  # The procedure --decode reads, made once and kept in the page cache too.
  "$batch" -o "$work/decode/BIG.PRG" "$work/in/BIG.ANS"
  prg_size=$(stat -c %s "$work/decode/BIG.PRG")
  # dd's input for the synced write of a file of the output's size.
  head -c "$prg_size" /dev/urandom > "$work/in/OUTSIZE"
fi

driver_start
driver_window bench "$work/tty"
program_pane=$pane
echo_pane=driver:idle.0

declare -A times bytes firsts frames
record() { times[$1]+=" $2"; }

# One conversion through the dialogue, timed from the last Enter.
run_tty() {  # NAME KEY
  local name=$1 key=$2 t0 first match
  wait_screen "$program_pane" "Enter name of file to convert" "Another file?"
  rm -f "$work/tty/$name.PRG"
  sync
  answer_all_but_last "$program_pane" "$name"
  start_watch "$program_pane" 'DONE!'
  t0=${EPOCHREALTIME/./}
  tm send-keys -t "$program_pane" Enter
  read_report_until first
  first=$report_value
  read_report_until match
  match=$report_value
  wait_screen "$program_pane" "Another file? (Y/N)"
  stop_watch "$program_pane"
  record "$key" $((match - t0))
  firsts[$key]+=" $((first - t0))"
  bytes[$key]+=" $watched_bytes"
  # Every frame starts by hiding the cursor, shown again at its end.
  frames[$key]+=" $(grep -o $'\e\\[?25l' "$work/watch.log" | wc -l)"
  tm send-keys -t "$program_pane" y
}

# The same timing on `cat`, whose terminal echoes the typed text at once.
run_echo() {
  local t0
  start_watch "$echo_pane" 'DONE!'
  t0=${EPOCHREALTIME/./}
  tm send-keys -t "$echo_pane" -l 'DONE!'
  read_report_until match
  record echo $((report_value - t0))
  tm send-keys -t "$echo_pane" Enter
  stop_watch "$echo_pane"
}

# A command timed from just before it starts until it has ended.
run_timed() {  # KEY OUTPUT COMMAND...
  local key=$1 out=$2 t0 t1
  shift 2
  if [[ $out != - ]]; then rm -f -- "$out"; fi  # "-": the command removes its own outputs
  sync
  t0=${EPOCHREALTIME/./}
  "$@"
  t1=${EPOCHREALTIME/./}
  record "$key" $((t1 - t0))
}
cat_sync() { cat -- "$1" > "$2" && sync -- "$2"; }
stream() { "$batch" - < "$work/in/BIG.ANS" > /dev/null; }
base64_null() { base64 -w0 "$work/in/BIG.ANS" > /dev/null; }
pack() { (cd "$work/pack" && "$batch" -- *.ANS); }
cp_sync() { cp -r "$work/pack" "$work/pack-copy" && sync; }

methods=(dd cat batch decode tty small_dd small_batch small_tty echo dd_out stream base64 pack cp_sync screen screen_print)
run_method() {
  case $1 in
    dd) run_timed dd "$work/copy/BIG.OUT" dd if="$work/in/BIG.ANS" of="$work/copy/BIG.OUT" bs=1M conv=fsync status=none ;;
    cat) run_timed cat "$work/copy/BIG.CAT" cat_sync "$work/in/BIG.ANS" "$work/copy/BIG.CAT" ;;
    batch) if ((have_batch)); then
        run_timed batch "$work/batch/BIG.PRG" "$batch" --footer "$dialogue_footer" "$work/batch/BIG.ANS"
      fi ;;
    decode) if ((have_batch)); then
        run_timed decode "$work/decode/BIG.BACK" "$batch" --decode -o "$work/decode/BIG.BACK" "$work/decode/BIG.PRG"
      fi ;;
    tty) run_tty BIG tty ;;
    small_dd) run_timed small_dd "$work/copy/SMALL.OUT" dd if="$work/in/SMALL.ANS" of="$work/copy/SMALL.OUT" bs=1M conv=fsync status=none ;;
    small_batch) if ((have_batch)); then
        run_timed small_batch "$work/batch/SMALL.PRG" "$batch" --footer "$dialogue_footer" "$work/batch/SMALL.ANS"
      fi ;;
    small_tty) run_tty SMALL small_tty ;;
    echo) run_echo ;;
    dd_out) if ((have_batch)); then
        run_timed dd_out "$work/copy/OUTSIZE" dd if="$work/in/OUTSIZE" of="$work/copy/OUTSIZE" bs=1M conv=fsync status=none
      fi ;;
    stream) if ((have_batch)); then run_timed stream - stream; fi ;;
    base64) run_timed base64 - base64_null ;;
    pack) if ((have_batch)); then rm -f "$work/pack"/*.PRG; run_timed pack - pack; fi ;;
    cp_sync) rm -rf "$work/pack-copy"; run_timed cp_sync - cp_sync ;;
    screen) if ((have_batch)); then
        run_timed screen "$work/screen/MID.PRG" "$batch" --screen "$work/screen/MID.ANS"
      fi ;;
    screen_print) if ((have_batch)); then
        run_timed screen_print "$work/screen/MID.PRG" "$batch" "$work/screen/MID.ANS"
      fi ;;
  esac
}

echo "== $rounds rounds, each method once per round, the order turning by one each round"
for ((round = 0; round < rounds; ++round)); do
  for ((i = 0; i < ${#methods[@]}; ++i)); do
    run_method "${methods[(i + round) % ${#methods[@]}]}"
  done
  printf '.'
done
echo

# --- figures --------------------------------------------------------------
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print ""; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { tr ' ' '\n' | grep . | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.1f-%.1f", lo / 1000, hi / 1000 }'; }
declare -A med
for key in "${!times[@]}"; do med[$key]=$(median <<< "${times[$key]}"); done
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
rate() { awk -v us="$1" -v n="$2" 'BEGIN { printf "%.0f", n / us }'; }  # bytes/us = MB/s
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "n/a"; else printf "%.2f", a / b }'; }
row() {  # KEY LABEL [SIZE]
  [[ -n ${med[$1]:-} ]] || { printf '  %-44s (not run)\n' "$2"; return; }
  printf '  %-44s %8s ms  [%s]' "$2" "$(ms "${med[$1]}")" "$(spread <<< "${times[$1]}")"
  if [[ -n ${3:-} ]]; then printf '  %5s MB/s' "$(rate "${med[$1]}" "$3")"; fi
  echo
}

echo
echo "== $big_size-byte art-like file: median of $rounds (min-max), MB = 10^6 bytes of input"
row dd "dd if=IN of=OUT bs=1M conv=fsync" "$big_size"
row cat "cat IN > OUT; sync OUT" "$big_size"
row batch "scrivlet-convert IN" "$big_size"
row tty "scrivlet in tmux, last Enter to DONE!" "$big_size"
row decode "scrivlet-convert --decode BIG.PRG" "$big_size"
if [[ -n ${med[decode]:-} ]]; then
  printf '  %-44s %8s MB/s of procedure text (%s bytes)\n' "  the same, as procedure read" "$(rate "${med[decode]}" "$prg_size")" "$prg_size"
fi
row dd_out "dd of the output's size, conv=fsync" "$big_size"
row stream "scrivlet-convert - < IN > /dev/null" "$big_size"
row base64 "base64 -w0 IN > /dev/null" "$big_size"
echo "== An art pack of $pack_files files, $pack_bytes bytes"
row pack "scrivlet-convert *.ANS" "$pack_bytes"
row cp_sync "cp -r PACK COPY && sync" "$pack_bytes"
echo "== $screen_size-byte art-like file, the screen form against the ?? form"
row screen "scrivlet-convert --screen IN" "$screen_size"
row screen_print "scrivlet-convert IN (the ?? form)" "$screen_size"
echo "== $small_size-byte art-like file"
row small_dd "dd if=IN of=OUT bs=1M conv=fsync"
row small_batch "scrivlet-convert IN"
row small_tty "scrivlet in tmux, last Enter to DONE!"
row echo "tmux echo (floor of the tmux timing)"
printf '  %-44s %8s ms\n' "first byte from scrivlet after the Enter" "$(ms "$(median <<< "${firsts[small_tty]}")")"
echo "== The disk-speed ratios of medians"
printf '  %-44s %8s   (goal: at most 1.25)\n' "scrivlet-convert IN / dd of the output's size" "$(ratio "${med[batch]:-}" "${med[dd_out]:-}")"
printf '  %-44s %8s   (goal: at most 0.6)\n' "standard input to output / base64 -w0" "$(ratio "${med[stream]:-}" "${med[base64]}")"
printf '  %-44s %8s   (goal: at most 2)\n' "art pack / cp -r && sync" "$(ratio "${med[pack]:-}" "${med[cp_sync]}")"
printf '  %-44s %8s   (goal: at most 1.1)\n' "scrivlet in tmux / scrivlet-convert" "$(ratio "${med[tty]}" "${med[batch]:-}")"
printf '  %-44s %8s   (goal: at most 2)\n' "--screen / the ?? form, same file" "$(ratio "${med[screen]:-}" "${med[screen_print]:-}")"
echo "== Ratios of medians"
printf '  %-44s %8s   (goal: at most 3)\n' "scrivlet-convert / dd" "$(ratio "${med[batch]:-}" "${med[dd]}")"
printf '  %-44s %8s\n' "cat+sync / dd" "$(ratio "${med[cat]}" "${med[dd]}")"
printf '  %-44s %8s\n' "scrivlet-convert --decode / dd" "$(ratio "${med[decode]:-}" "${med[dd]}")"
printf '  %-44s %8s   (goal: at most 3)\n' "scrivlet in tmux / scrivlet-convert" "$(ratio "${med[tty]}" "${med[batch]:-}")"
printf '  %-44s %8s\n' "scrivlet in tmux / dd" "$(ratio "${med[tty]}" "${med[dd]}")"
printf '  %-44s %8s ms (goal: under 50)\n' "small file in tmux, last Enter to DONE!" "$(ms "${med[small_tty]}")"
echo "== Bytes scrivlet wrote to the terminal, per run (goal for the big file: under 200 KB)"
printf '  %-44s %s\n' "big file" "${bytes[tty]# }"
printf '  %-44s %s\n' "small file" "${bytes[small_tty]# }"
echo "== Frames drawn per run (goal: at most 30 a second)"
printf '  %-44s %s   (%s a second at the median time)\n' "big file" "${frames[tty]# }" \
  "$(awk -v f="$(median <<< "${frames[tty]}")" -v us="${med[tty]}" 'BEGIN { printf "%.1f", f * 1000000 / us }')"
printf '  %-44s %s\n' "small file" "${frames[small_tty]# }"
if (($(median <<< "${frames[tty]}") < 3)); then
  echo "  WARNING: hardly any frame while the big file converted: the progress lines are not being drawn"
fi

echo "== Memory and output"
pane_pid=$(tm display -p -t "$program_pane" '#{pane_pid}')
printf '  %-44s %s\n' "scrivlet peak RSS over all its runs" "$(awk '/^VmHWM/ { print $2, $3 }' "/proc/$pane_pid/status")"
if ((have_batch)); then
  rm -f "$work/batch/BIG.PRG"
  rss=$( { /usr/bin/time -f '%M' "$batch" --footer "$dialogue_footer" "$work/batch/BIG.ANS"; } 2>&1 | tail -n 1)
  printf '  %-44s %s kB\n' "scrivlet-convert peak RSS (big file)" "$rss"
  rm -f "$work/screen/MID.PRG"
  rss=$( { /usr/bin/time -f '%M' "$batch" --screen "$work/screen/MID.ANS"; } 2>&1 | tail -n 1)
  printf '  %-44s %s kB (goal: under 64 MB)\n' "scrivlet-convert --screen peak RSS ($screen_size bytes)" "$rss"
  for jobs in 16 64; do
    rm -f "$work/pack"/*.PRG
    rss=$( { cd "$work/pack" && /usr/bin/time -f '%M' "$batch" -j "$jobs" -- *.ANS; } 2>&1 | tail -n 1)
    printf '  %-44s %s kB\n' "scrivlet-convert peak RSS (art pack, -j $jobs)" "$rss"
  done
  if cmp -s "$work/batch/BIG.PRG" "$work/tty/BIG.PRG"; then
    printf '  %-44s %s\n' "outputs of both programs" "identical, $(stat -c %s "$work/tty/BIG.PRG") bytes"
  else
    printf '  %-44s %s\n' "outputs of both programs" "DIFFER"
  fi
fi
if ((have_batch)); then
  if cmp -s "$work/decode/BIG.BACK" "$work/in/BIG.ANS"; then
    printf '  %-44s %s\n' "the big procedure decoded" "gives back every byte of the art"
  else
    printf '  %-44s %s\n' "the big procedure decoded" "DIFFERS from the art"
  fi
fi
printf '  %-44s %s\n' "scrivlet's output checked" "$("$build/bench/prg-check" "$work/tty/BIG.PRG" "$work/in/BIG.ANS")"
printf '  %-44s %s\n' "load average" "$(cut -d' ' -f1-3 /proc/loadavg)"
