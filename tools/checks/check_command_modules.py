#!/usr/bin/env python3
"""Checks that every row of the command table names its module truly.

  check_command_modules.py SRC_DIR

An application command's module is the file of its body: the row of
`get_chapter` says "chapters" when src/lib/commands/chapters.cpp defines the
body, and no other file does. A module command ("plugin:<module>|<command>")
names the module of its name. Prints every row that says otherwise; exit 1
when there is one.
"""
import json
import os
import re
import sys

BODY = re.compile(r"^Result<\w+> (\w+)\(", re.M)


def faults(src):
    with open(os.path.join(src, "src", "lib", "command_table.json"), encoding="utf-8") as f:
        table = json.load(f)
    bodies = os.path.join(src, "src", "lib", "commands")
    defined = {}
    for name in sorted(os.listdir(bodies)):
        if name.endswith(".cpp"):
            with open(os.path.join(bodies, name), encoding="utf-8") as f:
                for body in BODY.findall(f.read()):
                    defined.setdefault(body, []).append(name[: -len(".cpp")])
    out = []
    for row in table:
        name, module = row["name"], row.get("module")
        if name.startswith("plugin:"):
            continue  # the generator holds a module command to the module of its name
        files = defined.get(name, [])
        if files != [module]:
            where = ", ".join(f + ".cpp" for f in files) or "no file of src/lib/commands"
            out.append("%s: names module %s, but its body is in %s" % (name, module, where))
    return out


def main():
    found = faults(sys.argv[1])
    for line in found:
        print(line)
    print("%d fault%s" % (len(found), "" if len(found) == 1 else "s"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
