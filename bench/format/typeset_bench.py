#!/usr/bin/env python3
"""Measures the typesetting compile for bench/format/typeset.sh and prints one line
per figure with its goal.
  typeset_bench.py CLI PROJECT.qwl PROFILES.json RUNS"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

cli, project, profiles_file, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
profiles = json.load(open(profiles_file))
fit, nofit = profiles["fit"], profiles["nofit"]
here = os.path.dirname(os.path.abspath(__file__))
data = tempfile.mkdtemp(prefix="qwl-typeset-")
work = tempfile.mkdtemp(prefix="qwl-typeset-out-")
med = statistics.median


def typeset(profile, *extra):
    """A fresh quirewell-cli typeset: the helper starts, the book is typeset once
    (and fitted when the profile says so). Returns the result and the log."""
    p = subprocess.run([cli, "--data-dir", data, "typeset", project, str(profile), *extra],
                       capture_output=True, text=True, check=True)
    return json.loads(p.stdout), p.stderr


def node(*args):
    return json.loads(subprocess.run(["node", *args], capture_output=True, text=True, check=True).stdout)


def goal(ok):
    return "met" if ok else "NOT met"


nofit_markup = os.path.join(work, "nofit.typ")
fit_markup = os.path.join(work, "fit.typ")
# One compile not counted: the font list the data folder keeps is made once.
typeset(nofit, "--markup", nofit_markup)

# (a) compile_preview without widow fitting, first compile after helper start.
a_total, a_compile = [], []
for _ in range(runs):
    r, _log = typeset(nofit)
    a_total.append(r["timing"]["total_ms"])
    a_compile.append(r["timing"]["typst_compile_ms"])
pages, chapters = r["page_count"], r["timing"]["chapter_count"]
widows_unfitted = r["depth"]["widows"]
node_a = [node(os.path.join(here, "typst_node.mjs"), nofit_markup, "1")["median_ms"] for _ in range(runs)]

# (b) widow fitting: the whole fitted compile less the unfitted one, per pass.
# Where a pass's time goes, from the engine's log line of each recompile (the
# first compile of a run is not a pass).
b_total, b_passes, b_left = [], [], []
b_parts = {"layout": [], "pdf": [], "read-back": []}
for i in range(runs):
    r, log = typeset(fit, *(["--markup", fit_markup] if i == 0 else []))
    m = re.search(r"widow fitting: (\d+) passes", log)
    b_total.append(r["timing"]["total_ms"])
    b_passes.append(int(m.group(1)) if m else 0)
    b_left.append(r["depth"]["widows"])
    engine = re.findall(r"\[format\] engine: layout=(\d+)ms query=\d+ms pdf=(\d+)ms \| read-back=(\d+)ms", log)
    for layout, pdf, back in engine[1:]:
        b_parts["layout"].append(int(layout))
        b_parts["pdf"].append(int(pdf))
        b_parts["read-back"].append(int(back))
passes = med(b_passes)
per_pass = (med(b_total) - med(a_total)) / passes if passes else float("nan")
# The engine alone: the unfitted markup, then the fitted one in the same compiler.
node_b = [node(os.path.join(here, "typeset_node.mjs"), nofit_markup, fit_markup) for _ in range(runs)]

# (c) the PDF step: export_format_pdf right after a compile_preview of the same
# profile, in one session, as a writer exporting what the preview shows.
p = subprocess.Popen([cli, "--data-dir", data, "run", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     text=True)


def call(cmd, **args):
    t = time.perf_counter()
    p.stdin.write(json.dumps({"cmd": cmd, "args": args}) + "\n")
    p.stdin.flush()
    line = p.stdout.readline()
    ms = (time.perf_counter() - t) * 1000
    if not line.startswith('{"ok"'):
        sys.exit(f"typeset_bench: {cmd} failed: {line[:300]}")
    return ms, line


call("open_project", filepath=project)
c_preview, c_export = [], []
pdf_bytes = 0
for _ in range(runs):
    c_preview.append(call("compile_preview", profileId=nofit)[0])
    ms, line = call("export_format_pdf", profileId=nofit)
    c_export.append(ms)
    pdf_bytes = line.count(",") + 1
call("close_project")
p.stdin.close()
p.wait()

na = med(node_a)
nb = med([x[1]["total_ms"] for x in node_b])
npdf = med([x[0]["pdf_ms"] for x in node_b])
a = med(a_total)
c = med(c_export)
print(f"typesetting a generated book: {chapters} chapters, 105,000 words, {pages} pages (6×9 Paperback), "
      f"{os.path.getsize(nofit_markup) // 1024} KB of markup; medians of {runs} runs")
print(f"(a) compile_preview, no widow fitting, first compile after helper start: {a:7.0f} ms "
      f"(engine part {med(a_compile):.0f} ms); engine alone in Node {na:.0f} ms; "
      f"goal < 1500 ms: {goal(a < 1500)}")
print(f"(b) one widow-fitting pass (markup, compile, read-back): {per_pass:7.0f} ms "
      f"({passes:g} passes, fitted compile {med(b_total):.0f} ms, {widows_unfitted} short chapter ends before, "
      f"{med(b_left):g} after; per pass engine layout {med(b_parts['layout']) if b_parts['layout'] else float('nan'):.0f} ms, "
      f"engine PDF {med(b_parts['pdf']) if b_parts['pdf'] else float('nan'):.0f} ms, "
      f"lines read back {med(b_parts['read-back']) if b_parts['read-back'] else float('nan'):.0f} ms); "
      f"engine alone in Node recompiling the fitted markup {nb:.0f} ms; "
      f"goal < 300 ms: {goal(per_pass < 300)}")
print(f"(c) PDF step, export_format_pdf after compile_preview: {c:7.0f} ms "
      f"(the preview before it {med(c_preview):.0f} ms, {pdf_bytes // 1024} KB PDF); engine alone in Node, "
      f"its PDF writer {npdf:.0f} ms; goal < 300 ms: {goal(c < 300)}")
shutil.rmtree(data, ignore_errors=True)
shutil.rmtree(work, ignore_errors=True)
