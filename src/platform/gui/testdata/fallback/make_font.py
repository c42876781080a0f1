#!/usr/bin/python3
# Writes fallback.ttf, for the text system's fallback tests: "⎿" (U+23BF),
# which DejaVu lacks, and the same glyph at U+10FFFD, a private code point
# no other font draws. Its glyph is 0.8 em wide, more than a cell of a
# monospace font, so a terminal line that keeps its grid must not take the
# glyph's own advance. Needs python3-fonttools; the font is kept beside
# this script, so the tests need neither.
import os
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def box(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()


def glyph(draw):
    pen = TTGlyphPen(None)
    draw(pen)
    return pen.glyph()


fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder([".notdef", "space", "uni23BF"])
fb.setupCharacterMap({0x20: "space", 0x23BF: "uni23BF", 0x10FFFD: "uni23BF"})
fb.setupGlyf({
    ".notdef": glyph(lambda p: None),
    "space": glyph(lambda p: None),
    # A vertical stroke down the left and a foot to the right.
    "uni23BF": glyph(lambda p: (box(p, 150, -200, 250, 800), box(p, 150, -200, 750, -100))),
})
fb.setupHorizontalMetrics({".notdef": (800, 0), "space": (800, 0), "uni23BF": (800, 150)})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "Korvale Fallback Test", "styleName": "Regular"})
fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
fb.setupPost()
fb.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "fallback.ttf"))
