#!/usr/bin/env bash
# Makes the README's pictures from a real run (make pictures): scrivlet on a copy of the demo art
# in a private 80x25 tmux server, each screen captured with its colours (capture-pane -e) and
# rendered cell by cell by tools/render_pane.py.
#
#   tools/screenshots.sh [BUILD_DIR [OUT_DIR]]      (defaults: build, docs)
#
# Writes OUT_DIR/start-screen.png (the first question), OUT_DIR/conversion.png (the demo
# converted, at "Another file? (Y/N)"), OUT_DIR/demo-procedure.png (the demo art beside the
# procedure it became), and, when the Harbour runtime is there (tools/xbase-runtimes.sh),
# OUT_DIR/screen-form.png: the demo's screen form painted by a program built with Harbour's default
# driver. Needs tmux, /usr/bin/python3 with Pillow and DejaVu Sans Mono; it installs nothing
# itself, it says what is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$root/docs}
python=/usr/bin/python3
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf

missing=()
command -v tmux >/dev/null || missing+=(tmux)
{ [[ -x $python ]] && "$python" -c 'import PIL' 2>/dev/null; } || missing+=(python3-pil)
[[ -f $font ]] || missing+=(fonts-dejavu-core)
if ((${#missing[@]})); then
  echo "screenshots.sh needs Debian packages that are missing. Install them with:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi
[[ -x $build/scrivlet ]] || { echo "screenshots.sh: no $build/scrivlet; run make first" >&2; exit 1; }
mkdir -p "$out"

work=$(mktemp -d)
server=scrivlet-pictures-$$
tm() { tmux -u -L "$server" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$root/examples/DEMO.ANS" "$work/"

# Waits (bounded) until the pane shows TEXT.
wait_for() {
  local deadline=$((SECONDS + 10))
  until tm capture-pane -p -t pictures | grep -qF -- "$1"; do
    ((SECONDS < deadline)) || { echo "screenshots.sh: \"$1\" never appeared" >&2; tm capture-pane -p -t pictures >&2; exit 1; }
    sleep 0.05
  done
}

# Captures the pane and renders it with its cursor.
shoot() {
  tm capture-pane -p -e -N -t pictures > "$work/capture"
  local cursor
  cursor=$(tm display -p -t pictures '#{cursor_x},#{cursor_y}')
  "$python" "$root/tools/render_pane.py" "$work/capture" "$1" --size 80x25 --cursor "$cursor"
  echo "wrote $1"
}

tm new-session -d -s pictures -x 80 -y 25 -c "$work" "env LC_ALL=C.UTF-8 '$build/scrivlet'"
wait_for "by Tessaly Studio"
wait_for "Enter name of file to convert"
shoot "$out/start-screen.png"

# The keys the README gives: the proposals, and RETURN typed as a footer that compiles.
tm send-keys -t pictures DEMO Enter Enter Enter RETURN Enter
wait_for "Another file? (Y/N)"
shoot "$out/conversion.png"

# The demo art as scrivlet-convert --show lays it out, beside the procedure the dialogue just
# wrote (it waits at its closing question meanwhile), each in a pane of its own, drawn as one.
side() {  # NAME COLUMNS CAPTION COMMAND: its output under a caption in a pane of 21 rows
  tm new-session -d -s "$1" -x "$2" -y 21 -c "$work" \
    "printf '\\033[1;30m%s\\033[0m\\n' '$3'; $4; touch $1.done; exec sleep 60"
  local deadline=$((SECONDS + 10))
  until [[ -e $work/$1.done ]]; do
    ((SECONDS < deadline)) || { echo "screenshots.sh: $3 never shown" >&2; exit 1; }
    sleep 0.05
  done
  tm capture-pane -p -e -N -t "$1" > "$work/$1"
  tm kill-session -t "$1"
}
side art 80 'DEMO.ANS' "env LC_ALL=C.UTF-8 '$build/scrivlet-convert' --show DEMO.ANS"
side prg 86 'DEMO.PRG' "iconv -f CP437 -t UTF-8 DEMO.PRG | tr -d '\\r'"
"$python" "$root/tools/render_pane.py" "$work/art" "$out/demo-procedure.png" --size 48x21 --beside "$work/prg" 86
echo "wrote $out/demo-procedure.png"

tm send-keys -t pictures N

# The demo's screen form in a program built with Harbour's default driver (GTTRM), held on the
# screen until a key comes.
if runtimes=$("$root/tools/xbase-runtimes.sh" 2>/dev/null) && eval "$runtimes" && [[ -x ${HBMK2:-} ]]; then
  "$build/scrivlet-convert" --screen -o "$work/demo.prg" "$work/DEMO.ANS"
  printf 'PROCEDURE Main\r\n   DO demo\r\n   Inkey( 0 )\r\n   RETURN\r\n' > "$work/show.prg"
  (cd "$work" && "$HBMK2" -w3 -es2 -q show.prg -oshow >/dev/null)
  # The dialogue's session ends with its farewell; the same name serves the program.
  deadline=$((SECONDS + 10))
  while tm has-session -t pictures 2>/dev/null && ((SECONDS < deadline)); do sleep 0.05; done
  tm kill-session -t pictures 2>/dev/null || true
  tm new-session -d -s pictures -x 80 -y 25 -c "$work" "env LC_ALL=C.UTF-8 ./show"
  wait_for "Scrivlet demo"
  shoot "$out/screen-form.png"
  tm send-keys -t pictures Enter
else
  echo "screenshots.sh: no Harbour runtime (tools/xbase-runtimes.sh): $out/screen-form.png left as it is" >&2
fi
