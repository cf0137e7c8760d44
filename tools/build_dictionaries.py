#!/usr/bin/env python3
"""Builds the two spelling dictionaries the program embeds.

  build_dictionaries.py OUT_DIR

Writes en_US.aff, en_US.dic, en_GB.aff and en_GB.dic into OUT_DIR from the
Debian packages that scripts/setup installs:
  en_US  Debian's en_US.dic (hunspell-en-us) as it is.
  en_GB  `munch` (hunspell-tools) with Debian's en_US.aff over the scowl lists
         english-*, british-* and british_variant_1-* of sizes 10 to 70, plus
         the numeric entries of en_US (ordinals and digits, which munch cannot
         derive from the lists).
Both dictionaries get three words the lists lack appended after their sorted
entries, and their first line is rewritten as the number of entries. Both
affix texts are Debian's with a header naming what they are and a shorter TRY
line (ASCII letters and the apostrophe: the accented letters of Debian's line
make suggestions slower for no gain in English), and differ only in line 1.
Prints the package versions used and the sha256 of every file written; also
writes en_GB.words, the source words of en_GB, which the tests check it accepts.
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile

HUNSPELL_DIR = os.environ.get("QWL_HUNSPELL_DIR", "/usr/share/hunspell")
SCOWL_DIR = os.environ.get("QWL_SCOWL_DIR", "/usr/share/dict/scowl")
SIZES = ("10", "20", "35", "40", "50", "55", "60", "70")
PREFIXES = ("english-", "british-", "british_variant_1-")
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
        f"# Affix file for {lang} Hunspell Dictionary.",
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


def munch_gb(aff_path, us_entries):
    names = sorted(n for n in os.listdir(SCOWL_DIR)
                   if n.startswith(PREFIXES) and n.rsplit(".", 1)[-1] in SIZES)
    words = set()
    for n in names:
        with open(os.path.join(SCOWL_DIR, n), encoding="utf-8") as f:
            words.update(w.strip() for w in f if w.strip())
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".words", delete=False) as tmp:
        # munch reads the word count from the first line.
        tmp.write(f"{len(words)}\n")
        tmp.write("\n".join(sorted(words)) + "\n")
        path = tmp.name
    try:
        out = subprocess.run(["munch", path, aff_path], capture_output=True, check=True)
    finally:
        os.unlink(path)
    munched = dic_entries(out.stdout.decode("utf-8"))
    numeric = [e for e in us_entries if e[:1].isdigit()]
    have = set(munched)
    merged = munched + [e for e in numeric if e not in have]
    return sorted(set(merged), key=lambda s: s.encode("utf-8")), names, sorted(words)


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
    gb_entries, lists, gb_words = munch_gb(aff_path, us_entries)
    files = {
        "en_US.aff": affix_text("en_US", debian_aff),
        "en_US.dic": dic_text(us_entries),
        "en_GB.aff": affix_text("en_GB", debian_aff),
        "en_GB.dic": dic_text(gb_entries),
    }
    for p in PACKAGES:
        print(f"{p} {package_version(p)}")
    print(f"en_GB from {len(lists)} scowl lists")
    for name, text in files.items():
        data = text.encode("utf-8")
        target = os.path.join(out_dir, name)
        tmp = target + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, target)
        print(f"{name} {len(data)} bytes sha256 {hashlib.sha256(data).hexdigest()}")
    # The en_GB source words, for the check that the munched dictionary accepts each.
    with open(os.path.join(out_dir, "en_GB.words"), "w", encoding="utf-8") as f:
        f.write("\n".join(gb_words) + "\n")


if __name__ == "__main__":
    main()
