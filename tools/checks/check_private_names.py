#!/usr/bin/env python3
"""Checks that no two sources of one build target define a private function
of the same name: one in an unnamed namespace, or `static` at namespace
level, under the same enclosing namespace.

The build compiles the sources of a target a few at a time as one unit, where
private definitions of one name meet. Two variables, types or aliases of one
name stop the compile, and so do two functions of one signature; but two
overloads of one name compile, and a call in one source may then silently
reach the other source's function. This check finds them.

usage: check_private_names.py SOURCE_LIST...
Each SOURCE_LIST is a file naming one target's sources, one path a line,
after a first line that holds the folder relative paths start from (the
build writes one for each module library and each program). Sources of
different targets never share a unit, so only clashes inside one list count.
Prints each clash; exits 1 when there is one.
"""
import os
import re
import sys
from collections import defaultdict

OPEN = re.compile(r"^namespace(?:\s+([\w:]+))?\s*\{")
CLOSE = re.compile(r"^\}\s*//\s*(?:anonymous\s+)?namespace")
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "decltype", "alignof", "static_assert",
            "operator", "noexcept", "requires"}
# A function: a return type of one or more words, then the name and "(".
FUNCTION = re.compile(r"^(?:template\s*<.*?>\s*)?(?:\[\[[^\]]*\]\]\s*)?"
                      r"(?:(?:static|inline|constexpr|consteval|const|extern)\s+)*"
                      r"[\w:<>,\s\*&]*?[\w>\*&]\s*[\s\*&]\s*(\w+)\s*\(")


def private_names(path):
    """(scope, name, line) of each private function in the file."""
    found = []
    stack = []  # enclosing namespaces; "" for an unnamed one
    try:
        lines = open(path, encoding="utf-8").read().split("\n")
    except OSError:
        return found
    for number, line in enumerate(lines, 1):
        if not line or line[0] in " \t#/}" and not CLOSE.match(line):
            continue
        if CLOSE.match(line):
            if stack:
                stack.pop()
            continue
        opened = OPEN.match(line)
        if opened:
            stack.append(opened.group(1) or "")
            continue
        is_static = line.startswith("static ")
        if "" not in stack and not is_static:
            continue
        if line.startswith(("using ", "namespace ", "extern \"C\"", "template <>", "TEST", "INSTANTIATE", "friend",
                            "struct ", "class ", "enum ", "union ")):
            continue
        m = FUNCTION.match(line)
        if m and m.group(1) not in KEYWORDS:
            scope = "::".join(n if n else "{unnamed}" for n in stack) or "{file}"
            found.append((scope, m.group(1), number))
    return found


def main():
    clashes = 0
    for listing in sys.argv[1:]:
        lines = [l.strip() for l in open(listing, encoding="utf-8")]
        base = lines[0] if lines else ""
        sources = [os.path.join(base, l) for l in lines[1:] if l.endswith((".cpp", ".cc", ".cxx"))]
        where = defaultdict(set)
        for source in sources:
            for scope, name, number in private_names(source):
                where[(scope, name)].add(f"{source}:{number}")
        for (scope, name), places in sorted(where.items()):
            files = {p.rsplit(":", 1)[0] for p in places}
            if len(files) > 1:
                clashes += 1
                print(f"{listing}: {scope}::{name}() is defined privately in {len(files)} sources:")
                for p in sorted(places):
                    print(f"    {p}")
    if clashes:
        print(f"{clashes} private functions defined in more than one source of a target; rename them or share one")
        return 1
    print(f"no private function is defined twice ({len(sys.argv) - 1} targets)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
