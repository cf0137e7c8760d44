#!/usr/bin/env python3
"""Cases for check_command_modules.py: a small source tree with a command table
and two body files, each case with the faults the check must print (or none).
Exits 1 when a case goes wrong."""
import json
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_command_modules.py")

BODIES = {
    "chapters.cpp": "Result<Json> get_chapter(db::AppState& s, std::int64_t id) {\n    return Json();\n}\n",
    "kanban.cpp": "Result<Json> get_kanban_columns(db::AppState& s) {\n    return Json();\n}\n"
                  "Result<Json> helper_of_both(int x);\n",
}

CASES = [
    # (why it matters, rows as (name, module), extra body text per file, expected output fragments)
    ("rows that name the files of their bodies pass",
     [("get_chapter", "chapters"), ("get_kanban_columns", "kanban"), ("plugin:fs|exists", "fs")], {}, []),
    ("a row naming another file fails and says where the body is",
     [("get_chapter", "kanban")], {}, ["get_chapter: names module kanban, but its body is in chapters.cpp"]),
    ("a row whose body no file defines fails",
     [("get_scene", "chapters")], {}, ["get_scene: names module chapters, but its body is in no file"]),
    ("a body defined in two files fails, naming both",
     [("get_chapter", "chapters")], {"kanban.cpp": BODIES["chapters.cpp"]},
     ["get_chapter: names module chapters, but its body is in chapters.cpp, kanban.cpp"]),
]


def run_case(rows, extra):
    with tempfile.TemporaryDirectory() as work:
        bodies = os.path.join(work, "src", "lib", "commands")
        os.makedirs(bodies)
        for name, text in BODIES.items():
            with open(os.path.join(bodies, name), "w", encoding="utf-8") as f:
                f.write(text + extra.get(name, ""))
        with open(os.path.join(work, "src", "lib", "command_table.json"), "w", encoding="utf-8") as f:
            json.dump([{"name": n, "module": m} for n, m in rows], f)
        return subprocess.run([sys.executable, CHECK, work], capture_output=True, text=True)


def main():
    wrong = 0
    for why, rows, extra, expected in CASES:
        done = run_case(rows, extra)
        ok = (done.returncode == 1) == bool(expected) and all(e in done.stdout for e in expected)
        if not ok:
            wrong += 1
            print("FAILED: %s\n%s" % (why, done.stdout + done.stderr))
    print("%d of %d cases as expected" % (len(CASES) - wrong, len(CASES)))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
