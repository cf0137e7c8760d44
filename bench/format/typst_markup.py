#!/usr/bin/env python3
"""Writes a book-like Typst source of about 350 pages (5 x 8 in, Liberation
Serif 11 pt): chapters opening on a labelled metadata element, every paragraph
labelled like the typesetting source labels them, running heads, a final page
break. Deterministic: the same arguments give the same bytes."""
import random
import sys

out = sys.argv[1]
chapters = int(sys.argv[2]) if len(sys.argv) > 2 else 40
paras = int(sys.argv[3]) if len(sys.argv) > 3 else 36
rng = random.Random(7)
words = ("the of and a to in was he it that his her with as had she for on at by but not "
         "lantern harbour morning quietly whisper river orchard stranger letter winter "
         "naïve café façade über déjà garden window silence anchor meadow").split()

parts = [
    '#set page(width: 5in, height: 8in, margin: (inside: 0.875in, outside: 0.625in, top: 0.75in, bottom: 0.75in),\n'
    '  header: context { if calc.even(here().page()) [The Book #h(1fr)] else [#h(1fr) A Chapter] })\n'
    '#set text(font: "Liberation Serif", size: 11pt, lang: "en")\n'
    '#set par(justify: true, leading: 0.65em, first-line-indent: 1.2em)\n'
]
n = 0
for ch in range(chapters):
    parts.append(f'#pagebreak(weak: true)\n#[#metadata(none) <qwl-ch-{ch + 1}>]\n#align(center)[#text(size: 18pt)[Chapter {ch + 1}]]\n#v(2em)\n')
    for _ in range(paras):
        sentence = []
        for _ in range(rng.randint(40, 110)):
            sentence.append(rng.choice(words))
        text = ' '.join(sentence)
        text = text[0].upper() + text[1:] + '.'
        parts.append(f'#metadata(none) <qwl-par-{n}>{text}\n\n')
        n += 1
parts.append('#pagebreak()\n')
open(out, 'w', encoding='utf-8').write(''.join(parts))
