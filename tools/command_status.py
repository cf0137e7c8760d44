#!/usr/bin/env python3
"""Marks commands of src/lib/command_table.json as built or pending.

  command_status.py built NAME...     the commands get real bodies
  command_status.py pending NAME...   the commands answer the not-built text
  command_status.py list-pending      prints the pending names

Edits are made under a file lock and keep the one-command-per-line layout, so
several people can flip their own commands without stepping on each other.
"""
import fcntl
import json
import os
import sys

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "lib", "command_table.json")


def main():
    mode, names = sys.argv[1], set(sys.argv[2:])
    with open(TABLE + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        with open(TABLE, encoding="utf-8") as f:
            table = json.load(f)
        if mode == "list-pending":
            print("\n".join(c["name"] for c in table if c.get("pending")))
            return
        known = {c["name"] for c in table}
        unknown = names - known
        if unknown:
            raise SystemExit("unknown commands: " + ", ".join(sorted(unknown)))
        for c in table:
            if c["name"] in names:
                if mode == "built":
                    c.pop("pending", None)
                elif mode == "pending":
                    c["pending"] = True
                else:
                    raise SystemExit("mode must be built, pending or list-pending")
        lines = ["["] + ["  " + json.dumps(c, ensure_ascii=False) + ("," if i < len(table) - 1 else "")
                         for i, c in enumerate(table)] + ["]"]
        tmp = TABLE + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        os.replace(tmp, TABLE)


if __name__ == "__main__":
    main()
