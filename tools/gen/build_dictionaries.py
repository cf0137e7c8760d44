#!/usr/bin/env python3
"""Builds the two spelling dictionaries the program embeds.

  build_dictionaries.py OUT_DIR

Writes en_US.aff, en_US.dic, en_GB.aff and en_GB.dic into OUT_DIR, both
dictionaries made the same way, at the "large" size (SCOWL size 70), from the
Debian packages that scripts/setup installs:
  words    the scowl lists of sizes 10 to 70 of the language: english-*, then
           american-* and variant_1-* (en_US) or british-* and
           british_variant_1-* (en_GB); every category (words, upper,
           proper names, abbreviations, contractions);
  accents  every word written with accents also without them (café and
           cafe), and the accented spellings of data/spelling/accented_words.txt
           that the lists give only plain (naïve, déjà), in both forms;
  affixes  `munch` (hunspell-tools) with Debian's en_US.aff derives the
           flagged entries from the words;
  numbers  the numeric entries of Debian's en_US.dic (ordinals and digits,
           which munch cannot derive from the lists).
Both dictionaries get three words the lists lack appended after their sorted
entries, and their first line is the number of entries. Both affix texts are
Debian's with a header naming what they are and a shorter TRY line (ASCII
letters and the apostrophe: the accented letters of Debian's line make
suggestions slower for no gain in English), and differ only in line 1.
Prints the package versions used and the sha256 of every file written; also
writes en_US.words and en_GB.words, the source words of each dictionary, which
the tests check it accepts.
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

HUNSPELL_DIR = os.environ.get("QWL_HUNSPELL_DIR", "/usr/share/hunspell")
SCOWL_DIR = os.environ.get("QWL_SCOWL_DIR", "/usr/share/dict/scowl")
ACCENTED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "spelling", "accented_words.txt")
SIZES = ("10", "20", "35", "40", "50", "55", "60", "70")
LISTS = {
    "en_US": ("english-", "american-", "variant_1-"),
    "en_GB": ("english-", "british-", "british_variant_1-"),
}
APPENDED = ("spritely", "detangle/DGS", "untangle/DGS")
TRY = "TRY esianrtolcdugmphbyfvkwzESIANRTOLCDUGMPHBYFVKWZ'"
PACKAGES = ("hunspell-en-us", "scowl", "hunspell-tools", "libnuspell-dev")


def package_version(name):
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
        return out.stdout.strip() or "not installed"
    except OSError:
        return "unknown"


def upstream_version():
    # Debian's version of hunspell-en-us is "1:YYYY.MM.DD-N": the word list's release.
    v = package_version("hunspell-en-us")
    m = re.match(r"(?:\d+:)?([\d.]+)", v)
    return m.group(1) if m else v


def affix_text(lang, debian_aff):
    version = upstream_version()
    header = [
        f"# Affix file for {lang}-large Hunspell Dictionary.",
        "#",
        f"# Version {version}",
        f"# Built from Debian's hunspell-en-us {package_version('hunspell-en-us')} and scowl "
        f"{package_version('scowl')}.",
        "# ",
        "# Word lists: http://wordlist.aspell.net/",
        "# ",
        "",
    ]
    lines = debian_aff.split("\n")
    body = [TRY if line.startswith("TRY ") else line for line in lines]
    return "\n".join(header + body)


def dic_entries(dic_text):
    lines = dic_text.split("\n")
    return [e for e in lines[1:] if e.strip()]


def dic_text(entries):
    entries = list(entries) + list(APPENDED)
    # No line break after the last entry.
    return "\n".join([str(len(entries))] + entries)


def without_accents(word):
    decomposed = unicodedata.normalize("NFD", word)
    return unicodedata.normalize("NFC", "".join(c for c in decomposed if not unicodedata.combining(c)))


def accented_supplement():
    with open(ACCENTED, encoding="utf-8") as f:
        return [w for w in (line.split("#", 1)[0].strip() for line in f) if w]


def source_words(lang):
    """The words of one language: its scowl lists, the supplement, and both forms of accented words."""
    names = sorted(n for n in os.listdir(SCOWL_DIR)
                   if n.startswith(LISTS[lang]) and n.rsplit(".", 1)[-1] in SIZES)
    words = set()
    for n in names:
        with open(os.path.join(SCOWL_DIR, n), encoding="utf-8") as f:
            words.update(w.strip() for w in f if w.strip())
    words.update(accented_supplement())
    words.update([without_accents(w) for w in words])
    return sorted(words), names


def munch(words, aff_path, us_entries):
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".words", delete=False) as tmp:
        # munch reads the word count from the first line.
        tmp.write(f"{len(words)}\n")
        tmp.write("\n".join(words) + "\n")
        path = tmp.name
    try:
        out = subprocess.run(["munch", path, aff_path], capture_output=True, check=True)
    finally:
        os.unlink(path)
    munched = dic_entries(out.stdout.decode("utf-8"))
    numeric = [e for e in us_entries if e[:1].isdigit()]
    have = set(munched)
    merged = munched + [e for e in numeric if e not in have]
    return sorted(set(merged), key=lambda s: s.encode("utf-8"))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    aff_path = os.path.join(HUNSPELL_DIR, "en_US.aff")
    with open(aff_path, encoding="utf-8") as f:
        debian_aff = f.read()
    with open(os.path.join(HUNSPELL_DIR, "en_US.dic"), encoding="utf-8") as f:
        us_entries = dic_entries(f.read())
    files = {}
    sources = {}
    for lang in LISTS:
        words, lists = source_words(lang)
        sources[lang] = words
        print(f"{lang} from {len(lists)} scowl lists, {len(words)} words")
        files[f"{lang}.aff"] = affix_text(lang, debian_aff)
        files[f"{lang}.dic"] = dic_text(munch(words, aff_path, us_entries))
    for p in PACKAGES:
        print(f"{p} {package_version(p)}")
    for name, text in files.items():
        data = text.encode("utf-8")
        target = os.path.join(out_dir, name)
        tmp = target + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, target)
        print(f"{name} {len(data)} bytes sha256 {hashlib.sha256(data).hexdigest()}")
    # The source words, for the check that each munched dictionary accepts them.
    for lang, words in sources.items():
        with open(os.path.join(out_dir, f"{lang}.words"), "w", encoding="utf-8") as f:
            f.write("\n".join(words) + "\n")


if __name__ == "__main__":
    main()
