#!/usr/bin/env bash
# The typesetting engine as the back end drives it (quirewell-cli typst compile:
# the helper process, markup sent over its stdin, the PDF and label read-back
# returned, the PDF's pages and baselines parsed) side by side with the engine
# alone in Node doing the same compile, read-back query and PDF, on a generated
# book of about 350 pages. Goals: within 100 ms of Node, a page SVG under 40 ms
# median, the helper started in under 0.5 s.
#   QWL_BUILD_DIR (default build); TYPST_RUNS (default 5).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QWL_BUILD_DIR:-build}
runs=${TYPST_RUNS:-5}
corpus="$build/bench-corpus/typst"
mkdir -p "$corpus"
book="$corpus/book.typ"
if [ ! -f "$book" ] || [ bench/format/typst_markup.py -nt "$book" ]; then
  python3 bench/format/typst_markup.py "$book"
fi
cmake --build "$build" --target quirewell-cli >/dev/null
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

node_json=$(node bench/format/typst_node.mjs "$book" "$runs")
# How long a bare Node takes to start on this machine right now: the part of
# the helper's start that is not ours, and a gauge of how loaded the machine is.
node_boot_ms=$(python3 -c 'import subprocess,time
t=[]
for _ in range(5):
    s=time.perf_counter(); subprocess.run(["node","-e","0"]); t.append((time.perf_counter()-s)*1000)
print(sorted(t)[2])')
cpp_json=$("$build/bin/quirewell-cli" --data-dir "$data" typst compile "$book" --repeat "$runs")

python3 - "$node_json" "$cpp_json" "$book" "$node_boot_ms" <<'PY'
import json, os, sys
node = json.loads(sys.argv[1])
cpp = json.loads(sys.argv[2])
size = os.path.getsize(sys.argv[3])
diff = cpp["compile_median_ms"] - node["median_ms"]
print(f"typesetting a generated book ({cpp['pages']} pages, {cpp['labels']} labels, {size // 1024} KB of markup)")
print(f"  back end (helper, read-back, PDF, baselines): {cpp['compile_median_ms']:8.1f} ms  (median of {cpp['compiles']})")
print(f"  engine alone in Node (same compile and PDF)  : {node['median_ms']:8.1f} ms")
print(f"  difference {diff:+.1f} ms (goal within 100 ms): {'met' if diff <= 100 else 'NOT MET'}")
print(f"  page SVG: median {cpp['svg_median_ms']:.1f} ms, slowest {cpp['svg_max_ms']:.1f} ms over every page (goal median under 40 ms): {'met' if cpp['svg_median_ms'] < 40 else 'NOT MET'}")
print(f"  helper start with a first compile: {cpp['start_ms']:.0f} ms (goal under 500 ms): {'met' if cpp['start_ms'] < 500 else 'NOT MET'}"
      f"; a bare `node -e 0` takes {float(sys.argv[4]):.0f} ms here")
if node['pages'] != cpp['pages'] or node['labels'] != cpp['labels']:
    print(f"  MISMATCH: Node made {node['pages']} pages and {node['labels']} labels")
PY
