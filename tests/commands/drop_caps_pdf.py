#!/usr/bin/env python3
"""Finds the drop caps of a print PDF, for the command scripts.

  drop_caps_pdf.py PDF

For every page that opens a chapter with a drop cap (a one-letter word taller
than two body lines, as `pdftotext -bbox` boxes the words), prints one line:
"page N: LETTER beside K lines", K being the body lines that start right of
the letter within its height; pages without one print nothing.
"""
import re
import subprocess
import sys
from collections import Counter

WORD = re.compile(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>')


def main():
    xml = subprocess.run(["pdftotext", "-bbox", sys.argv[1], "-"], capture_output=True, check=True).stdout.decode()
    for n, page in enumerate(xml.split("<page ")[1:], start=1):
        words = [(float(a), float(b), float(c), float(d), t) for a, b, c, d, t in WORD.findall(page)]
        if not words:
            continue
        body = Counter(round(w[3] - w[1], 1) for w in words).most_common(1)[0][0]
        tops = sorted({round(w[1], 1) for w in words if abs((w[3] - w[1]) - body) < 0.3})
        pitch = Counter(round(b - a, 1) for a, b in zip(tops, tops[1:])).most_common(1)[0][0] if len(tops) > 1 else body
        for x1, y1, x2, y2, text in words:
            if len(text) != 1 or y2 - y1 <= 2 * pitch:
                continue
            # The body lines within the letter's height, by their left end;
            # words less than a point apart in height (a bold face's box sits
            # a little lower) are one line.
            lines = []  # [top, left]
            for w in sorted(words, key=lambda w: w[1]):
                if abs((w[3] - w[1]) - body) < 0.5 and y1 <= w[1] and w[3] <= y2 + body:
                    if lines and w[1] - lines[-1][0] < 1:
                        lines[-1][1] = min(lines[-1][1], w[0])
                    else:
                        lines.append([w[1], w[0]])
            beside = [top for top, left in lines if left >= x2 - 0.5]
            print("page %d: %s beside %d lines" % (n, text, len(beside)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
