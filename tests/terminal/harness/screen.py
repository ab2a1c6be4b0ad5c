"""The pane as a person sees it, and the golden screens.

capture-pane -e parsed into cells of a glyph and an SGR style; the golden
screens of the in-process runs (app/testdata/*.screen) read as pictures of
the same form; the question box laid again for another day count; the
banner's lines.
"""

import collections
import re
from pathlib import Path

TESTDATA = Path(__file__).resolve().parents[3] / "app" / "testdata"
SHADE = "░"


# ---------------------------------------------------------------------------
# The pane as cells: capture-pane -e parsed into glyphs and SGR styles.

# fg/bg: an SGR colour number ("97", "44"), "#rrggbb", "c<n>" for the
# 256-colour palette, or None for the default; flags: b d i u k r.
Style = collections.namedtuple("Style", "fg bg flags", defaults=(None, None, ""))
FLAG_ON = {1: "b", 2: "d", 3: "i", 4: "u", 5: "k", 6: "k", 7: "r"}
FLAG_OFF = {21: "bd", 22: "bd", 23: "i", 24: "u", 25: "k", 27: "r"}


def apply_sgr(style, params):
    ps = re.split("[;:]", params) if params else ["0"]
    i = 0
    while i < len(ps):
        p = int(ps[i] or 0)
        if p == 0:
            style = Style()
        elif p in FLAG_ON:
            style = style._replace(flags="".join(sorted(set(style.flags + FLAG_ON[p]))))
        elif p in FLAG_OFF:
            style = style._replace(flags="".join(f for f in style.flags if f not in FLAG_OFF[p]))
        elif 30 <= p <= 37 or 90 <= p <= 97 or p == 39:
            style = style._replace(fg=None if p == 39 else str(p))
        elif 40 <= p <= 47 or 100 <= p <= 107 or p == 49:
            style = style._replace(bg=None if p == 49 else str(p))
        elif p in (38, 48):
            if ps[i + 1] == "5":
                colour, i = f"c{ps[i + 2]}", i + 2
            else:
                if ps[i + 2] == "" and len(ps) > i + 5:  # 38:2::r:g:b
                    i += 1
                colour, i = "#%02x%02x%02x" % tuple(int(v) for v in ps[i + 2:i + 5]), i + 4
            style = style._replace(**{"fg" if p == 38 else "bg": colour})
        i += 1
    return style


def parse_cells(captured):
    """Rows of (glyph, Style); the pen carries over from line to line, as
    tmux sends only the changes."""
    rows, style = [], Style()
    for line in captured.split("\n")[:-1]:
        row = []
        for m in re.finditer(r"\x1b\[([0-9;:]*)m|\x1b[^\[]|(.)", line, re.S):
            if m.group(2) is not None:
                row.append((m.group(2), style))
            elif m.group(1) is not None:
                style = apply_sgr(style, m.group(1))
        rows.append(row + [(" ", Style())] * (80 - len(row)))
    return rows


# ---------------------------------------------------------------------------
# Golden screens (app/testdata/*.screen): 25 glyph rows, an empty line, 25
# rows of one letter a cell naming its attribute byte. A pane is turned into
# the same picture by mapping each style back through the renderer's colour
# table to the CGA attribute it shows.

CGA_RGB = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
           "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"]
ANSI_OF_CGA = [0, 4, 2, 6, 1, 5, 3, 7]
COLOUR_LETTERS = {0x0F: "b", 0x07: "s", 0x1F: "n", 0x1E: "y"}
MONO_LETTERS = {0x0F: "W", 0x07: "g"}


def cga_colour(sgr, base, colours):
    """The CGA index an SGR colour shows (base 30 for fg, 40 for bg), in the
    renderer's form for COLOURS ("16" or "24"); None for any other."""
    if colours == "24":
        return CGA_RGB.index(sgr) if sgr in CGA_RGB else None
    if sgr is None or not sgr.isdigit() or int(sgr) - base not in (*range(8), *range(60, 68)):
        return None
    n = int(sgr) - base
    return ANSI_OF_CGA.index(n % 60) + 8 * (n >= 60)


def letter(style, colours):
    """The golden screen's letter for a cell of STYLE; "?" for a style the
    renderer would not send in that colour mode ("16", "24" or "mono")."""
    if colours == "mono":
        if style.fg or style.bg or style.flags not in ("", "b"):
            return "?"
        return MONO_LETTERS[0x0F if style.flags == "b" else 0x07]
    fg, bg = cga_colour(style.fg, 30, colours), cga_colour(style.bg, 40, colours)
    if fg is None or bg is None or style.flags:
        return "?"
    return COLOUR_LETTERS.get(bg << 4 | fg, "?")


class Picture:
    def __init__(self, text, letters):
        self.text, self.letters = list(text), list(letters)

    @classmethod
    def of_cells(cls, rows, colours):
        return cls(("".join(g for g, _ in row) for row in rows),
                   ("".join(letter(s, colours) for _, s in row) for row in rows))

    @classmethod
    def golden(cls, name):
        lines = (TESTDATA / f"{name}.screen").read_text(encoding="utf-8").split("\n")
        return cls(lines[:25], lines[26:51])

    def differences(self, want, rows):
        """Rows (1-based, of `want`) that differ, skipping text given as None;
        `self` may start lower (a pane of fewer lines shows the bottom of the
        screen)."""
        out, cut = [], len(want.text) - len(self.text)
        for r in rows:
            for kind, got, exp in (("text", self.text, want.text), ("attributes", self.letters, want.letters)):
                if exp[r - 1] is not None and got[r - 1 - cut] != exp[r - 1]:
                    out.append(f"line {r} {kind}:\n    expected [{exp[r - 1]}]"
                               f"\n    shown    [{got[r - 1 - cut]}]")
        return out


def centre(text, width):
    """TEXT amid blanks, the odd blank on the right."""
    left = (width - len(text)) // 2
    return " " * left + text + " " * (width - left - len(text))


def question(days):
    return (f" It's been {days} day{'' if days == 1 else 's'} since your last backup."
            " Want to do one now? (Y/N/R)   ")


def question_geometry(text):
    """(left, right) columns of the question box for a question text."""
    left = 40 - len(text) // 2
    return left, left + len(text)


def with_question(pic, days):
    """`pic` with its question box (lines 20-23) redrawn for DAYS: the box
    and its shadow are cut out of the picture and laid again at the width of
    the new question, glyphs and letters taken from the picture itself."""
    old = re.search(r" It's been .*\(Y/N/R\)   ", pic.text[20]).group(0)
    left0, right0 = question_geometry(old)
    q = question(days)
    left, right = question_geometry(q)
    bg, box, shadow = pic.letters[19][0], pic.letters[19][left0 - 1], pic.letters[20][right0]
    new = Picture(pic.text, pic.letters)
    for r in (19, 20, 21):
        inside = q + " " if r == 20 else " " * (right - left + 1)
        new.text[r] = SHADE * (left - 1) + inside + SHADE * (80 - right)
        new.letters[r] = (bg * (left - 1) + box * (right - left + 1) + (shadow * 2 if r > 19 else bg * 2)
                          + bg * (78 - right))
    new.letters[22] = bg * (left + 1) + shadow * (right - left + 1) + bg * (78 - right)
    return new


# ---------------------------------------------------------------------------
# The banner the reminder writes before the screen.

BANNER = ["", " ┌──────────────╖", " │ Kelvane 2.03 ║  ", " │              ║  ", " │              ║  ",
          " ╘══════════════╝", ""]


def banner_at(lines, i):
    """The banner's seven lines start at lines[i]; lines 2 to 4 go on to the right."""
    got = lines[i:i + 7]
    return len(got) == 7 and all(g == b or (2 <= k <= 4 and g.startswith(b) and len(g) > len(b))
                                 for k, (g, b) in enumerate(zip(got, BANNER)))
