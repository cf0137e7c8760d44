#!/usr/bin/env python3
"""Cases for check_private_names.py: small targets (one source list each, as
the build writes one per module library and per program), each with the
clashes the check must print (or none). Exits 1 when a case goes wrong."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_private_names.py")

A = "namespace qwl::db {\nnamespace {\nint width(int x) { return x; }\n}  // namespace\n}  // namespace qwl::db\n"
B = "namespace qwl::db {\nnamespace {\nint width(double x) { return 1; }\n}  // namespace\n}  // namespace qwl::db\n"
C = "static int width(long x) { return 2; }\n"
D = "namespace qwl::db {\nint width(int x) { return x; }\n}  // namespace qwl::db\n"

CASES = [
    # (why it matters, {target: [files]}, expected output fragments; none: passes)
    ("one private name in two sources of one target fails, naming both", {"qwl_db": ["a.cpp", "b.cpp"]},
     ["qwl_db.txt: qwl::db::{unnamed}::width() is defined privately in 2 sources", "a.cpp:3", "b.cpp:3"]),
    ("the same private name in two module libraries passes: they are compiled apart",
     {"qwl_db": ["a.cpp"], "qwl_format": ["b.cpp"]}, []),
    ("a static function and an unnamed-namespace one under other namespaces do not meet",
     {"qwl_db": ["a.cpp", "c.cpp"]}, []),
    ("a public function of the same name is no clash", {"qwl_db": ["a.cpp", "d.cpp"]}, []),
]


def run_case(targets):
    with tempfile.TemporaryDirectory() as work:
        for name, text in {"a.cpp": A, "b.cpp": B, "c.cpp": C, "d.cpp": D}.items():
            with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                f.write(text)
        lists = []
        for target, files in targets.items():
            listing = os.path.join(work, f"{target}.txt")
            with open(listing, "w", encoding="utf-8") as f:
                f.write(work + "\n" + "".join(name + "\n" for name in files))
            lists.append(listing)
        done = subprocess.run([sys.executable, CHECK, *lists], capture_output=True, text=True)
        return done.returncode, done.stdout.replace(work + os.sep, "")


def main():
    failures = 0
    for why, targets, expected in CASES:
        code, out = run_case(targets)
        want_code = 1 if expected else 0
        missing = [e for e in expected if e not in out]
        if code != want_code or missing:
            failures += 1
            print(f"FAIL: {why}: exit {code} (want {want_code}); missing {missing}\n{out}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
