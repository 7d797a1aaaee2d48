#!/usr/bin/env python3
"""Writes examples/DEMO.ANS: a small piece of ANSI art of our own making.

Code page 437 box and block glyphs, SGR colour sequences, cursor movement,
CR LF line ends, a double quote and an ampersand in the text, and a byte 26
after which a trailer follows that a conversion must not take in.
"""
import pathlib

ESC = "\x1b"


def sgr(*codes):
    return f"{ESC}[{';'.join(str(c) for c in codes)}m"


def line(text=""):
    return text + "\r\n"


W = 44
out = []
out.append(f"{ESC}[2J{ESC}[H")
out.append(line(sgr(0, 1, 34) + "\xc9" + "\xcd" * W + "\xbb"))
title = ' Scrivlet demo: "art" & procedures '
pad = W - len(title)
out.append(line(sgr(0, 1, 34) + "\xba" + sgr(0, 1, 33, 44) + " " * (pad // 2) + title
                + " " * (pad - pad // 2) + sgr(0, 1, 34) + "\xba"))
out.append(line("\xcc" + "\xcd" * W + "\xb9"))
for row, colour in enumerate((31, 33, 32, 36, 35)):
    shade = ("\xb0" * 4 + "\xb1" * 4 + "\xb2" * 4 + "\xdb" * 4) * 3
    body = shade[row * 2: row * 2 + W - 4]
    # Two blanks each side: the frame's 46 columns on every row.
    out.append(line(sgr(0, 1, 34) + "\xba  " + sgr(0, colour) + body
                    + sgr(0, 1, 34) + "  \xba"))
out.append(line("\xc8" + "\xcd" * W + "\xbc"))
out.append(line(sgr(0, 37) + f"  {ESC}[5C\x10 press any key \x11" + sgr(0)))
data = "".join(out).encode("latin-1") + b"\x1aDEMO trailer: never converted\r\n"
path = pathlib.Path(__file__).resolve().parent.parent / "examples" / "DEMO.ANS"
path.write_bytes(data)
print(f"{path}: {len(data)} bytes, {data.index(26)} before the end mark")
