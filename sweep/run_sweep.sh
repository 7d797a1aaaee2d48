#!/usr/bin/env bash
# The fault sweep: both programs run over and over with one file-system call
# on the art, the procedure, its hidden temporary or their directory failed
# by the preloaded fault shim, the first call, then the second, and so on
# until no call is left to fail, with EIO and with ENOSPC; and again with
# every call from the k-th on failing (a disk that died or filled up), which
# reaches the calls made only once something has failed; and with each read
# and write in turn moving only half its bytes, which must change nothing.
# The third program is scrivlet-convert --decode, from ART.PRG back to
# ART.ANS: there the procedure is the input and the art the output, made
# where no ART.ANS stands (linked in under its name, replacing nothing) or,
# with -f, over the old one. scrivlet-convert --screen runs too: its input
# read whole before anything is written, the screen form written after. The temporary file is made without a name where
# the file system can, and a few cases force the other ways: the hidden named
# file of a file system without unnamed ones, and the named copy made where
# an unnamed file cannot be linked in (temporary_path_cases). Then each
# program started with descriptor 0, 1 or 2 closed, and all three; and
# scrivlet-convert sent each signal of its set at the first read, mid-write
# and at the common sync (both below).
#
#   sweep/run_sweep.sh BUILD_DIR      (a Release build with -DSCRIVLET_SWEEP=ON)
#
# Environment: SWEEP_JOBS (4) runs at once; SWEEP_KEEP=1 keeps the
# directories of failed runs; SWEEP_ONLY=convert, decode, dialogue, screen or
# pack (scrivlet-convert over three inputs at once) sweeps one program, closed
# or signals only those runs; SWEEP_VERBOSE=1 prints every run.
#
# Each run must end in one of two ways:
#   - success (scrivlet-convert: exit 0, nothing on stderr; scrivlet:
#     "DONE!", nothing on stderr): the output is exactly the new file, and
#     the failed call was none of those whose failure loses data (a write,
#     fsync, rename, link, close of the written file, chmod, chown, the open
#     of the directory for its fsync: a failed sync_file_range is a lost
#     hint and may pass);
#   - the failure told once (scrivlet-convert: exit 1 and one line on
#     stderr; scrivlet: "Try again? (Y/N)" and one line on stderr once it
#     has ended): the output is the old file as it was (or still absent), or
#     the complete new one when the failure came after the rename or link.
# Either way the input is untouched and nothing else is left in the
# directory (but a temporary file whose own removal failed). With the output
# a link to the input (symbolic or hard) every run must fail and leave both
# as they were.
# A run that ends otherwise fails, unless it matches sweep/known_failures.
set -uo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
shim=$build/sweep/fault_shim.so
jobs=${SWEEP_JOBS:-4}
keep=${SWEEP_KEEP:-0}
only=${SWEEP_ONLY:-}
verbose=${SWEEP_VERBOSE:-0}
known_list=$root/sweep/known_failures
run_limit=30  # seconds a single run may take before it counts as hung

for tool in "$build/scrivlet" "$build/scrivlet-convert" "$build/make-art" "$shim"; do
  [[ -e $tool ]] || { echo "sweep: $tool is missing; build with -DSCRIVLET_SWEEP=ON" >&2; exit 1; }
done
command -v tmux >/dev/null || { echo "sweep: tmux is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/scrivlet-sweep.XXXXXX)
work=$(cd "$work" && pwd -P)
socket=scrivlet-sweep-$$
tm() { tmux -L "$socket" "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  wait 2>/dev/null
  if ((keep)) && compgen -G "$work/runs/*" >/dev/null; then
    echo "sweep: failed runs kept in $work/runs"
  else
    rm -rf -- "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---------------------------------------------------------------- the files

# The art of three sizes: one read and one write; two of each (past the
# layer's 256 KiB blocks); and past the 8 MB of output after which the
# writeback of what is written is started.
mkdir -p "$work/master" "$work/runs" "$work/results"
cp "$root/examples/DEMO.ANS" "$work/master/small.ANS"
"$build/make-art" --seed 3 --size 300K --end-mark "$work/master/medium.ANS"
"$build/make-art" --seed 5 --size 6M "$work/master/large.ANS"
{
  printf '* The old procedure, which a failed run must leave as it was\r\n*\r\n'
  printf '?? "old"\r\n*\r\nRETURN\r\n'
} > "$work/master/OLD.PRG"
chmod 0640 "$work/master/OLD.PRG"
# scrivlet-convert is given the dialogue's proposed footer (its own default differs), so both
# programs' runs are judged against the same file.
dialogue_footer='RETURN **Return from Procedure**'
for size in small medium large; do
  mkdir "$work/master/ref-$size"
  cp "$work/master/$size.ANS" "$work/master/ref-$size/ART.ANS"
  (cd "$work/master/ref-$size" && "$build/scrivlet-convert" --footer "$dialogue_footer" ART.ANS) || { echo "sweep: the reference conversion failed" >&2; exit 1; }
  mv "$work/master/ref-$size/ART.PRG" "$work/master/$size.PRG"
  cp "$work/master/$size.PRG" "$work/master/$size-ART.PRG"
  # The pack's other two outputs differ from it in their header line only.
  for x in B C; do
    cp "$work/master/$size.ANS" "$work/master/ref-$size/$x.ANS"
    (cd "$work/master/ref-$size" && "$build/scrivlet-convert" --footer "$dialogue_footer" $x.ANS && rm -f $x.ANS) ||
      { echo "sweep: the reference conversion failed" >&2; exit 1; }
    mv "$work/master/ref-$size/$x.PRG" "$work/master/$size-$x.PRG"
  done
  # The screen form of the art.
  (cd "$work/master/ref-$size" && "$build/scrivlet-convert" --screen --footer "$dialogue_footer" -o SCREEN.PRG ART.ANS) ||
    { echo "sweep: the reference screen form failed" >&2; exit 1; }
  mv "$work/master/ref-$size/SCREEN.PRG" "$work/master/$size.SCR"
  rm -f -- "$work/master/ref-$size/ART.ANS"
  # What decoding the procedure gives back: the art up to its end mark.
  cp "$work/master/$size.PRG" "$work/master/ref-$size/ART.PRG"
  (cd "$work/master/ref-$size" && "$build/scrivlet-convert" --decode ART.PRG) ||
    { echo "sweep: the reference decoding failed" >&2; exit 1; }
  mv "$work/master/ref-$size/ART.ANS" "$work/master/$size.DEC"
  rm -rf -- "$work/master/ref-$size"
done
printf 'The old art, which a failed run must leave as it was\r\n' > "$work/master/OLD.ANS"
chmod 0640 "$work/master/OLD.ANS"
: > "$work/master/alsa.conf"  # no sound device: the tone is the bell

printf 'set -g status off\nset -g history-limit 0\n' > "$work/tmux.conf"
tm -f "$work/tmux.conf" new-session -d -s idle -x 80 -y 25 "exec cat"

# ---------------------------------------------------------------- one run

# Sets `screen` to the pane's text.
capture() { screen=$(tm capture-pane -p -t "$1" 2>/dev/null); }

# Waits until the pane shows one of the texts or the file FILE exists;
# sets `seen` to the text (or "ended", or "" on a timeout).
wait_for() {  # PANE FILE TEXT...
  local pane=$1 file=$2 deadline=$((SECONDS + run_limit)) text
  shift 2
  seen=
  while ((SECONDS < deadline)); do
    capture "$pane"
    for text in "$@"; do
      if [[ $screen == *"$text"* ]]; then seen=$text; return 0; fi
    done
    if [[ -e $file ]]; then seen=ended; return 0; fi
    sleep 0.01
  done
  return 1
}

# The environment of a run under the shim, into `shim_vars`; the run's
# `temporaries` (one_run's) says how its temporary files may be made.
shim_env() {  # ART_DIR K ERRNO LOG MODE
  shim_vars=("LD_PRELOAD=$shim" "SCRIVLET_FAULT_DIR=$1" "SCRIVLET_FAULT_AT=$2" "SCRIVLET_FAULT_ERRNO=$3"
    "SCRIVLET_FAULT_LOG=$4" "SCRIVLET_FAULT_MODE=$5" "SCRIVLET_FAULT_TMPFILE=${temporaries:-}")
}

# scrivlet-convert ARGUMENTS in ART_DIR; sets status and outcome.
run_convert() {  # ART_DIR META K ERRNO MODE ARGUMENTS...
  local art=$1 meta=$2
  shim_env "$art" "$3" "$4" "$meta/log" "$5"
  shift 5
  # The program's own parent writes down its exit status: three times in
  # some 50,000 runs the status this shell got for a run that had told a
  # failure was 0, which the program cannot return then.
  (cd "$art" && timeout "$run_limit" /bin/sh -c '"$@"; status=$?; echo "$status" > "$0"; exit "$status"' \
    "$meta/status" env "${shim_vars[@]}" "$build/scrivlet-convert" "$@" > "$meta/stdout" 2> "$meta/stderr")
  status=$?
  if [[ $status != 124 && -s $meta/status ]]; then
    status=$(< "$meta/status")
  else
    echo "$status" > "$meta/status"
  fi
  case $status in
    0) outcome=success ;;
    1) outcome=failure ;;
    124) outcome=hung ;;
    *) outcome="exit $status" ;;
  esac
}

# scrivlet in a pane of the private tmux server: ART typed, Enter for the
# four questions, the outcome read off the screen, then N for the farewell.
run_dialogue() {  # ART_DIR META K ERRNO MODE NAME
  local art=$1 meta=$2 pane
  shim_env "$art" "$3" "$4" "$meta/log" "$5"
  cat > "$meta/run.sh" <<EOF
env ALSA_CONFIG_PATH=$work/master/alsa.conf ${shim_vars[*]} "$build/scrivlet" 2> "$meta/stderr"
echo \$? > "$meta/status.part" && mv "$meta/status.part" "$meta/status"
EOF
  pane=$(tm new-window -d -P -F '#{pane_id}' -t idle: -n "$6" -c "$art" "sh $meta/run.sh")
  outcome=
  if ! wait_for "$pane" "$meta/status" "Enter name of file to convert"; then
    outcome=hung
  elif [[ $seen == ended ]]; then
    outcome="exit $(cat "$meta/status") before the first question"
  else
    tm send-keys -t "$pane" -l ART
    tm send-keys -t "$pane" Enter Enter Enter Enter
    if ! wait_for "$pane" "$meta/status" "DONE!" "Try again? (Y/N)"; then
      outcome=hung
    elif [[ $seen == ended ]]; then
      outcome="exit $(cat "$meta/status") during the conversion"
    else
      # Both texts at once would be a failure told beside a success.
      local shown=$screen
      if [[ $shown == *"DONE!"* && $shown == *"Try again? (Y/N)"* ]]; then
        outcome="DONE! and the trap both"
      elif [[ $seen == "DONE!" ]]; then
        outcome=success
      else
        outcome=failure
      fi
      printf '%s\n' "$shown" > "$meta/screen"
      tm send-keys -t "$pane" N
      if ! wait_for "$pane" "$meta/status"; then
        outcome=hung
      elif [[ $(cat "$meta/status") != 0 ]]; then
        outcome="exit $(cat "$meta/status") after the farewell"
      fi
    fi
  fi
  tm kill-window -t "$pane" 2>/dev/null
}


# What the failed call was, as "CALL ROLE": ROLE is input, output, temporary,
# directory, or FROM>TO for a rename or link (the run's in_name and out_name
# tell which file is which).
role_of() {
  case $1 in
    "$in_name" | B.ANS | C.ANS) echo input ;;
    "$out_name" | B.PRG | C.PRG) echo output ;;
    .) echo directory ;;
    *'>'*) echo "$(role_of "${1%%>*}")>$(role_of "${1#*>}")" ;;
    .* | unnamed-*) echo temporary ;;
    *) echo "other($1)" ;;
  esac
}

# Calls whose failure must never end in success: the data or its mode did
# not reach the disk, the new name was never made, or the directory holding
# it could not be opened for its fsync (the new name might not survive a
# crash; only a directory this user may not read is let pass, and that
# fails with EACCES, which the sweep never injects).
loses_data() {  # CALL KIND NAME
  case $1 in
    write | pwrite | writev | fsync | fdatasync | rename | renameat | renameat2 | link | linkat | fchmod | fchown | \
      ftruncate | fallocate)
      return 0 ;;
    close) [[ $2 == w ]] ;;
    open | openat) [[ $3 == . ]] ;;
    *) return 1 ;;
  esac
}

# The judgement of a run with one input and one output: adds to `problems`
# (the variables are one_run's).
# What an output file is now: absent, the new file (NEW_MASTER), the old one
# (only where the run started with one) or damaged.
state_of() {  # FILE NEW_MASTER
  if [[ ! -e $1 ]]; then
    echo absent
  elif cmp -s "$1" "$2"; then
    echo new
  elif [[ $setup == old ]] && cmp -s "$1" "$old_master"; then
    echo old
  else
    echo damaged
  fi
}

judge_single() {
  local renamed=0
  grep -Eq "^[0-9]+ (rename|renameat|renameat2|link|linkat) p [^ ]*>${out_name//./\\.} ok" "$meta/log" 2>/dev/null &&
    renamed=1

  # What the files are now.
  local prg_state
  case $setup in
    symlink | hardlink)
      prg_state=link-broken
      if [[ $setup == symlink ]]; then
        [[ -L $art/$out_name && $(readlink "$art/$out_name") == "$in_name" ]] && prg_state="link"
      else
        [[ $(stat -c %i "$art/$out_name" 2>/dev/null) == $(stat -c %i "$art/$in_name") ]] && prg_state="link"
      fi
      ;;
    *)
      prg_state=$(state_of "$art/$out_name" "$new_master")
      ;;
  esac
  local prg_mode
  prg_mode=$(stat -c %a "$art/$out_name" 2>/dev/null)
  # Left behind: anything but the two files; a temporary whose own removal
  # failed cannot be helped.
  local left="" f
  while IFS= read -r f; do
    [[ -z $f ]] && continue
    grep -Eq "^[0-9]+ (unlink|unlinkat) p ${f//./\\.} FAIL=" "$meta/log" 2>/dev/null || left+="$f "
  done < <(cd "$art" && find . -mindepth 1 -maxdepth 1 ! -name "$in_name" ! -name "$out_name" -printf '%f\n')
  local lines
  lines=$(grep -c '' "$meta/stderr" 2>/dev/null)  # a last line without its line end counts too
  lines=${lines:-0}
  local prefix=scrivlet-convert:
  [[ $program == dialogue ]] && prefix=scrivlet:

  cmp -s "$art/$in_name" "$in_master" || problems+=("input-changed")
  [[ -n $left ]] && problems+=("left:${left% }")
  case $outcome in
    success)
      case $setup in
        symlink | hardlink) problems+=("success-over-the-input") ;;
        *)
          [[ $prg_state == new ]] || problems+=("success-but-output-$prg_state")
          [[ $setup == old && $prg_mode != 640 ]] && problems+=("success-but-mode-$prg_mode")
          ;;
      esac
      ((lines == 0)) || problems+=("success-with-stderr")
      local line lost lost_kind lost_name
      while read -r line; do
        read -r _ lost lost_kind lost_name _ <<< "$line"
        loses_data "$lost" "$lost_kind" "$lost_name" && problems+=("success-after-failed-$lost-of-$(role_of "$lost_name")")
      done < <(grep ' FAIL=' "$meta/log" 2>/dev/null)
      ;;
    failure)
      ((lines == 1)) || problems+=("failure-told-$lines-times")
      [[ $(head -n 1 "$meta/stderr") == "$prefix "* ]] || problems+=("failure-line-malformed")
      case $prg_state in
        old) [[ $prg_mode == 640 ]] || problems+=("old-output-mode-$prg_mode") ;;
        absent) [[ $setup == none ]] || problems+=("old-output-lost") ;;
        new) ((renamed)) || problems+=("new-output-without-rename") ;;
        link) ;;
        *) problems+=("output-$prg_state") ;;
      esac
      ;;
    *) problems+=("ended:${outcome// /-}") ;;
  esac
  if ((k == 0)) && [[ $outcome != success && $setup != *link ]]; then problems+=("no-fault-run-failed"); fi
  [[ $mode == short && $outcome != success && $setup != *link ]] && problems+=("short-transfer-failed")
}

# What is missing for X.PRG to be durably in place, from the log: words
# among never-put-in-place, after-failed-syncfs, without-fsync and
# without-directory-sync.
durability_of() {  # X LOG
  awk -v target="$1.PRG" '
    { call[NR] = $2; name[NR] = $4; result[NR] = $5 }
    END {
      placed = 0
      for (i = 1; i <= NR; ++i) {
        if (call[i] !~ /^(rename|renameat|renameat2|link|linkat)$/ || result[i] != "ok") continue
        split(name[i], parts, ">")
        if (parts[2] == target) { placed = i; temporary = parts[1] }
      }
      if (placed == 0) { print "never-put-in-place"; exit }
      # A temporary that had no name must have been synced before its link.
      unnamed = ""
      named_at = placed
      for (i = 1; i < placed; ++i) {
        if (call[i] !~ /^(link|linkat)$/ || result[i] != "ok") continue
        split(name[i], parts, ">")
        if (parts[2] == temporary) { unnamed = parts[1]; named_at = i }
      }
      synced = 0
      for (i = 1; i < named_at; ++i) {
        if (call[i] == "fsync" && (name[i] == temporary || name[i] == unnamed) && result[i] == "ok") synced = 1
        if (call[i] == "syncfs" && result[i] != "ok") print "after-failed-syncfs"
      }
      if (!synced) print "without-fsync"
      directory = 0
      for (i = placed + 1; i <= NR && !directory; ++i) {
        if (name[i] != "." || (call[i] != "fsync" && call[i] !~ /^open/)) continue
        directory = result[i] != "ok" ? -1 : call[i] == "fsync" ? 1 : 0
      }
      if (directory != 1) print "without-directory-sync"
    }' "$2"
}

# The X of the X.PRG that the temporary NAME was put in place as, directly
# or, for one that had no name, through the hidden name it was linked to.
owner_of() {  # NAME LOG
  local name=$1 linked
  linked=$(grep -Eo "^[0-9]+ (link|linkat) p ${name//./\\.}>[^ ]+ ok" "$2" | sed -E 's/.*>([^ ]+) ok/\1/' | head -n 1)
  [[ -n $linked && $linked != *.PRG ]] && name=$linked
  grep -Eo "^[0-9]+ (rename|renameat|renameat2|link|linkat) p ${name//./\\.}>[A-Z]+\\.PRG ok" "$2" |
    sed -E 's/.*>([A-Z]+)\.PRG ok/\1/' | head -n 1
}

# The judgement of a run of scrivlet-convert over the three inputs ART.ANS,
# B.ANS and C.ANS: each file whose failure is told (its one line) has its old
# output (or the complete new one, once renamed), each other file its new
# output, put in place durably.
judge_pack() {
  local lines
  lines=$(grep -c '' "$meta/stderr" 2>/dev/null)
  lines=${lines:-0}
  local x told total_told=0 state out_mode renamed untold=0
  for x in ART B C; do
    cmp -s "$art/$x.ANS" "$in_master" || problems+=("$x-input-changed")
    local master=$work/master/$size-$x.PRG
    state=$(state_of "$art/$x.PRG" "$master")
    out_mode=$(stat -c %a "$art/$x.PRG" 2>/dev/null)
    told=$(grep -c "^scrivlet-convert: $x\.ANS: " "$meta/stderr" 2>/dev/null)
    told=${told:-0}
    total_told=$((total_told + told))
    renamed=0
    grep -Eq "^[0-9]+ (rename|renameat|renameat2|link|linkat) p [^ ]*>$x\.PRG ok" "$meta/log" 2>/dev/null && renamed=1
    ((told > 1)) && problems+=("$x-told-$told-times")
    if ((told == 0)); then
      untold=$((untold + 1))
      [[ $state == new ]] || problems+=("$x-untold-but-output-$state")
      [[ $setup == old && $out_mode != 640 ]] && problems+=("$x-mode-$out_mode")
    else
      case $state in
        old) [[ $out_mode == 640 ]] || problems+=("$x-old-output-mode-$out_mode") ;;
        absent) [[ $setup == none ]] || problems+=("$x-old-output-lost") ;;
        new) ((renamed)) || problems+=("$x-new-output-without-rename") ;;
        *) problems+=("$x-output-$state") ;;
      esac
    fi
  done
  ((total_told == lines)) || problems+=("stderr-lines-naming-no-file")
  case $outcome in
    success) ((lines == 0)) || problems+=("success-with-stderr") ;;
    failure) ((total_told > 0)) || problems+=("failure-told-of-no-file") ;;
    *) problems+=("ended:${outcome// /-}") ;;
  esac
    # A file told in place must have got there durably: its temporary synced
  # (and no sync of the whole file system failed) before it took a name,
  # and the first sync of the directory after that done. A failed call that
  # loses data on its temporary must be told for it.
  for x in ART B C; do
    grep -q "^scrivlet-convert: $x\\.ANS: " "$meta/stderr" 2>/dev/null && continue
    local word
    for word in $(durability_of "$x" "$meta/log"); do problems+=("$x-told-in-place-$word"); done
  done
  local line lost lost_kind lost_name owner
  while read -r line; do
    read -r _ lost lost_kind lost_name _ <<< "$line"
    loses_data "$lost" "$lost_kind" "$lost_name" || continue
    owner=$(owner_of "$lost_name" "$meta/log")
    if [[ -n $owner ]] && ! grep -q "^scrivlet-convert: $owner\\.ANS: " "$meta/stderr"; then
      problems+=("$owner-in-place-after-failed-$lost")
    fi
  done < <(grep ' FAIL=' "$meta/log" 2>/dev/null)
  local left="" f
  while IFS= read -r f; do
    [[ -z $f ]] && continue
    grep -Eq "^[0-9]+ (unlink|unlinkat) p ${f//./\\.} FAIL=" "$meta/log" 2>/dev/null || left+="$f "
  done < <(cd "$art" && find . -mindepth 1 -maxdepth 1 ! -name '[ABC]*.ANS' ! -name '[ABC]*.PRG' -printf '%f\n')
  [[ -n $left ]] && problems+=("left:${left% }")
  ((k == 0)) && [[ $outcome != success ]] && problems+=("no-fault-run-failed")
  [[ $mode == short && $outcome != success ]] && problems+=("short-transfer-failed")
}

# One run: writes its result line, "ID pass|fail|nocall CALLS_MADE ...".
# MODE+TEMPORARIES (once+refuse) runs with SCRIVLET_FAULT_TMPFILE=TEMPORARIES.
one_run() {  # PROGRAM SIZE SETUP ERRNO MODE[+TEMPORARIES] K
  local program=$1 size=$2 setup=$3 errno=$4 mode=${5%%+*} temporaries= k=$6
  [[ $5 == *+* ]] && temporaries=${5#*+}
  local id=$program-$size-$setup-$errno-$5-$k
  local dir=$work/runs/$id art meta
  art=$dir/art
  meta=$dir/meta
  mkdir -p "$art" "$meta"
  # The input, the output, and the masters of the input, of the new output
  # and of the old one.
  local in_name=ART.ANS out_name=ART.PRG in_master=$work/master/$size.ANS new_master=$work/master/$size.PRG
  local old_master=$work/master/OLD.PRG
  if [[ $program == decode ]]; then
    in_name=ART.PRG out_name=ART.ANS in_master=$work/master/$size.PRG new_master=$work/master/$size.DEC
    old_master=$work/master/OLD.ANS
  fi
  cp "$in_master" "$art/$in_name"
  [[ $program == screen ]] && new_master=$work/master/$size.SCR
  if [[ $program == pack ]]; then
    cp "$in_master" "$art/B.ANS"
    cp "$in_master" "$art/C.ANS"
    [[ $setup == old ]] && cp -p "$old_master" "$art/B.PRG" && cp -p "$old_master" "$art/C.PRG"
  fi
  case $setup in
    old) cp -p "$old_master" "$art/$out_name" ;;
    symlink) ln -s "$in_name" "$art/$out_name" ;;
    hardlink) ln "$art/$in_name" "$art/$out_name" ;;
  esac

  case $program in
    convert) run_convert "$art" "$meta" "$k" "$errno" "$mode" --footer "$dialogue_footer" ART.ANS ;;
    pack) run_convert "$art" "$meta" "$k" "$errno" "$mode" --footer "$dialogue_footer" ART.ANS B.ANS C.ANS ;;
    screen) run_convert "$art" "$meta" "$k" "$errno" "$mode" --screen --footer "$dialogue_footer" ART.ANS ;;
    # An existing output is replaced only with -f; without it a new one is linked in.
    decode) run_convert "$art" "$meta" "$k" "$errno" "$mode" --decode $([[ $setup != none ]] && echo -f) ART.PRG ;;
    dialogue) run_dialogue "$art" "$meta" "$k" "$errno" "$mode" "$id" ;;
  esac

  local made failed call="" kind="" name="" role=""
  made=$(grep -c '' "$meta/log" 2>/dev/null)
  failed=$(grep -m1 -E ' (FAIL=|SHORT$)' "$meta/log" 2>/dev/null)
  ((k == 0)) && cp "$meta/log" "$work/results/$id.log"
  if [[ -n $failed ]]; then
    read -r _ call kind name _ <<< "$failed"
    role=$(role_of "$name")
  elif ((k > 0)); then
    echo "$id nocall ${made:-0}" > "$work/results/$id"
    rm -rf -- "$dir"
    return
  fi
  local problems=()
  if [[ $program == pack ]]; then judge_pack; else judge_single; fi

  local detail="$program $size $setup $errno $5 k=$k: ${call:-none} $kind $name -> $outcome"
  [[ $program != dialogue && -f $meta/status ]] && detail+=" (exit $(cat "$meta/status"))"
  [[ $outcome == failure ]] && detail+=" ($(head -n 1 "$meta/stderr"))"
  if ((${#problems[@]} == 0)); then
    echo "$id pass $made $detail" > "$work/results/$id"
    rm -rf -- "$dir"
  else
    local problem_list=${problems[*]}
    echo "$id fail $made $program $setup ${call:-none} ${role:-none} ${problem_list// /,}|$detail: $problem_list" \
      > "$work/results/$id"
    ((keep)) || rm -rf -- "$dir"
  fi
}

# ---------------------------------------------------------------- the sweep

# Runs the arguments of each line of stdin as one_run (or the function
# named), SWEEP_JOBS at a time.
running=0
pool() {  # [FUNCTION]
  local line run=${1:-one_run}
  while read -r line; do
    while ((running >= jobs)); do
      wait -n
      running=$((running - 1))
    done
    # shellcheck disable=SC2086
    $run $line &
    running=$((running + 1))
  done
  wait
  running=0
}

# The cases, "PROGRAM SIZE SETUP ERRNO MODE": SETUP is an old output (old),
# none, or the output a symbolic or hard link to the input. The large art's
# calls are many and alike: it gets two cases a program.
cases=()
for program in convert decode dialogue; do
  [[ -n $only && $only != "$program" ]] && continue
  for size in small medium; do
    for setup in old none; do
      for errno in EIO ENOSPC; do
        for mode in once from; do cases+=("$program $size $setup $errno $mode"); done
      done
    done
  done
  cases+=("$program large old EIO once" "$program large old ENOSPC from")
  for size in small medium large; do cases+=("$program $size old - short"); done
  for setup in symlink hardlink; do cases+=("$program small $setup EIO once" "$program small $setup ENOSPC from"); done
done
# The screen form takes the ?? form's paths but for reading its input whole
# (the art of two blocks) and writing it after: fewer cases.
if [[ -z $only || $only == screen ]]; then
  for setup in old none; do
    for errno in EIO ENOSPC; do
      for mode in once from; do cases+=("screen medium $setup $errno $mode"); done
    done
  done
  cases+=("screen small old EIO once" "screen small none ENOSPC from" "screen medium old - short")
  cases+=("screen small symlink EIO once" "screen small hardlink ENOSPC from")
fi
# Three inputs in one call: the calls of each file, of the outputs made
# durable together and of the checks between them are many and alike, so
# fewer cases.
if [[ -z $only || $only == pack ]]; then
  for setup in old none; do cases+=("pack small $setup EIO once" "pack small $setup ENOSPC from"); done
  cases+=("pack medium old EIO once" "pack medium none ENOSPC from" "pack large old EIO once" "pack medium old - short")
fi

# Both ways of making a temporary file: the cases above make it without a
# name where the file system can (tmpfs, ext4, xfs, btrfs); these force the
# hidden named one (refuse: a file system without unnamed files) and the
# copy into it (nolink: a system without /proc). The calls of the paths the
# cases above sweep are alike: the small art only.
temporary_path_cases() {
  local program
  for program in convert decode dialogue; do
    [[ -n $only && $only != "$program" ]] && continue
    cases+=("$program small old EIO once+refuse" "$program small none ENOSPC from+refuse")
  done
  for program in convert decode; do
    [[ -n $only && $only != "$program" ]] && continue
    cases+=("$program small old EIO once+nolink" "$program small none ENOSPC from+nolink")
  done
  if [[ -z $only || $only == pack ]]; then
    cases+=("pack small old EIO once+refuse" "pack small none EIO once+nolink")
  fi
}
temporary_path_cases

# SWEEP_CASES, "CASE;CASE;...", replaces the list (for a closer look at one).
if [[ -n ${SWEEP_CASES:-} ]]; then IFS=';' read -r -a cases <<< "$SWEEP_CASES"; fi

started=$SECONDS
# The run without a fault first: it counts the calls each case makes.
for c in "${cases[@]}"; do echo "$c 0"; done | pool
declare -A calls=()
for c in "${cases[@]}"; do
  id=${c// /-}-0
  calls[$c]=$(awk '{ print $3 }' "$work/results/$id")
done
# Then every call failed in turn; a failure may lead to more calls than the
# run without one made, so the sweep goes on until a round fails none.
# A shortened read or write is no failure and changes the calls that follow
# only by one more of its kind: the short mode takes the reads and writes of
# the run without a fault, once.
declare -A swept=()
for c in "${cases[@]}"; do swept[$c]=0; done
while :; do
  todo=()
  for c in "${cases[@]}"; do
    if [[ $c == *" short" ]]; then
      if ((swept[$c] == 0)); then
        while read -r k; do todo+=("$c $k"); done < <(
          awk '$2 ~ /^p?(read|write)$/ { print $1 }' "$work/results/${c// /-}-0.log")
      fi
    else
      for ((k = swept[$c] + 1; k <= calls[$c]; ++k)); do todo+=("$c $k"); done
    fi
    swept[$c]=${calls[$c]}
  done
  ((${#todo[@]} == 0)) && break
  printf '%s\n' "${todo[@]}" | pool
  for c in "${cases[@]}"; do
    for f in "$work/results/${c// /-}"-*[0-9]; do
      read -r _ result made _ < "$f"
      [[ $result != nocall && $c != *" short" ]] && ((made > calls[$c])) && calls[$c]=$made
    done
  done
done

# ---------------------------------------------------------------- closed standard descriptors

# Each program started with descriptor 0, 1 or 2 closed, and with all three:
# no file of the call may take the number. A job that reads a closed
# standard input or writes a closed standard output fails with its one line
# (none when standard error is closed too), every other file is converted,
# what is meant for a closed standard error is lost, and nothing is left.
# The runs of scrivlet-convert: a pack with standard input converted last
# to standard output; decoding from standard input to a file and from a
# file to standard output, over a procedure whose every line warns on
# standard error. The dialogue needs its terminal: only with standard error
# closed does it convert; without its input or output it refuses at once.
closed_masters() {
  local i
  mkdir -p "$work/master/closed"
  for ((i = 1; i <= 64; ++i)); do cp "$work/master/small.ANS" "$work/master/closed/S$i.ANS"; done
  (cd "$work/master/closed" && "$build/scrivlet-convert" S*.ANS) || return 1
  for ((i = 1; i <= 64; ++i)); do mv "$work/master/closed/S$i.PRG" "$work/master/small-S$i.PRG"; done
  rm -rf -- "$work/master/closed"
  "$build/scrivlet-convert" - < "$work/master/small.ANS" > "$work/master/small-STDIN.PRG" &&
    for ((i = 1; i <= 200; ++i)); do printf '?? "A&B"\r\n'; done > "$work/master/amp.PRG" &&
    for ((i = 1; i <= 200; ++i)); do printf 'A&B'; done > "$work/master/amp.DEC"
}

# One run: writes its result line, as one_run does.
closed_run() {  # PROGRAM CLOSED (a set of the digits 0, 1, 2)
  local program=$1 closed=$2
  local id=closed-$program-$closed dir=$work/runs/closed-$program-$closed
  local art=$dir/art meta=$dir/meta
  mkdir -p "$art" "$meta"
  local stdin=/dev/null problems=() expect_out="" outputs=() masters=() olds=() stream_fails=0 told="" warnings=0
  case $program in
    convert)
      # Many small files side by side: inputs closed while other outputs are
      # being made, so a freed low number would soon be taken.
      set -- -j 16
      for ((i = 1; i <= 64; ++i)); do
        cp "$work/master/small.ANS" "$art/S$i.ANS"
        cp -p "$work/master/OLD.PRG" "$art/S$i.PRG"
        outputs+=("S$i.PRG") masters+=("$work/master/small-S$i.PRG") olds+=("$work/master/OLD.PRG")
        set -- "$@" "S$i.ANS"
      done
      stdin=$work/master/small.ANS expect_out=$work/master/small-STDIN.PRG
      set -- "$@" -
      if [[ $closed == *0* ]]; then
        stream_fails=1 told="scrivlet-convert: standard input: cannot read: Bad file descriptor"
      elif [[ $closed == *1* ]]; then
        stream_fails=1 told="scrivlet-convert: standard input: cannot write standard output: Bad file descriptor"
      fi
      ;;
    decode-in)
      cp -p "$work/master/OLD.ANS" "$art/ART.ANS"
      outputs=(ART.ANS) masters=("$work/master/amp.DEC") olds=("$work/master/OLD.ANS")
      stdin=$work/master/amp.PRG warnings=200
      set -- --decode -o ART.ANS -
      [[ $closed == *0* ]] && stream_fails=1 warnings=0 \
        told="scrivlet-convert: standard input: cannot read: Bad file descriptor"
      ;;
    decode-out)
      cp "$work/master/amp.PRG" "$art/ART.PRG"
      expect_out=$work/master/amp.DEC warnings=200
      set -- --decode -o - ART.PRG
      [[ $closed == *1* ]] && stream_fails=1 \
        told="scrivlet-convert: ART.PRG: cannot write standard output: Bad file descriptor"
      ;;
    dialogue)
      cp "$work/master/small.ANS" "$art/ART.ANS"
      cp -p "$work/master/OLD.PRG" "$art/ART.PRG"
      outputs=(ART.PRG) masters=("$work/master/small.PRG") olds=("$work/master/OLD.PRG")
      if [[ $closed == *0* ]]; then
        stream_fails=1 told="scrivlet: standard input is not a terminal"
      elif [[ $closed == *1* ]]; then
        stream_fails=1 told="scrivlet: standard output is not a terminal"
      fi
      ;;
  esac
  [[ $closed == *2* ]] && told="" warnings=0

  # The descriptors are closed by the shell that then becomes the program.
  local close_them='case $0 in *0*) exec 0<&- ;; esac; case $0 in *1*) exec 1>&- ;; esac
    case $0 in *2*) exec 2>&- ;; esac; exec "$@"'
  local outcome
  if [[ $program == dialogue ]]; then
    local pane
    printf '%s\n' "cd '$art' && env ALSA_CONFIG_PATH=$work/master/alsa.conf /bin/sh -c '$close_them' $closed \
'$build/scrivlet' 2> '$meta/stderr'; echo \$? > '$meta/status.part' && mv '$meta/status.part' '$meta/status'" \
      > "$meta/run.sh"
    pane=$(tm new-window -d -P -F '#{pane_id}' -t idle: -n "$id" -c "$art" "sh $meta/run.sh")
    if ! wait_for "$pane" "$meta/status" "Enter name of file to convert"; then
      outcome=hung
    elif [[ $seen == ended ]]; then
      outcome="exit $(cat "$meta/status")"
    else
      tm send-keys -t "$pane" -l ART
      tm send-keys -t "$pane" Enter Enter Enter Enter
      if wait_for "$pane" "$meta/status" "DONE!" "Try again? (Y/N)" && [[ $seen == "DONE!" ]]; then
        tm send-keys -t "$pane" N
        wait_for "$pane" "$meta/status" && outcome="exit $(cat "$meta/status")" || outcome=hung
      else
        outcome="no DONE!: ${seen:-hung}"
      fi
    fi
    tm kill-window -t "$pane" 2>/dev/null
  else
    (cd "$art" && timeout "$run_limit" /bin/sh -c "$close_them" "$closed" "$build/scrivlet-convert" "$@" \
      < "$stdin" > "$meta/stdout" 2> "$meta/stderr")
    outcome="exit $?"
  fi

  [[ $outcome == "exit $stream_fails" ]] || problems+=("ended:${outcome// /-}")
  local i state
  for i in "${!outputs[@]}"; do
    if [[ ! -e $art/${outputs[i]} ]]; then
      state=absent
    elif cmp -s "$art/${outputs[i]}" "${masters[i]}"; then
      state=new
    elif cmp -s "$art/${outputs[i]}" "${olds[i]}"; then
      state=old
    else
      state=damaged
    fi
    # Only the dialogue's refusal, before any question, leaves its old file.
    if [[ $program == dialogue && $stream_fails == 1 ]]; then
      [[ $state == old ]] || problems+=("${outputs[i]}-$state")
    elif [[ $program == decode-in && $stream_fails == 1 ]]; then
      [[ $state == old ]] || problems+=("${outputs[i]}-$state")
    else
      [[ $state == new ]] || problems+=("${outputs[i]}-$state")
    fi
  done
  if [[ -n $expect_out && $closed != *1* && $stream_fails == 0 ]]; then
    cmp -s "$meta/stdout" "$expect_out" || problems+=("stdout-not-the-stream's-output")
  fi
  # Standard error: the failure line, and every decoding warning.
  if [[ $closed != *2* ]]; then
    local failure_lines warning_lines all_lines
    all_lines=$(grep -c '' "$meta/stderr")
    failure_lines=$(grep -cxF -- "$told" "$meta/stderr")
    warning_lines=$(grep -cE '^(standard input|ART\.PRG):[0-9]+:6: &B may be expanded at run time; decoded as written$' \
      "$meta/stderr")
    [[ -z $told ]] && failure_lines=0
    ((failure_lines == stream_fails)) || problems+=("failure-told-$failure_lines-times")
    ((warning_lines == warnings)) || problems+=("$warning_lines-warnings")
    ((all_lines == failure_lines + warning_lines)) || problems+=("other-lines-on-stderr")
  fi
  local left
  left=$(cd "$art" && find . -mindepth 1 -maxdepth 1 -name '.*' -printf '%f ')
  [[ -n $left ]] && problems+=("left:${left% }")

  local detail="closed $closed: $program -> $outcome"
  if ((${#problems[@]} == 0)); then
    echo "$id pass 0 $detail" > "$work/results/$id"
    rm -rf -- "$dir"
  else
    local problem_list=${problems[*]}
    echo "$id fail 0 closed-$program fd$closed none none ${problem_list// /,}|$detail: $problem_list" \
      > "$work/results/$id"
    ((keep)) || rm -rf -- "$dir"
  fi
}

sweep_closed_descriptors() {
  closed_masters || { echo "sweep: the masters of the closed-descriptor runs failed" >&2; exit 1; }
  local program closed
  for program in convert decode-in decode-out dialogue; do
    for closed in 0 1 2 012; do
      echo "$program $closed"
      cases+=("closed $program $closed")
    done
  done > "$work/closed-cases"
  pool closed_run < "$work/closed-cases"
}

# ---------------------------------------------------------------- signals

# scrivlet-convert sent each signal of its set at three moments, by the shim
# just before the call: the first read of an input (where the dialogue counts
# its input; the batch reads it once), a write to a temporary half way
# through the writes, and the common sync (syncfs for a pack, the fsync of
# the one temporary otherwise). Each stopping signal ends the call by that
# signal with nothing on stderr, every output its old file (or the complete
# new one where the log shows it renamed in place) and no temporary left;
# SIGPIPE and SIGXFSZ from outside are ignored and the call succeeds.
signal_set=(TERM HUP INT QUIT ALRM USR1 USR2 XCPU PIPE XFSZ)

# The arguments and files of each kind of run; a kind ending in -named makes
# its temporaries the hidden named files of a file system without unnamed
# ones, which the stop must remove.
signal_setup() {  # KIND SIZE ART_DIR: sets arguments, outputs, masters, temporaries
  local kind=$1 size=$2 art=$3 x
  outputs=() masters=() temporaries=()
  if [[ $kind == *-named ]]; then
    kind=${kind%-named}
    temporaries=(SCRIVLET_FAULT_TMPFILE=refuse)
  fi
  case $kind in
    convert)
      cp "$work/master/$size.ANS" "$art/ART.ANS"
      cp -p "$work/master/OLD.PRG" "$art/ART.PRG"
      arguments=(--footer "$dialogue_footer" ART.ANS) outputs=(ART.PRG) masters=("$work/master/$size.PRG")
      ;;
    pack)
      for x in ART B C; do
        cp "$work/master/$size.ANS" "$art/$x.ANS"
        cp -p "$work/master/OLD.PRG" "$art/$x.PRG"
        outputs+=("$x.PRG") masters+=("$work/master/$size-$x.PRG")
      done
      arguments=(--footer "$dialogue_footer" ART.ANS B.ANS C.ANS)
      ;;
    decode)
      cp "$work/master/$size.PRG" "$art/ART.PRG"
      cp -p "$work/master/OLD.ANS" "$art/ART.ANS"
      arguments=(--decode -f ART.PRG) outputs=(ART.ANS) masters=("$work/master/$size.DEC")
      ;;
  esac
}

# scrivlet-convert under the shim in signal mode; sets `status`.
signal_convert() {  # ART_DIR META K SIGNAL_NUMBER ARGUMENTS... (and `temporaries`)
  local art=$1 meta=$2 k=$3 number=$4
  shift 4
  shim_env "$art" "$k" EIO "$meta/log" signal
  # The subshell's own stderr only tells that its command died of a signal.
  (cd "$art" && ulimit -c 0 && timeout "$run_limit" env "${shim_vars[@]}" "${temporaries[@]}" \
    SCRIVLET_FAULT_SIGNAL="$number" "$build/scrivlet-convert" "$@" > "$meta/stdout" 2> "$meta/stderr") 2> /dev/null
  status=$?
}

# The calls where the signals go, "MOMENT K" lines, from a run without one.
signal_moments() {  # KIND SIZE
  local dir=$work/runs/moments-$1-$2 status arguments outputs masters temporaries
  mkdir -p "$dir/art" "$dir/meta"
  signal_setup "$1" "$2" "$dir/art"
  signal_convert "$dir/art" "$dir/meta" 0 0 "${arguments[@]}"
  ((status == 0)) || { echo "sweep: the run of $1 $2 without a signal failed" >&2; return 1; }
  awk '
    $2 == "read" && $3 == "r" && !read { read = $1 }
    $2 == "write" && $4 ~ /^(\.|unnamed-)/ { writes[++n] = $1 }
    ($2 == "syncfs" || ($2 == "fsync" && $4 ~ /^(\.|unnamed-)/)) && !sync { sync = $1 }
    END { print "read " read; print "write " writes[int((n + 1) / 2)]; print "sync " sync }' "$dir/meta/log"
  rm -rf -- "$dir"
}

signal_run() {  # KIND SIZE MOMENT K SIGNAL
  local kind=$1 size=$2 moment=$3 k=$4 name=$5
  local id=signal-$kind-$size-$moment-$name-$k dir=$work/runs/signal-$kind-$size-$moment-$name-$k
  local art=$dir/art meta=$dir/meta status arguments outputs masters temporaries problems=()
  mkdir -p "$art" "$meta"
  signal_setup "$kind" "$size" "$art"
  local number
  number=$(kill -l "$name")
  signal_convert "$art" "$meta" "$k" "$number" "${arguments[@]}"

  local ignored=0
  [[ $name == PIPE || $name == XFSZ ]] && ignored=1
  if ((ignored)); then
    ((status == 0)) || problems+=("ended:exit-$status")
  else
    ((status == 128 + number)) || problems+=("ended:exit-$status")
  fi
  [[ -s $meta/stderr ]] && problems+=("stderr:$(head -n 1 "$meta/stderr" | tr ' ' '_')")
  local i state renamed old_master=$work/master/OLD.PRG
  [[ $kind == decode* ]] && old_master=$work/master/OLD.ANS
  for i in "${!outputs[@]}"; do
    state=damaged
    cmp -s "$art/${outputs[i]}" "${masters[i]}" && state=new
    cmp -s "$art/${outputs[i]}" "$old_master" && state=old
    renamed=0
    grep -Eq "^[0-9]+ (rename|renameat|renameat2|link|linkat) p [^ ]*>${outputs[i]//./\\.} ok" "$meta/log" && renamed=1
    if ((ignored)); then
      [[ $state == new ]] || problems+=("${outputs[i]}-$state")
    elif [[ $state == new ]]; then
      ((renamed)) || problems+=("${outputs[i]}-new-without-rename")
    else
      [[ $state == old ]] || problems+=("${outputs[i]}-$state")
    fi
  done
  for i in "${!arguments[@]}"; do
    [[ ${arguments[i]} == ART.ANS || ${arguments[i]} == [BC].ANS ]] &&
      ! cmp -s "$art/${arguments[i]}" "$work/master/$size.ANS" && problems+=("${arguments[i]}-changed")
  done
  local left
  left=$(cd "$art" && find . -mindepth 1 -maxdepth 1 -name '.*' -printf '%f ')
  [[ -n $left ]] && problems+=("left:${left% }")

  local detail="signal $name at the $moment (call $k): $kind $size -> exit $status"
  if ((${#problems[@]} == 0)); then
    echo "$id pass 0 $detail" > "$work/results/$id"
    rm -rf -- "$dir"
  else
    local problem_list=${problems[*]}
    echo "$id fail 0 signal-$kind $name-$moment none none ${problem_list// /,}|$detail: $problem_list" \
      > "$work/results/$id"
    ((keep)) || rm -rf -- "$dir"
  fi
}

sweep_signals() {
  local kind size moment k name
  for kind_size in "convert medium" "pack medium" "decode medium" "convert large" "convert-named medium" \
    "pack-named medium"; do
    read -r kind size <<< "$kind_size"
    signal_moments "$kind" "$size" > "$work/moments" || exit 1
    while read -r moment k; do
      # The large art adds only the write-behind thread's writes.
      [[ $size == large && $moment != write ]] && continue
      [[ -n $k ]] || { echo "sweep: no $moment call found for $kind $size" >&2; exit 1; }
      cases+=("signals $kind $size $moment")
      for name in "${signal_set[@]}"; do echo "$kind $size $moment $k $name"; done >> "$work/signal-cases"
    done < "$work/moments"
  done
  pool signal_run < "$work/signal-cases"
}

if [[ -z ${SWEEP_CASES:-} ]]; then
  [[ -z $only || $only == closed ]] && sweep_closed_descriptors
  [[ -z $only || $only == signals ]] && sweep_signals
fi

# ---------------------------------------------------------------- the summary

# Known failures: shell patterns matched against the signature of a failed
# run, "PROGRAM SETUP CALL ROLE PROBLEMS" (CALL and ROLE of its first failed
# call, "none none" without a fault; PROBLEMS joined by commas); "#" starts
# the reason.
known_patterns=()
if [[ -f $known_list ]]; then
  while IFS= read -r line; do
    line=${line%%#*}
    line=${line#"${line%%[![:space:]]*}"}
    line=${line%"${line##*[![:space:]]}"}
    [[ -n $line ]] && known_patterns+=("$line")
  done < "$known_list"
fi
declare -A known_hits=()
passed=0
failed=0
known=0
nocalls=0
for f in "$work/results"/*[0-9]; do
  read -r id result rest < "$f"
  case $result in
    pass)
      passed=$((passed + 1))
      ((verbose)) && echo "  pass: ${rest#* }"
      ;;
    nocall) nocalls=$((nocalls + 1)) ;;
    fail)
      signature=${rest#* }
      signature=${signature%%|*}
      detail=${rest#*|}
      matched=
      for pattern in "${known_patterns[@]}"; do
        # shellcheck disable=SC2053
        if [[ $signature == $pattern ]]; then matched=$pattern; break; fi
      done
      if [[ -n $matched ]]; then
        known=$((known + 1))
        known_hits[$matched]=$((${known_hits[$matched]:-0} + 1))
        ((verbose)) && echo "  known: $detail"
      else
        failed=$((failed + 1))
        echo "  FAIL: $detail"
        echo "        signature: $signature"
      fi
      ;;
  esac
done
for pattern in "${known_patterns[@]}"; do
  if [[ -n ${known_hits[$pattern]:-} ]]; then
    echo "  known failure, ${known_hits[$pattern]} runs: $pattern"
  elif [[ -z $only && -z ${SWEEP_CASES:-} ]]; then
    echo "  known failure no longer seen (remove it from sweep/known_failures): $pattern"
  fi
done
summary="$passed passed, $failed failed"
((known > 0)) && summary+=", $known known failures"
echo "sweep: ${#cases[@]} cases, $((passed + failed + known)) runs in $((SECONDS - started)) s: $summary"
((failed == 0))
