#!/usr/bin/python3
"""Renders a tmux pane capture (capture-pane -p -e -N) to a PNG, cell by cell.

    render_pane.py CAPTURE OUT.png [--size COLSxROWS] [--cursor X,Y] [--font FILE] [--points N]
                   [--beside CAPTURE COLS]...

Every cell gets its background and, in its foreground colour, its glyph from a
monospaced TrueType font (DejaVu Sans Mono by default), in the 16 colours of the
PC's text mode. Box-drawing, block and shade glyphs are drawn to the cell's
edges, so lines and blocks join from cell to cell as on a text-mode screen. --cursor
(0-based column and row, as tmux reports them) draws an underline cursor there.
--beside puts another capture's first COLS columns to the right, after a blank
column, as one screen of the same rows: two panes shown side by side.

Needs Pillow (Debian: python3-pil) and the font (Debian: fonts-dejavu-core).
"""
import argparse
import re
import sys

from PIL import Image, ImageDraw, ImageFont

DEFAULT_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"

# The PC text mode's palette, in ANSI order (black, red, green, yellow, blue,
# magenta, cyan, white), then the bright ones.
PALETTE = [
    (0x00, 0x00, 0x00), (0xAA, 0x00, 0x00), (0x00, 0xAA, 0x00), (0xAA, 0x55, 0x00),
    (0x00, 0x00, 0xAA), (0xAA, 0x00, 0xAA), (0x00, 0xAA, 0xAA), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0xFF, 0x55, 0x55), (0x55, 0xFF, 0x55), (0xFF, 0xFF, 0x55),
    (0x55, 0x55, 0xFF), (0xFF, 0x55, 0xFF), (0x55, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
DEFAULT_FG = 7
DEFAULT_BG = 0

CSI = re.compile(r"\x1b\[([0-9;:?]*)([@-~])")


def xterm_256(index):
    """An xterm 256-colour index as RGB (tmux passes such colours through)."""
    if index < 16:
        return PALETTE[index]
    if index < 232:
        index -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return (steps[index // 36], steps[index // 6 % 6], steps[index % 6])
    level = 8 + 10 * (index - 232)
    return (level, level, level)


class Pen:
    """The SGR state: colours as palette indices or RGB tuples."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = DEFAULT_FG
        self.bg = DEFAULT_BG
        self.bold = False
        self.reverse = False

    def apply(self, params):
        codes = [int(p) if p else 0 for p in params.replace(":", ";").split(";")] if params else [0]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                self.reset()
            elif c == 1:
                self.bold = True
            elif c == 22:
                self.bold = False
            elif c == 7:
                self.reverse = True
            elif c == 27:
                self.reverse = False
            elif 30 <= c <= 37:
                self.fg = c - 30
            elif 90 <= c <= 97:
                self.fg = c - 90 + 8
            elif c == 39:
                self.fg = DEFAULT_FG
            elif 40 <= c <= 47:
                self.bg = c - 40
            elif 100 <= c <= 107:
                self.bg = c - 100 + 8
            elif c == 49:
                self.bg = DEFAULT_BG
            elif c in (38, 48) and i + 1 < len(codes):
                if codes[i + 1] == 5 and i + 2 < len(codes):
                    colour = xterm_256(codes[i + 2])
                    i += 2
                elif codes[i + 1] == 2 and i + 4 < len(codes):
                    colour = tuple(codes[i + 2:i + 5])
                    i += 4
                else:
                    colour = None
                if colour is not None:
                    if c == 38:
                        self.fg = colour
                    else:
                        self.bg = colour
            i += 1

    def colours(self):
        fg, bg = self.fg, self.bg
        if self.bold and isinstance(fg, int) and fg < 8:
            fg += 8  # bold shows as the bright colour, as on the PC
        if self.reverse:
            fg, bg = bg, fg
        return rgb(fg), rgb(bg)


def rgb(colour):
    return PALETTE[colour] if isinstance(colour, int) else colour


def parse(text, cols, rows):
    """The capture as a grid of (character, fg, bg) cells."""
    pen = Pen()
    blank = (" ",) + pen.colours()
    grid = [[blank] * cols for _ in range(rows)]
    for y, line in enumerate(text.split("\n")[:rows]):
        x = 0
        pos = 0
        while pos < len(line):
            m = CSI.match(line, pos)
            if m:
                if m.group(2) == "m":
                    pen.apply(m.group(1))
                pos = m.end()
                continue
            ch = line[pos]
            pos += 1
            if ch == "\x1b" or ord(ch) < 32:
                continue
            if x < cols:
                grid[y][x] = (ch,) + pen.colours()
            x += 1
        # Cells past the captured text keep the pen's background (tmux leaves trailing blanks out).
        fg, bg = pen.colours()
        for rest in range(x, cols):
            grid[y][rest] = (" ", fg, bg)
    return grid


# The code page's box-drawing glyphs by their arms (up, right, down, left): 0 none, 1 single, 2 double.
BOX_ARMS = {
    "\u2500": "0101", "\u2502": "1010", "\u250c": "0110", "\u2510": "0011", "\u2514": "1100",
    "\u2518": "1001", "\u251c": "1110", "\u2524": "1011", "\u252c": "0111", "\u2534": "1101",
    "\u253c": "1111", "\u2550": "0202", "\u2551": "2020", "\u2552": "0210", "\u2553": "0120",
    "\u2554": "0220", "\u2555": "0012", "\u2556": "0021", "\u2557": "0022", "\u2558": "1200",
    "\u2559": "2100", "\u255a": "2200", "\u255b": "1002", "\u255c": "2001", "\u255d": "2002",
    "\u255e": "1210", "\u255f": "2120", "\u2560": "2220", "\u2561": "1012", "\u2562": "2021",
    "\u2563": "2022", "\u2564": "0212", "\u2565": "0121", "\u2566": "0222", "\u2567": "1202",
    "\u2568": "2101", "\u2569": "2202", "\u256a": "1212", "\u256b": "2121", "\u256c": "2222",
}
FULL = None


def box_mask(arms, cw, ch):
    """A box-drawing glyph drawn to the cell's edges, so lines join from cell to cell.

    Every arm is a band from the cell's edge to the centre (a double arm a wide one whose middle
    is then carved out); where an arm ends at the centre depends on the arms across it, so that
    corners, tees and crossings of single and double lines meet as on the PC.
    """
    t = 1 if cw < 16 else 3  # line thickness, odd so a line is centred on a pixel
    h = t // 2
    g = max(h + 1, round(cw / 6))  # a double line's two strokes are the centre +- g
    up, right, down, left = (int(a) for a in arms)
    mask = Image.new("L", (cw, ch), 0)
    draw = ImageDraw.Draw(mask)
    fills, carves = [], []
    for name, style in zip("urdl", (up, right, down, left)):
        if not style:
            continue
        horizontal = name in "rl"
        along_c, along_size, across_c = (cw // 2, cw, ch // 2) if horizontal else (ch // 2, ch, cw // 2)
        across_arms = (up, down) if horizontal else (left, right)
        across_style = max(across_arms)
        across_through = all(across_arms)
        through = bool({"u": down, "d": up, "r": left, "l": right}[name])
        positive = name in "rd"

        def span(k):
            """The arm's extent along it, starting k pixels from the centre (FULL: edge to edge)."""
            if k is FULL:
                return 0, along_size
            return (along_c + k, along_size) if positive else (0, along_c + 1 - k)

        def rect(along, across):
            (a0, a1), (c0, c1) = along, across
            return (a0, c0, a1 - 1, c1 - 1) if horizontal else (c0, a0, c1 - 1, a1 - 1)

        if style == 1:
            # A single line crosses a double one's gap unless it ends at a double line going through.
            crosses = through or not across_through
            k = (-g - h if crosses else g - h) if across_style == 2 else -h
            fills.append(rect(span(k), (across_c - h, across_c + h + 1)))
        else:
            fills.append(rect(span(-g - h if across_style == 2 else -h),
                              (across_c - g - h, across_c + g + h + 1)))
            if across_style == 1:
                crosses = across_through or not through
                k = h + 1 if crosses else FULL
            elif across_style == 2:
                k = FULL if through else -g + h + 1
            else:
                k = FULL
            carves.append(rect(span(k), (across_c - g + h + 1, across_c + g - h)))
    for r in fills:
        draw.rectangle(r, fill=255)
    for r in carves:
        if r[0] <= r[2] and r[1] <= r[3]:
            draw.rectangle(r, fill=0)
    return mask


def block_mask(glyph, cw, ch, x0, y0):
    """Block and shade glyphs drawn to the cell's edges; shades keep one pattern across cells."""
    mask = Image.new("L", (cw, ch), 0)
    draw = ImageDraw.Draw(mask)
    area = {"\u2588": (0, 0, cw, ch), "\u2580": (0, 0, cw, ch // 2), "\u2584": (0, ch // 2, cw, ch),
            "\u258c": (0, 0, cw // 2, ch), "\u2590": (cw // 2, 0, cw, ch)}.get(glyph)
    if area:
        draw.rectangle((area[0], area[1], area[2] - 1, area[3] - 1), fill=255)
        return mask
    on = {"\u2591": lambda x, y: x % 2 == 0 and y % 2 == 0,
          "\u2592": lambda x, y: (x + y) % 2 == 0,
          "\u2593": lambda x, y: not (x % 2 == 0 and y % 2 == 0)}[glyph]
    for y in range(ch):
        for x in range(cw):
            if on(x0 + x, y0 + y):
                mask.putpixel((x, y), 255)
    return mask


BLOCKS = set("\u2588\u2580\u2584\u258c\u2590\u2591\u2592\u2593")


class GlyphCache:
    def __init__(self, font, cw, ch):
        self.font, self.cw, self.ch = font, cw, ch
        self.masks = {}

    def mask(self, glyph, x0, y0):
        key = (glyph, x0 % 2, y0 % 2) if glyph in BLOCKS else glyph
        if key not in self.masks:
            if glyph in BOX_ARMS:
                mask = box_mask(BOX_ARMS[glyph], self.cw, self.ch)
            elif glyph in BLOCKS:
                mask = block_mask(glyph, self.cw, self.ch, x0, y0)
            else:
                mask = Image.new("L", (self.cw, self.ch), 0)
                ImageDraw.Draw(mask).text((0, 0), glyph, font=self.font, fill=255)
            self.masks[key] = mask
        return self.masks[key]


def render(grid, font, cursor):
    ascent, descent = font.getmetrics()
    cw = round(font.getlength("M"))
    ch = ascent + descent
    rows, cols = len(grid), len(grid[0])
    image = Image.new("RGB", (cols * cw, rows * ch))
    draw = ImageDraw.Draw(image)
    glyphs = GlyphCache(font, cw, ch)
    for y, row in enumerate(grid):
        for x, (glyph, fg, bg) in enumerate(row):
            box = (x * cw, y * ch, (x + 1) * cw - 1, (y + 1) * ch - 1)
            draw.rectangle(box, fill=bg)
            if glyph != " ":
                image.paste(fg, (x * cw, y * ch, (x + 1) * cw, (y + 1) * ch), glyphs.mask(glyph, x * cw, y * ch))
    if cursor is not None:
        x, y = cursor
        if 0 <= x < cols and 0 <= y < rows:
            fg = grid[y][x][1]
            height = max(2, ch // 8)
            draw.rectangle((x * cw, (y + 1) * ch - height - 1, (x + 1) * cw - 1, (y + 1) * ch - 2), fill=fg)
    return image


def main():
    parser = argparse.ArgumentParser(description="Render a tmux pane capture to PNG.")
    parser.add_argument("capture")
    parser.add_argument("output")
    parser.add_argument("--size", default="80x25", help="COLSxROWS of the pane (default 80x25)")
    parser.add_argument("--cursor", help="X,Y (0-based) of an underline cursor")
    parser.add_argument("--font", default=DEFAULT_FONT)
    parser.add_argument("--points", type=int, default=18)
    parser.add_argument("--beside", nargs=2, action="append", default=[], metavar=("CAPTURE", "COLS"),
                        help="another capture's first COLS columns to the right")
    args = parser.parse_args()

    cols, rows = (int(n) for n in args.size.split("x"))
    cursor = tuple(int(n) for n in args.cursor.split(",")) if args.cursor else None
    try:
        font = ImageFont.truetype(args.font, args.points)
    except OSError as error:
        sys.exit(f"render_pane.py: cannot load the font {args.font}: {error}")
    with open(args.capture, encoding="utf-8", errors="replace") as f:
        grid = parse(f.read(), cols, rows)
    for capture, width in args.beside:
        with open(capture, encoding="utf-8", errors="replace") as f:
            right = parse(f.read(), int(width), rows)
        blank = (" ",) + Pen().colours()
        grid = [left + [blank] + extra for left, extra in zip(grid, right)]
    render(grid, font, cursor).save(args.output, optimize=True)


if __name__ == "__main__":
    main()
