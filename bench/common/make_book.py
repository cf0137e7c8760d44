#!/usr/bin/env python3
"""Writes a deterministic manuscript for the benchmarks: CHAPTERS chapters of
3,000 words each, in paragraphs of 30 to 140 words, the same text for the same
SEED every time.  Usage: make_book.py SEED CHAPTERS OUT.txt"""
import random
import sys

seed, chapters, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = random.Random(seed)
words = ("the of and a to in was he it that his her with as had she for on at by but not "
         "lantern harbour morning quietly whisper river orchard stranger letter winter "
         "garden window silence anchor meadow kitchen shadow promise careful distant "
         "remembered evening station brother yellow").split()
out = []
for ch in range(chapters):
    out.append(f"# Chapter {ch + 1}\n\n")
    left = 3000
    while left > 0:
        n = min(left, rng.randint(30, 140))
        left -= n
        sentences = []
        while n > 0:
            k = min(n, rng.randint(6, 24))
            n -= k
            s = " ".join(rng.choice(words) for _ in range(k))
            sentences.append(s[0].upper() + s[1:] + ".")
        out.append(" ".join(sentences) + "\n\n")
open(path, "w", encoding="utf-8").write("".join(out))
