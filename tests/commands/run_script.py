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
"$TMP" in any string of "args" or "expect" is replaced by a fresh temporary
folder (the same one for the whole script); "$DATA" by the data folder; "$SRC"
by the source tree (for committed fixtures).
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


def main():
    cli, script = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="qwl-script-") as tmp:
        src = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(script))))
        env = {"$TMP": tmp, "$DATA": tmp + "/data", "$SRC": src}
        steps = []
        with open(script, encoding="utf-8") as f:
            for n, line in enumerate(f, 1):
                s = line.strip()
                if not s or s.startswith("//"):
                    continue
                step = subst(json.loads(s), env)
                step["line"] = n
                steps.append(step)
        feed = "".join(json.dumps({"cmd": st["cmd"], "args": st.get("args", {})}) + "\n" for st in steps)
        proc = subprocess.run([cli, "--data-dir", env["$DATA"], "run", "-"], input=feed.encode(),
                              capture_output=True, timeout=600)
        replies = [json.loads(l) for l in proc.stdout.decode().splitlines() if l.strip()]
        passed = failed = 0
        for i, st in enumerate(steps):
            got = replies[i] if i < len(replies) else {"err": "<no reply: exit %d>" % proc.returncode}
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
            if good:
                passed += 1
            else:
                failed += 1
                print("line %d: %s %s\n  expected %s\n  got      %s" % (
                    st["line"], st["cmd"], json.dumps(st.get("args", {})), json.dumps(exp), json.dumps(got)))
        print("%d passed, %d failed" % (passed, failed))
        sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
