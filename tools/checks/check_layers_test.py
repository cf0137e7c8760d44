#!/usr/bin/env python3
"""Cases for check_layers.py: small source trees and maps, each with the
faults the check must print (or none). Exits 1 when a case goes wrong."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

GOOD_MAP = """\
util 1
db   3  util
feat 4  util db
lib  5  util db feat
"""

GOOD_FILES = {
    "util/json.h": "#pragma once\n",
    "db/db.h": '#include "util/json.h"\n#include <vector>\n#include "gen.h"\n',
    "feat/feat.cpp": '#include "feat/feat.h"\n#include "db/db.h"\n',
    "lib/lib.cpp": '#include "feat/feat.h"\n  #  include "util/json.h"\n',
}

# The link graph the build writes for GOOD_MAP (module, then its links).
GOOD_LINKS = """\
util qwl_module_base PkgConfig::X
db qwl_module_base qwl_util
feat qwl_module_base qwl_util qwl_db /usr/lib/libz.so
lib qwl_module_base qwl_util qwl_db qwl_feat
"""

CASES = [
    # (why it matters, map, extra or replaced files, expected fault fragments[, links file])
    ("a tree that keeps to its map passes", GOOD_MAP, {}, []),
    ("an include of a higher layer names the file and line", GOOD_MAP,
     {"db/db.h": '#include "util/json.h"\n#include "lib/lib.h"\n'},
     ["db/db.h:2: db (layer 3) includes lib of the higher layer 5"]),
    ("sources in nested folders count, and a named module need not be used", GOOD_MAP,
     {"feat/deep/x.cpp": '\n\n#include "util/json.h"\n', "lib/lib.cpp": '#include "feat/feat.h"\n'},
     []),
    ("a nested source's upward include names its file and line", GOOD_MAP,
     {"feat/deep/x.cpp": '// x\n\n#include "lib/lib.h"\n'},
     ["feat/deep/x.cpp:3: feat (layer 4) includes lib of the higher layer 5"]),
    ("a lower module that is not named fails", GOOD_MAP.replace("feat 4  util db", "feat 4  util"), {},
     ["feat/feat.cpp:2: feat includes db, which its line in the layer map does not name"]),
    ("a folder without a line fails", GOOD_MAP, {"extra/x.h": "#pragma once\n"},
     ["extra: the folder has no line in the layer map"]),
    ("a line naming a higher layer fails", GOOD_MAP.replace("db   3  util", "db   3  util lib"), {},
     ["db (layer 3) names lib of the higher layer 5"]),
    ("a cycle inside one layer fails", "util 1\na 2 util b\nb 2 util c\nc 2 a\nlib 5\ndb 3\nfeat 4\n", {},
     ["cycle: a -> b -> c -> a"]),
    ("a name without a line fails", GOOD_MAP.replace("lib  5  util db feat", "lib  5  util db feat nowhere"), {},
     ["lib names nowhere, which has no line"]),
    ("a link graph that is the map passes", GOOD_MAP, {}, [], GOOD_LINKS),
    ("a link the map does not name fails", GOOD_MAP, {},
     ["links.txt:2: db links feat, which its line in the layer map does not name"],
     GOOD_LINKS.replace("db qwl_module_base qwl_util", "db qwl_module_base qwl_util qwl_feat")),
    ("a named module the build does not link fails", GOOD_MAP, {},
     ["links.txt:3: feat does not link db, which its line in the layer map names"],
     GOOD_LINKS.replace("qwl_util qwl_db /usr", "qwl_util /usr")),
    ("a module without a library fails, and a library without a line", GOOD_MAP, {},
     ["the build has no library for lib", "links.txt:4: the build has a library for app, which has no line"],
     GOOD_LINKS.replace("lib qwl_module_base", "app qwl_module_base")),
]


def run_case(layer_map, files, links=None):
    with tempfile.TemporaryDirectory() as src:
        tree = dict(GOOD_FILES)
        tree.update(files)
        for rel, text in tree.items():
            path = os.path.join(src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        with open(os.path.join(src, "layers.txt"), "w", encoding="utf-8") as f:
            f.write(layer_map)
        command = [sys.executable, CHECK, src]
        if links is not None:
            links_path = os.path.join(src, "links.txt")
            with open(links_path, "w", encoding="utf-8") as f:
                f.write(links)
            command = [sys.executable, CHECK, "--links", links_path, src]
        done = subprocess.run(command, capture_output=True, text=True)
        return done.returncode, done.stdout.replace(src + os.sep, "")


def main():
    failures = 0
    for why, layer_map, files, expected, *links in CASES:
        code, out = run_case(layer_map, files, *links)
        want_code = 1 if expected else 0
        missing = [e for e in expected if e not in out]
        if code != want_code or missing:
            failures += 1
            print(f"FAIL: {why}: exit {code} (want {want_code}); missing {missing}\n{out}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
