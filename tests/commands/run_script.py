#!/usr/bin/env python3
"""Runs a command script through `quirewell-cli run` and checks every reply.

  run_script.py QUIREWELL_CLI SCRIPT.jsonl

Each non-empty line of the script that does not start with "//" is an object:
  {"cmd": NAME, "args": {...}, "expect": EXPECTATION}
where EXPECTATION is one of
  {"ok": VALUE}          the reply must be exactly this value
  {"ok_matches": {...}}  the reply is an object/list holding these fields (recursively)
  {"err": TEXT}          the command must fail with exactly this text
  {"err_prefix": TEXT}   the command must fail with a text starting so
  {"ok_any": true}       any success
Two further kinds of line check what only the files can show:
  {"sh": COMMAND, "expect": {"stdout": TEXT}}  runs a shell command at that point
      of the script (after every reply before it has arrived); its standard
      output, with trailing white space removed, must be TEXT
  {"exit": true}         ends the program (closes its input) and checks that it
      exits with 0; only "sh" and "sqlite" lines may follow
  {"sqlite": FILE, "sql": TEXT, "expect": {"rows": [...]}}  reads or changes a
      project file with the sqlite3 program: the program running the commands
      before it ends first, the rows come from `sqlite3 -json` as objects (an
      empty list when there are none), and the commands after it run in a new
      `quirewell-cli run`, which must open its project again
A command line may carry "window": LABEL to send it as that window (windows
labelled "import…" work on a project of their own).
A line {"env": {NAME: VALUE}} sets variables for the program from then on (it
is started again): QWL_CLOCK pins its clock to those UNIX seconds. A command
line may carry "out": FILE, where a byte reply is written (the reply is then
{"bytes": N}); an argument {"$file": PATH} stands for that file's bytes.
"$TMP" in any string of "args" or "expect" is replaced by a fresh temporary
folder (the same one for the whole script); "$DATA" by the data folder; "$SRC"
by the source tree (for committed fixtures); "$CLI" by the program under test
(for "sh" lines that run it under another environment).
Every successful reply must also have the shape the command table declares
for its command (src/lib/command_table.json and the records beside it): each
record with exactly its declared fields, each of its kind.
Prints "N passed, M failed" and exits non-zero on any failure.
"""
import json
import os
import subprocess
import sys
import tempfile


def subst(v, env):
    if isinstance(v, str):
        for k, val in env.items():
            v = v.replace(k, val)
        return v
    if isinstance(v, list):
        return [subst(x, env) for x in v]
    if isinstance(v, dict):
        return {k: subst(x, env) for k, x in v.items()}
    return v


def matches(actual, want):
    if isinstance(want, dict):
        return isinstance(actual, dict) and all(k in actual and matches(actual[k], w) for k, w in want.items())
    if isinstance(want, list):
        return isinstance(actual, list) and len(actual) == len(want) and all(matches(a, w) for a, w in zip(actual, want))
    return actual == want


def declared_kinds(src):
    sys.path.insert(0, os.path.join(src, "tools", "gen"))
    import command_types
    table_path = os.path.join(src, "src", "lib", "command_table.json")
    with open(table_path, encoding="utf-8") as f:
        kinds = {c["name"]: command_types.parse(c["result"]) for c in json.load(f)}
    records = command_types.load_records(command_types.records_path_beside(table_path))
    return lambda name, value: command_types.mismatch(value, kinds[name], records) if name in kinds else None


def main():
    cli, script = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="qwl-script-") as tmp:
        src = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(script))))
        env = {"$TMP": tmp, "$DATA": tmp + "/data", "$SRC": src, "$CLI": os.path.abspath(cli)}
        shape_mismatch = declared_kinds(src)
        steps = []
        with open(script, encoding="utf-8") as f:
            for n, line in enumerate(f, 1):
                s = line.strip()
                if not s or s.startswith("//"):
                    continue
                step = subst(json.loads(s), env)
                step["line"] = n
                steps.append(step)
        proc = None
        passed = failed = 0
        exited = None

        proc_env = dict(os.environ)

        def start():
            return subprocess.Popen([cli, "--data-dir", env["$DATA"], "run", "-"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=proc_env)

        def finish(p):
            p.stdin.close()
            return p.wait(timeout=600)

        def check(st, good, got):
            nonlocal passed, failed
            if good:
                passed += 1
            else:
                failed += 1
                what = st.get("cmd") or st.get("sh") or (st.get("sql") and "sqlite3 " + st["sql"]) or "exit"
                print("line %d: %s %s\n  expected %s\n  got      %s" % (
                    st["line"], what, json.dumps(st.get("args", {})), json.dumps(st.get("expect")), json.dumps(got)))

        for st in steps:
            if "env" in st:
                if proc is not None:
                    finish(proc)
                    proc = None
                proc_env.update(st["env"])
                continue
            if "sh" in st:
                # A guard against a hang, not a speed check: the EPUB checker
                # (a Java program) can take minutes on a machine busy with
                # the other suites.
                out = subprocess.run(st["sh"], shell=True, capture_output=True, timeout=900).stdout.decode().rstrip()
                check(st, out == st["expect"]["stdout"], out)
                continue
            if "sqlite" in st:
                if proc is not None:
                    finish(proc)
                    proc = None
                res = subprocess.run(["sqlite3", "-json", st["sqlite"], st["sql"]], capture_output=True, timeout=60)
                if res.returncode != 0:
                    got = {"err": res.stderr.decode().strip()}
                else:
                    out = res.stdout.decode().strip()
                    got = {"ok": json.loads(out) if out else []}
                check(st, got.get("ok") == st["expect"]["rows"], got)
                continue
            if "exit" in st:
                if proc is None:
                    proc = start()
                exited = finish(proc)
                proc = None
                check(st, exited == 0, "exit %d" % exited)
                continue
            if exited is not None:
                check(st, False, "<the program has already ended>")
                continue
            if proc is None:
                proc = start()
            line = {"cmd": st["cmd"], "args": st.get("args", {})}
            if "out" in st:
                line["out"] = st["out"]
            if "window" in st:
                line["window"] = st["window"]
            proc.stdin.write((json.dumps(line) + "\n").encode())
            proc.stdin.flush()
            line = proc.stdout.readline()
            got = json.loads(line) if line.strip() else {"err": "<no reply: exit %s>" % proc.poll()}
            exp = st["expect"]
            if "ok" in exp:
                good = "ok" in got and got["ok"] == exp["ok"]
            elif "ok_matches" in exp:
                good = "ok" in got and matches(got["ok"], exp["ok_matches"])
            elif "ok_any" in exp:
                good = "ok" in got
            elif "err" in exp:
                good = got.get("err") == exp["err"]
            else:
                good = "err" in got and got["err"].startswith(exp["err_prefix"])
            if good and "ok" in got and "out" not in st:
                wrong = shape_mismatch(st["cmd"], got["ok"])
                if wrong:
                    good = False
                    got = {"ok": got["ok"], "declared shape": wrong}
            check(st, good, got)
        if proc is not None:
            finish(proc)
        print("%d passed, %d failed" % (passed, failed))
        sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
