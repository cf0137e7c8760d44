#!/usr/bin/env python3
"""Packs the front end's build folder into one table the programs embed.

  pack_assets.py BUILD_DIR OUT_BLOB [--brotli PATH]
  pack_assets.py --placeholder OUT_BLOB [--brotli PATH]

Every file is compressed as one Brotli stream (the `brotli` tool, best
quality, whatever the kind of file) and entered under its path relative to
BUILD_DIR with a leading "/". The placeholder form packs a single index page
that says the front end is not part of this build.

Layout of the table (all numbers unsigned 32-bit little-endian):
  "QWLASSET"  format version (1)  entry count
  per entry, sorted by path bytes: path offset, path length, data offset, data length
  then the path texts and the compressed streams.

Beside OUT_BLOB it writes OUT_BLOB.list: a first line "# source: DIR" and one
line per file, "path<TAB>uncompressed size", so checks can compare the
embedded files against the folder they came from.
"""
import os
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

PLACEHOLDER = (b"<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Quirewell</title></head>\n"
               b"<body><p>This build of Quirewell does not include its web front end.</p></body></html>\n")


def compress(brotli, data):
    r = subprocess.run([brotli, "-c", "-q", "11", "-w", "22", "-"], input=data, capture_output=True, check=True)
    return r.stdout


def collect(build_dir):
    files = []
    for root, dirs, names in os.walk(build_dir):
        dirs.sort()
        for name in sorted(names):
            full = os.path.join(root, name)
            rel = os.path.relpath(full, build_dir).replace(os.sep, "/")
            with open(full, "rb") as f:
                files.append(("/" + rel, f.read()))
    return files


def pack(files, brotli):
    files = sorted(files, key=lambda f: f[0].encode("utf-8"))
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        streams = list(pool.map(lambda f: compress(brotli, f[1]), files))
    count = len(files)
    header = b"QWLASSET" + struct.pack("<II", 1, count)
    offset = len(header) + 16 * count
    index = bytearray()
    payload = bytearray()
    for (path, _), stream in zip(files, streams):
        key = path.encode("utf-8")
        key_off = offset + len(payload)
        payload += key
        data_off = offset + len(payload)
        payload += stream
        index += struct.pack("<IIII", key_off, len(key), data_off, len(stream))
    blob = header + bytes(index) + bytes(payload)
    assert len(blob) < 2**32, "asset table too large"
    return blob


def write_atomic(path, data):
    d = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=d, prefix=".pack-")
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.chmod(tmp, 0o644)
    os.replace(tmp, path)


def main(argv):
    brotli = "brotli"
    if "--brotli" in argv:
        i = argv.index("--brotli")
        brotli = argv[i + 1]
        del argv[i:i + 2]
    if len(argv) != 2:
        raise SystemExit(__doc__)
    if argv[0] == "--placeholder":
        source, files = "(placeholder)", [("/index.html", PLACEHOLDER)]
    else:
        source = os.path.abspath(argv[0])
        files = collect(source)
        if not any(p == "/index.html" for p, _ in files):
            raise SystemExit("pack_assets: %s has no index.html" % source)
    out = argv[1]
    write_atomic(out, pack(files, brotli))
    listing = "# source: %s\n" % source + "".join("%s\t%d\n" % (p, len(d)) for p, d in sorted(files))
    write_atomic(out + ".list", listing.encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv[1:])
