#!/usr/bin/env bash
# The content-document reader side by side with the real `yjs` in Node, on
# the same bytes: a generated manuscript of 60 chapters and 150,000 words whose
# chapters carry multi-session editing histories. Both sides decode every
# chapter into a new document and read its plain text (C++: the back end's
# loader and plain text; Node: Y.applyUpdate and the same rule over
# toArray/toDelta). Goals: at least 10x faster than Node, under 30 ms for the
# whole manuscript.
#   QWL_BUILD_DIR (default build); the corpus is kept in $QWL_BUILD_DIR/bench-corpus/yjs.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QWL_BUILD_DIR:-build}
oracle=tools/oracles/yjs-oracle

scripts/npm-ci "$oracle"
corpus="$build/bench-corpus/yjs"
if [ ! -f "$corpus/manifest.json" ] || [ "$oracle/gen.mjs" -nt "$corpus/manifest.json" ] || [ "$oracle/editor.mjs" -nt "$corpus/manifest.json" ]; then
  rm -rf "$corpus"
  node "$oracle/gen.mjs" corpus "$corpus" --chapters 60 --words 150000 --seed 7 >/dev/null
fi
cmake --build "$build" --target qwl_bench >/dev/null

node_json=$(node "$oracle/bench.mjs" "$corpus" --runs 30)
cpp_json=$(QWL_YJS_CORPUS="$corpus" "$build/bin/qwl_bench" --benchmark_filter='^BM_YjsManuscriptPlainText' \
  --benchmark_repetitions=5 --benchmark_format=json 2>/dev/null)

python3 - "$corpus/manifest.json" "$node_json" "$cpp_json" "$oracle/package-lock.json" <<'PY'
import json, sys
manifest = json.load(open(sys.argv[1]))
node = json.loads(sys.argv[2])
cpp = json.loads(sys.argv[3])
lock = json.load(open(sys.argv[4]))
yjs_version = lock["packages"]["node_modules/yjs"]["version"]
runs = [b for b in cpp["benchmarks"] if b.get("run_type") == "iteration"]
unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
times = sorted(b["real_time"] * unit[b["time_unit"]] for b in runs)
cpp_ms = times[len(times) // 2]
node_ms = node["median_ms"]
ratio = node_ms / cpp_ms
print(f"content documents, whole manuscript to plain text ({manifest['chapters']} chapters, {manifest['words']} words, {manifest['bytes']} bytes of updates)")
print(f"  C++ reader     : {cpp_ms:7.2f} ms  (median of {len(times)} repetitions)")
print(f"  yjs {yjs_version} Node: {node_ms:7.2f} ms  (median of {node['runs']} runs; fastest {node['min_ms']:.2f} ms)")
print(f"  speed-up {ratio:.1f}x (goal at least 10x): {'met' if ratio >= 10 else 'NOT MET'}")
print(f"  under 30 ms for the manuscript: {'met' if cpp_ms < 30 else 'NOT MET'}")
PY
