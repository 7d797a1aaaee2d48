#!/usr/bin/env bash
# Checks that a screen of cells (.BIN: 2 bytes a cell, character then attribute) is the art as the
# art scene's renderer draws it: ansilove draws ART.ANS and SCREEN.BIN with the same font, bits and
# width to PNG, and the two pictures are compared as RGB, pixel for pixel (the two loaders order
# their palettes differently, so palette indices would differ where colours do not).
#
#   tests/canvas/renderer_compare.sh ART.ANS SCREEN.BIN WIDTH [--ice]
#
# Without --ice, bit 7 of each attribute is cleared first: the .BIN loader draws blink on a dark
# background as dark grey, where the .ANS loader draws the dark background itself.
# Exit status 0 when the pictures are identical, 1 with a short reason when not, 2 on a usage or
# tool failure. Needs ansilove and /usr/bin/python3 with Pillow (python3-pil).
set -uo pipefail

usage() { echo "usage: $0 ART.ANS SCREEN.BIN WIDTH [--ice]" >&2; exit 2; }
(($# == 3 || $# == 4)) || usage
art=$1 screen=$2 width=$3 ice=()
if (($# == 4)); then [[ $4 == --ice ]] || usage; ice=(-i); fi
[[ $width =~ ^[0-9]+$ ]] && ((width >= 1 && width <= 1000)) || usage
python=/usr/bin/python3
command -v ansilove >/dev/null || { echo "renderer_compare: ansilove is missing (apt-get install ansilove)" >&2; exit 2; }
"$python" -c 'import PIL' 2>/dev/null || { echo "renderer_compare: Pillow is missing (apt-get install python3-pil)" >&2; exit 2; }
[[ -f $art ]] || { echo "renderer_compare: no file $art" >&2; exit 2; }
[[ -f $screen ]] || { echo "renderer_compare: no file $screen" >&2; exit 2; }

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

# ansilove picks the loader by the name's extension.
cp -- "$art" "$work/art.ans" || exit 2
if ((${#ice[@]})); then
  cp -- "$screen" "$work/screen.bin" || exit 2
else
  "$python" - "$screen" "$work/screen.bin" <<'PY' || exit 2
import sys
cells = bytearray(open(sys.argv[1], 'rb').read())
for i in range(1, len(cells), 2):
    cells[i] &= 0x7F
open(sys.argv[2], 'wb').write(cells)
PY
fi
for kind in art:ans screen:bin; do
  name=${kind%%:*} ext=${kind##*:}
  if ! ansilove -f 80x25 -b 8 -c "$width" "${ice[@]}" -o "$work/$name.png" "$work/$name.$ext" >"$work/$name.log" 2>&1; then
    echo "renderer_compare: ansilove failed on the .$ext:" >&2
    tail -n 3 "$work/$name.log" >&2
    exit 2
  fi
done

"$python" - "$work/art.png" "$work/screen.png" <<'PY'
import sys
from PIL import Image, ImageChops
art = Image.open(sys.argv[1]).convert('RGB')
screen = Image.open(sys.argv[2]).convert('RGB')
if art.size != screen.size:
    print(f"renderer_compare: the pictures differ in size: art {art.size[0]}x{art.size[1]}, "
          f"screen {screen.size[0]}x{screen.size[1]} ({art.size[1] // 16} and {screen.size[1] // 16} rows)")
    sys.exit(1)
box = ImageChops.difference(art, screen).getbbox()
if box is None:
    sys.exit(0)
print(f"renderer_compare: the pictures differ within rows {box[1] // 16}-{(box[3] - 1) // 16}, "
      f"columns {box[0] // 8}-{(box[2] - 1) // 8} (pixels {box[0]},{box[1]} to {box[2]},{box[3]})")
sys.exit(1)
PY
