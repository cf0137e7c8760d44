#!/usr/bin/env python3
"""Reads a PDF's text back with pdftotext, for the command scripts.

  pdf_text.py page PDF N
      the non-empty lines of page N (from 1), stripped, joined by " | ", in
      the order the page draws them (pdftotext -raw: its reading-order mode
      takes evenly spaced characters such as "* * *" for one word)
  pdf_text.py words PDF QUIREWELL_CLI CONTENT.bin...
      checks that every word of each content document's plain text (from
      `quirewell-cli doc text`) is found in the PDF's words, in order, each
      after the one found before it; prints "ok", or the first missing word
"""
import subprocess
import sys


def pdftotext(*args):
    return subprocess.run(["pdftotext", *args, "-"], capture_output=True, check=True).stdout.decode()


def page(pdf, n):
    lines = [line.strip() for line in pdftotext("-raw", "-f", n, "-l", n, pdf).replace("\f", "\n").split("\n")]
    print(" | ".join(line for line in lines if line))
    return 0


def words(pdf, cli, docs):
    found = pdftotext(pdf).split()
    at = 0
    total = 0
    for doc in docs:
        plain = subprocess.run([cli, "doc", "text", doc], capture_output=True, check=True).stdout.decode()
        for word in plain.split():
            total += 1
            while at < len(found) and found[at] != word:
                at += 1
            if at == len(found):
                print("missing %r of %s (word %d)" % (word, doc, total))
                return 1
            at += 1
    print("ok" if total > 0 else "no words")
    return 0


def main():
    if sys.argv[1] == "page":
        return page(sys.argv[2], sys.argv[3])
    return words(sys.argv[2], sys.argv[3], sys.argv[4:])


if __name__ == "__main__":
    sys.exit(main())
