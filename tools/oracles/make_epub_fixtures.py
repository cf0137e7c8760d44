#!/usr/bin/env python3
"""Writes the small EPUB files that the validation checks run on.

  make_epub_fixtures.py OUT_DIR

Each file shows one kind of finding (or none); tests/commands/epub_validation.jsonl
holds the exact reply for each. plain.webp (ImageMagick) is a picture for the
export script. The archives are written with fixed dates so
that running the script again gives the same bytes.
"""
import os
import subprocess
import sys
import zipfile

CONTAINER = """<?xml version="1.0" encoding="UTF-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles>
    <rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml" />
  </rootfiles>
</container>
"""

CHAPTER = """<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>One</title></head>
<body><p>It was a quiet&nbsp;morning.</p></body></html>"""


def opf(manifest, spine, extra_meta=""):
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:identifier id="id">urn:uuid:00000000-0000-4000-8000-000000000000</dc:identifier>
    <dc:title>Fixture</dc:title>{extra_meta}
  </metadata>
  <manifest>
{manifest}
  </manifest>
  <spine>
{spine}
  </spine>
</package>
"""


GOOD_MANIFEST = '    <item id="ch1" href="chapter_00.xhtml" media-type="application/xhtml+xml" />'
GOOD_SPINE = '    <itemref idref="ch1" />'


def write(path, entries):
    with zipfile.ZipFile(path, "w") as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if name == "mimetype" else zipfile.ZIP_DEFLATED
            info.external_attr = 0o100644 << 16
            z.writestr(info, data)


def base(opf_text, more=()):
    return [("mimetype", "application/epub+zip"), ("META-INF/container.xml", CONTAINER),
            ("OEBPS/chapter_00.xhtml", CHAPTER), *more, ("OEBPS/content.opf", opf_text)]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    fixtures = {
        # Every check passes.
        "clean.epub": base(opf(GOOD_MANIFEST, GOOD_SPINE)),
        # The package document stands where only container.xml names it.
        "opf_elsewhere.epub": [("mimetype", "application/epub+zip"),
                               ("META-INF/container.xml", CONTAINER.replace("OEBPS/content.opf", "book/package.opf")),
                               ("book/chapter.xhtml", CHAPTER),
                               ("book/package.opf", opf(GOOD_MANIFEST, GOOD_SPINE))],
        # An end tag that closes the wrong element.
        "opf_mismatched.epub": base(opf(GOOD_MANIFEST, GOOD_SPINE).replace("</metadata>", "</metadta>")),
        # One id three times.
        "id_three_times.epub": base(opf(
            GOOD_MANIFEST + '\n    <item id="dup" href="a.css" media-type="text/css" />'
            '\n    <item id="dup" href="b.css" media-type="text/css" />',
            GOOD_SPINE, '\n    <meta id="dup" property="x">y</meta>'),
            [("OEBPS/a.css", "p{}"), ("OEBPS/b.css", "p{}")]),
        # Entry names are compared exactly as written.
        "image_paths.epub": base(opf(
            GOOD_MANIFEST + '\n    <item id="i1" href="images/a.png" media-type="image/png" />'
            '\n    <item id="i2" href="Images/a.png" media-type="image/png" />'
            '\n    <item id="i3" href="./images/a.png" media-type="image/png" />',
            GOOD_SPINE), [("OEBPS/images/a.png", "png")]),
        # An itemref whose idref is empty, and one naming an item without href.
        "empty_idref.epub": base(opf(
            GOOD_MANIFEST + '\n    <item id="nohref" media-type="text/css" />',
            GOOD_SPINE + '\n    <itemref idref="" />\n    <itemref idref="nohref" />')),
        # A chapter whose error is on its third line.
        "chapter_line3.epub": [(n, CHAPTER.replace("</p></body>", "</b></body>") if n.endswith(".xhtml") else d)
                               for n, d in base(opf(GOOD_MANIFEST, GOOD_SPINE))],
        # Only names ending in .xhtml or .html (exact case) are parsed.
        "name_endings.epub": base(opf(GOOD_MANIFEST, GOOD_SPINE),
                                  [("OEBPS/upper.XHTML", "<p>"), ("OEBPS/short.htm", "<p>"), ("a.html", "<p>")]),
    }
    for name, entries in fixtures.items():
        write(os.path.join(out, name), entries)
    # A small WebP picture without orientation, which the image store keeps
    # as it is (for the export that embeds stored bytes).
    subprocess.run(["convert", "-size", "64x48", "gradient:#204060-#c08040", os.path.join(out, "plain.webp")],
                   check=True)


if __name__ == "__main__":
    main()
