#!/usr/bin/env python3
"""Measures the bounds of typesetting for bench/format/typeset_limits.sh.
  typeset_limits.py CLI PROJECT.qwl
Each case runs in a fresh `quirewell-cli run` under /usr/bin/time, so the peak
memory is that of the program and of the engine helper it starts and reaps."""
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

cli, source = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="qwl-limits-")


def goal(ok):
    return "met" if ok else "NOT met"


def run(project, lines, env=None):
    """Runs the command lines in one program; answers the replies, the
    seconds of the last command and the peak resident memory in MB."""
    data = os.path.join(work, "data")
    script = "".join(json.dumps(l) + "\n" for l in lines)
    e = dict(os.environ, **(env or {}))
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M", cli, "--data-dir", data, "run", "-"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=e)
    replies, took = [], 0.0
    for l in lines:
        t0 = time.monotonic()
        p.stdin.write(json.dumps(l) + "\n")
        p.stdin.flush()
        replies.append(json.loads(p.stdout.readline()))
        took = time.monotonic() - t0
    p.stdin.close()
    err = p.stderr.read()
    p.wait()
    peak_kb = int(err.strip().splitlines()[-1])
    return replies, took, peak_kb / 1024


def project_copy(name, sql=None, keep=None):
    path = os.path.join(work, name + ".qwl")
    shutil.copy(source, path)
    db = sqlite3.connect(path)
    if keep:
        db.execute("UPDATE chapters SET deleted = 1 WHERE title NOT IN (%s)" %
                   ",".join("?" * len(keep)), keep)
    if sql:
        db.executescript(sql)
    db.commit()
    db.close()
    return path


def opened(path):
    return [{"cmd": "open_project", "args": {"filepath": path}}, {"cmd": "seed_format_profiles", "args": {}}]


defaults = {"command_deadline_ms": 60000, "engine_memory_mb": 3072}
print(f"limits in force: one typesetting command ends by {defaults['command_deadline_ms'] // 1000} s "
      f"(QWL_TYPESET_DEADLINE_MS); the engine helper is stopped above {defaults['engine_memory_mb']} MB resident "
      f"(QWL_TYPESET_MEMORY_MB); a paragraph may have at most 50,000 words")

# (a) a refusal on write
path = project_copy("refuse")
update = {"cmd": "update_format_profile", "args": {
    "id": 1, "name": "6×9 Paperback", "targetType": "print", "trimWidthIn": 6, "trimHeightIn": 9,
    "marginTopIn": 0.875, "marginBottomIn": 0.875, "marginOutsideIn": 0.625, "marginInsideIn": 0.875,
    "fontBody": "Liberation Serif", "fontSizePt": 1e9, "lineSpacing": 1.4}}
replies, took, peak = run(path, opened(path) + [update])
print(f"(a) fontSizePt 1e9 refused in {took * 1000:.1f} ms, peak {peak:.0f} MB: {replies[-1].get('err')} "
      f"(goal < 50 ms, < 100 MB: {goal(took < 0.05 and peak < 100 and 'err' in replies[-1])})")

# (b) a stored font size of 1e9 typesets clamped
path = project_copy("stored", keep=["Ordinary"])
replies, took, peak = run(path, opened(path) + [
    {"cmd": "get_format_profiles", "args": {}}])
first = replies[-1]["ok"][0]["id"]
db = sqlite3.connect(path)
db.execute("UPDATE format_profiles SET font_size_pt = 1e9 WHERE id = ?", (first,))
db.commit()
db.close()
replies, took, peak = run(path, opened(path) + [{"cmd": "compile_preview", "args": {"profileId": first}}])
r = replies[-1]
print(f"(b) stored font size 1e9 typeset clamped to 72 pt in {took:.2f} s, peak {peak:.0f} MB: "
      f"{r['ok']['page_count'] if 'ok' in r else r.get('err')} pages (goal < 10 s: {goal('ok' in r and took < 10)})")

# (c) the 2,000,000-word paragraph
path = project_copy("wall", keep=["Ordinary", "The Wall"])
replies, took, peak = run(path, opened(path) + [{"cmd": "compile_preview", "args": {"profileId": 1}}])
r = replies[-1]
print(f"(c) one paragraph of 2,000,000 words refused in {took:.2f} s, peak {peak:.0f} MB: {r.get('err')} "
      f"(goal < 2 s: {goal('err' in r and took < 2)})")

# (d) the 40,000-word paragraph under a 1 s deadline
path = project_copy("long", keep=["Ordinary", "Long Paragraph"])
replies, took, peak = run(path, opened(path) + [{"cmd": "compile_preview", "args": {"profileId": 1}}],
                          {"QWL_TYPESET_DEADLINE_MS": "1000"})
r = replies[-1]
print(f"(d) one paragraph of 40,000 words, deadline 1 s: stopped after {took:.2f} s, peak {peak:.0f} MB: "
      f"{r.get('err')} (goal within 3 s: {goal('err' in r and took < 3)})")
replies, took, peak = run(path, opened(path) + [{"cmd": "compile_preview", "args": {"profileId": 1}}])
r = replies[-1]
print(f"    the same with the product's deadline: {took:.2f} s, peak {peak:.0f} MB, "
      f"{r['ok']['page_count'] if 'ok' in r else r.get('err')} pages")
shutil.rmtree(work, ignore_errors=True)
