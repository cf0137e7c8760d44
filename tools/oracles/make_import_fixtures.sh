#!/usr/bin/env bash
# Regenerates the import fixtures under tests/fixtures/import/ (opt-in: the
# outputs are committed, so neither the build nor the tests need the tools).
# Installs Debian's libreoffice-writer-nogui and pandoc when missing, converts
# the committed sources in tests/fixtures/import/src/ with them, and builds the
# broken archives of the bad-input table with Python's zipfile.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=tests/fixtures/import
src=$out/src

need=()
command -v soffice >/dev/null || need+=(libreoffice-writer-nogui)
command -v pandoc >/dev/null || need+=(pandoc)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A private profile so a running office suite of the user is not disturbed.
profile="file://$work/profile"
convert() {  # convert FORMAT SOURCE
  soffice -env:UserInstallation="$profile" --headless --convert-to "$1" --outdir "$work" "$2" >/dev/null
}
# Each office conversion is redone only when its source is newer (the suite
# takes its time to start).
for pair in docx:three-chapters odt:three-chapters odt:note-and-comment docx:note-and-comment; do
  fmt=${pair%%:*} stem=${pair#*:}
  if [ ! -f "$out/lo-$stem.$fmt" ] || [ "$src/$stem.fodt" -nt "$out/lo-$stem.$fmt" ]; then
    convert "$fmt" "$src/$stem.fodt"
    cp "$work/$stem.$fmt" "$out/lo-$stem.$fmt"
  fi
done
# pandoc's book from the office suite's DOCX: one spine document per chapter.
# Without a title its title page is empty (pandoc warns about the title and
# writes the file name into every document's head, which is not book text).
pandoc -f docx -t epub3 "$out/lo-three-chapters.docx" -o "$out/pandoc-three-chapters.epub" 2>/dev/null

python3 - "$out" <<'PY'
import sys, zipfile, zlib

out = sys.argv[1]

def make(name, entries, compression=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(f"{out}/{name}", "w", compression) as z:
        for entry, data in entries:
            z.writestr(entry, data)

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
def docx(body):
    return f'<?xml version="1.0" encoding="UTF-8"?><w:document {W}><w:body>{body}</w:body></w:document>'

with open(f"{out}/not-a-zip.docx", "w") as f:
    f.write("This is a plain text file with the wrong name.\n")
make("no-document.docx", [("[Content_Types].xml", "<Types/>"), ("word/styles.xml", "<w:styles/>")])
make("bad-utf8.docx", [("word/document.xml", docx("<w:p><w:r><w:t>caf\xe9</w:t></w:r></w:p>").encode("latin-1"))])
make("mismatched.docx", [("word/document.xml", docx("<w:p><w:r><w:t>one</w:t></w:p></w:r>"))])
make("no-content.odt", [("mimetype", "application/vnd.oasis.opendocument.text"), ("styles.xml", "<x/>")])
make("bad-utf8.odt", [("content.xml", b"<office:document-content><text:p>caf\xe9</text:p></office:document-content>")])
make("malformed.odt", [("content.xml",
     '<office:document-content xmlns:text="t"><office:body><office:text>'
     '<text:p>kept</text:p><text:p>lost</text:span></office:text></office:body></office:document-content>')])

CONTAINER = ('<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
             '<rootfiles><rootfile {} media-type="application/oebps-package+xml"/></rootfiles></container>')
OPF = ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><manifest>'
       '<item id="c1" href="ch1.xhtml" media-type="application/xhtml+xml"/></manifest><spine>{}</spine></package>')
XHTML = '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>ch1.xhtml</title></head><body>{}</body></html>'
def epub(name, container, spine='<itemref idref="c1"/>', body="<p>Text</p>"):
    make(name, [("mimetype", "application/epub+zip"), ("META-INF/container.xml", container),
                ("OEBPS/content.opf", OPF.format(spine)), ("OEBPS/ch1.xhtml", XHTML.format(body))])
epub("no-fullpath.epub", CONTAINER.format('path="OEBPS/content.opf"'))
epub("fullpath-at-end.epub", '<container><rootfile full-path=')
epub("fullpath-nonascii.epub", CONTAINER.format('full-path=\u201cOEBPS/content.opf\u201d'))
with zipfile.ZipFile(f"{out}/no-container.epub", "w") as z:
    z.writestr("mimetype", "application/epub+zip")
# A spine that names one document 100,000 times; each read is 64 KiB, so the
# reads add up past what one import may read.
padding = "<!--" + "x" * 65536 + "-->"
epub("spine-100k.epub", CONTAINER.format('full-path="OEBPS/content.opf"'),
     spine='<itemref idref="c1"/>' * 100000, body=padding + "<p>Again</p>")

# A deflate bomb: 200 MiB of one byte, honest about its size.
bomb = docx("<w:p><w:r><w:t>" + " " * (200 << 20) + "</w:t></w:r></w:p>")
make("bomb.docx", [("word/document.xml", bomb)])
# The same archive claiming 1,000 bytes: the cap must hold while reading.
data = bytearray(open(f"{out}/bomb.docx", "rb").read())
local = data.find(b"PK\x03\x04")
central = data.find(b"PK\x01\x02")
data[local + 22:local + 26] = (1000).to_bytes(4, "little")
data[central + 24:central + 28] = (1000).to_bytes(4, "little")
open(f"{out}/bomb-lying.docx", "wb").write(bytes(data))
PY
ls -l "$out"
