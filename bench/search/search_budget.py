#!/usr/bin/env python3
"""The worst searches the search budget allows, end to end through `quirewell-cli run`.

  search_budget.py QUIREWELL_CLI

Each runaway search runs in a fresh `quirewell-cli run` on a generated project:
the time is taken from writing the command's line to reading its reply line
(argument decoding, the lock, every chapter decoded, matching, the reply), and
its goal is the budget (2 s) plus 10%. The reply must be the budget's error.
The program's processor time for the command is shown beside it (from
/proc, 10 ms steps): on a busy machine the wall time runs ahead of it. An
ordinary search of the same project is shown too, and the refusal of a
20,000-character fuzzy word, which must come before any pattern is built.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

BUDGET_MS = 2000
GOAL_MS = BUDGET_MS * 1.1
TOO_LONG = "This search pattern takes too long: "


def var_uint(n):
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def var_string(s):
    b = s.encode()
    return var_uint(len(b)) + b


def paragraph_doc(text):
    """One paragraph of `text` as a content document (see tests/support/paragraph_doc.h)."""
    client = 4242
    d = var_uint(1) + var_uint(3) + var_uint(client) + var_uint(0)
    d += bytes([7]) + var_uint(1) + var_string("prosemirror") + var_uint(3) + var_string("paragraph")
    d += bytes([7]) + var_uint(0) + var_uint(client) + var_uint(0) + var_uint(6)
    d += bytes([4]) + var_uint(0) + var_uint(client) + var_uint(1) + var_string(text)
    d += var_uint(0)
    return list(d)


def prose(size):
    words = ["the", "harbour", "was", "quiet", "when", "Mira", "walked", "down",
             "to", "grey", "water,", "and", "gulls", "cried", "over", "boats."]
    out, i = [], 0
    n = 0
    while n < size:
        w = words[(i * 7 + i // 5) % 16]
        out.append(w)
        n += len(w) + 1
        i += 1
    return " ".join(out)


def as_dialogue(text):
    return " ".join("\u201c" + text[k:k + 1500] + "\u201d" for k in range(0, len(text), 1500))


class Cli:
    def __init__(self, cli, data):
        self.p = subprocess.Popen([cli, "--data-dir", data, "run", "-"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def cpu_ms(self):
        """The program's processor time so far (user and system), in ms."""
        with open("/proc/%d/stat" % self.p.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")

    def call(self, cmd, args):
        self.p.stdin.write(json.dumps({"cmd": cmd, "args": args}) + "\n")
        self.p.stdin.flush()
        cpu0 = self.cpu_ms()
        t0 = time.perf_counter()
        line = self.p.stdout.readline()
        self.last_cpu = self.cpu_ms() - cpu0
        return json.loads(line), (time.perf_counter() - t0) * 1000

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def search_args(query, regex=False, fuzzy=False):
    return {"query": query, "caseSensitive": False, "wholeWord": False, "useRegex": regex, "fuzzy": fuzzy}


def main():
    cli_path = sys.argv[1]
    tmp = tempfile.mkdtemp(prefix="qwl-budget-")
    a_run = "a" * 50_000
    prose56 = prose(56 * 1024)
    cases = [
        ("a{0,1000}a{0,1000}[^ab], 50,000 a", [a_run], "a{0,1000}a{0,1000}[^ab]", "text_search"),
        (".{0,1000}.{0,1000}[#%], 56 KB prose", [prose56], ".{0,1000}.{0,1000}[#%]", "text_search"),
        (".{0,1000}.{0,1000}[#%], 3 x 56 KB", [prose56] * 3, ".{0,1000}.{0,1000}[#%]", "text_search"),
        ("dialogue a{0,1000}a{0,1000}[^ab]", [as_dialogue(a_run)], "a{0,1000}a{0,1000}[^ab]", "dialogue_search"),
        ("dialogue .{0,1000}.{0,1000}[#%]", [as_dialogue(prose56)] * 3, ".{0,1000}.{0,1000}[#%]", "dialogue_search"),
    ]
    failed = False
    for n, (name, chapters, query, command) in enumerate(cases):
        cli = Cli(cli_path, os.path.join(tmp, "data"))
        cli.call("open_project", {"filepath": os.path.join(tmp, "Book%d.qwl" % n)})
        cli.call("set_backup_interval", {"minutes": 0})
        for text in chapters:
            cid, _ = cli.call("add_chapter", {"title": "C"})
            cli.call("update_chapter_content", {"id": cid["ok"], "content": paragraph_doc(text)})
        reply, ms = cli.call(command, search_args(query, regex=True))
        ok = "err" in reply and reply["err"].startswith(TOO_LONG)
        met = ok and ms <= GOAL_MS
        failed |= not met
        # The processor time shows how much of the wall time the program
        # actually ran (on a busy machine the two part).
        print("%-40s %8.1f ms  (processor %6.0f ms)  goal <= %d ms (budget + 10%%): %s%s" % (
            command + " " + name, ms, cli.last_cpu, GOAL_MS, "met" if met else "NOT MET",
            "" if ok else "  (reply: %s)" % json.dumps(reply)[:120]))
        _, plain = cli.call(command, search_args("harbour"))
        print("%-40s %8.1f ms  (an ordinary word, same project)" % (command + " harbour", plain))
        cli.close()

    cli = Cli(cli_path, os.path.join(tmp, "data"))
    cli.call("open_project", {"filepath": os.path.join(tmp, "Book0.qwl")})
    reply, ms = cli.call("text_search", search_args("x" * 20_000, fuzzy=True))
    ok = "err" in reply and "fuzzy search word" in reply["err"]
    print("%-40s %8.1f ms  refused: %s" % ("text_search fuzzy 20,000-char word", ms, "yes" if ok else "NO"))
    failed |= not ok
    cli.close()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
