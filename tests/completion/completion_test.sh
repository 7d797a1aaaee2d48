#!/usr/bin/env bash
# The bash completion of both programs, loaded into a bare bash (no
# bash-completion package, no startup files) and asked as bash asks it:
# options, art and procedure files in any case, option values; and its option
# lists held against what the programs' --help and man pages name.
#
#   tests/completion/completion_test.sh SOURCE_DIR SCRIVLET SCRIVLET_CONVERT
set -uo pipefail
source_dir=$(realpath "$1")
scrivlet=$(realpath "$2")
scrivlet_convert=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Completes the words of a command line, the last one being completed, and
# prints the candidates sorted, one a line.
complete_line() {
  local script=$1
  shift
  bash --norc --noprofile -c '
    compopt() { :; }  # outside a real completion the builtin refuses to run
    source "$1" || exit 1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    function=$(complete -p "$1" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    [[ -n $function ]] || { echo "no completion for $1" >&2; exit 1; }
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' complete_line "$script" "$@" | LC_ALL=C sort
}

convert_script=$source_dir/completion/scrivlet-convert.bash
dialogue_script=$source_dir/completion/scrivlet.bash

# expect WHAT EXPECTED -- WORDS...: the candidates for WORDS are exactly EXPECTED (space-separated).
expect() {
  local what=$1 expected=$2 script=$3
  shift 3
  local got
  got=$(complete_line "$script" "$@" | tr '\n' ' ' | sed 's/ $//')
  [[ $got == "$expected" ]] || fail "$what: '$*' completes to '$got', not '$expected'"
}

cd "$work" || exit 1
mkdir art
touch a.ans B.ANS c.Ans d.prg E.PRG f.txt ans prg.ans.txt "with space.ans" art/inner.ans

expect "an option" "--decode" "$convert_script" scrivlet-convert --deco
expect "an option after an input" "--footer" "$convert_script" scrivlet-convert a.ans --foo
expect "art, any case, and folders" "B.ANS a.ans art c.Ans with space.ans" \
  "$convert_script" scrivlet-convert ""
expect "art in a folder" "art/inner.ans" "$convert_script" scrivlet-convert art/
expect "procedures after --decode" "E.PRG art d.prg" "$convert_script" scrivlet-convert --decode ""
expect "procedures after --decode and -f" "E.PRG art d.prg" "$convert_script" scrivlet-convert --decode -f ""
expect "art and procedures after --show" "B.ANS E.PRG a.ans art c.Ans d.prg with space.ans" \
  "$convert_script" scrivlet-convert --show ""
expect "any output file" "d.prg" "$convert_script" scrivlet-convert -o d
expect "any output file after =" "d.prg" "$convert_script" scrivlet-convert --output = d
expect "a header is free text" "" "$convert_script" scrivlet-convert --header ""
expect "a job count is a number" "" "$convert_script" scrivlet-convert -j ""
expect "inputs only after --" "a.ans art" "$convert_script" scrivlet-convert -- a
expect "dashed names after --" "" "$convert_script" scrivlet-convert -- --deco
expect "the dialogue's option" "--version" "$dialogue_script" scrivlet --vers
expect "the dialogue takes no file, only an option" "--help --version -h" "$dialogue_script" scrivlet ""
expect "the dialogue takes one option" "" "$dialogue_script" scrivlet --help --

# Options as a text names them: a dash or two and a lowercase word, at the
# start of the text or after a space, bracket, comma or parenthesis.
options_in() {
  grep -oE '(^|[][ ,(|])--?[a-z][a-z-]*' | sed -E 's/^[][ ,(|]//' | LC_ALL=C sort -u
}
# The tags of a man page's OPTIONS section, with groff's escapes taken out.
man_options() {
  sed -n '/^\.SH OPTIONS/,/^\.SH /{/^\.TP/{n;p}}' "$1" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' |
    sed -E 's/^\.[A-Z]+ //; s/"//g' | options_in
}
# Every option a program's --help and man page name is completed, and only those.
check_options() {
  local program=$1 binary=$2 script=$3 page=$4
  local offered documented
  offered=$(complete_line "$script" "$program" - | grep -- '^-' | LC_ALL=C sort -u)
  documented=$({ "$binary" --help | options_in; if [[ -n $page ]]; then man_options "$page"; fi; } |
    LC_ALL=C sort -u)
  [[ -n $documented ]] || fail "$program: no option found in its --help"
  local missing extra
  missing=$(LC_ALL=C comm -13 <(echo "$offered") <(echo "$documented"))
  extra=$(LC_ALL=C comm -23 <(echo "$offered") <(echo "$documented"))
  [[ -z $missing ]] || fail "$program: the completion lacks" $missing
  [[ -z $extra ]] || fail "$program: the completion offers undocumented" $extra
}
check_options scrivlet-convert "$scrivlet_convert" "$convert_script" "$source_dir/docs/scrivlet-convert.1"
check_options scrivlet "$scrivlet" "$dialogue_script" ""

# And in a real interactive bash, Tab pressed as a user presses it.
server=scrivlet-completion-$$
tm() { tmux -L "$server" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT
# typed TEXT SHOWN: TEXT and a Tab typed at the prompt make the line read SHOWN (a "#" typed
# after the Tab shows the space a finished word gets).
typed() {
  tm send-keys -t completion -l "$1" && tm send-keys -t completion Tab && tm send-keys -t completion -l "#"
  local deadline=$((SECONDS + 10)) line=""
  while ((SECONDS < deadline)); do
    line=$(tm capture-pane -p -t completion | grep '^\$ ' | tail -n 1)
    [[ $line == "\$ $2#" ]] && break
    sleep 0.1
  done
  [[ $line == "\$ $2#" ]] || fail "in bash, '$1', Tab and # gave '$line', not '\$ $2#'"
  tm send-keys -t completion C-u
}
tm new-session -d -s completion -x 120 -y 20 \
  "env -i HOME=$work HISTFILE=/dev/null PATH=/usr/bin:/bin TERM=screen PS1='$ ' bash --norc --noprofile -i" ||
  fail "tmux did not start"
# at_prompt: waits until the pane's last non-empty line is the bare prompt, so no key is typed
# before bash reads it (keys typed while bash starts land in the kernel's line editing, not in
# readline). capture-pane leaves out the prompt's trailing space.
at_prompt() {
  local deadline=$((SECONDS + 30))
  while ((SECONDS < deadline)); do
    [[ $(tm capture-pane -p -t completion | grep -v '^$' | tail -n 1) == '$' ]] && return 0
    sleep 0.1
  done
  fail "bash in tmux never showed its bare prompt"
  return 1
}
at_prompt
tm send-keys -t completion -l "source '$convert_script' && source '$dialogue_script' && clear" &&
  tm send-keys -t completion Enter
at_prompt
typed "scrivlet-convert --deco" "scrivlet-convert --decode "
typed "scrivlet-convert --decode E" "scrivlet-convert --decode E.PRG "
typed "scrivlet-convert wi" "scrivlet-convert with\ space.ans "
typed "scrivlet --v" "scrivlet --version "

if ((failed)); then exit 1; fi
echo "completion: every case completed as expected"
