#!/usr/bin/env python3
"""Measures the compile with drop caps on against off for bench/format/drop_caps.sh
and prints one line per figure with its goal.
  drop_caps_bench.py CLI PROJECT.qwl PROFILES.json RUNS"""
import json
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

cli, project, profiles_file, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
profiles = json.load(open(profiles_file))
data = tempfile.mkdtemp(prefix="qwl-drop-caps-")
med = statistics.median


def typeset(profile):
    p = subprocess.run([cli, "--data-dir", data, "typeset", project, str(profile)], capture_output=True, text=True,
                       check=True)
    return json.loads(p.stdout)


# Not counted: the font list the data folder keeps is made once.
typeset(profiles["off"])
first = {"off": [], "on": []}
for _ in range(runs):
    for kind in ("off", "on"):  # alternating, so both see the same machine
        first[kind].append(typeset(profiles[kind])["timing"]["total_ms"])
check = typeset(profiles["on"])
if check.get("notices"):
    sys.exit("drop_caps_bench: drop caps were left out: " + "; ".join(check["notices"]))
pages = check["page_count"]

p = subprocess.Popen([cli, "--data-dir", data, "run", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)


def call(cmd, **args):
    t = time.perf_counter()
    p.stdin.write(json.dumps({"cmd": cmd, "args": args}) + "\n")
    p.stdin.flush()
    line = p.stdout.readline()
    ms = (time.perf_counter() - t) * 1000
    if not line.startswith('{"ok"'):
        sys.exit(f"drop_caps_bench: {cmd} failed: {line[:300]}")
    return ms


call("open_project", filepath=project)
warm = {"off": [], "on": []}
for kind in ("off", "on"):
    call("compile_preview", profileId=profiles[kind])  # warms the engine for this profile
for _ in range(runs):
    for kind in ("off", "on"):
        warm[kind].append(call("compile_preview", profileId=profiles[kind]))
call("close_project")
p.stdin.close()
p.wait()
shutil.rmtree(data, ignore_errors=True)

a = med(first["on"]) / med(first["off"])
b = med(warm["on"]) / med(warm["off"])
print(f"drop caps on a generated book: 8 chapters, 24,000 words, {pages} pages (6×9, drop caps of 3 lines); "
      f"medians of {runs} runs")
print(f"(a) first compile after helper start: off {med(first['off']):.0f} ms, on {med(first['on']):.0f} ms: "
      f"{a:.2f}×; goal within 1.3×: {'met' if a <= 1.3 else 'NOT met'}")
print(f"(b) compile_preview in one session: off {med(warm['off']):.0f} ms, on {med(warm['on']):.0f} ms: "
      f"{b:.2f}×; goal within 1.3×: {'met' if b <= 1.3 else 'NOT met'}")
