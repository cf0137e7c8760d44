#!/usr/bin/env bash
# The writer's searches against their goals, end to end through the dispatcher
# (every chapter decoded), on the benchmark manuscript (60 chapters, 150,000
# words, written by the editor library):
#   text_search of a plain word: median under 50 ms; fuzzy: under 200 ms
#   text_search of "{verb}" and of "{adv} {verb}": under 300 ms
#   building the pattern of "{verb} {verb} {verb}": under 50 ms
#   dialogue_search and a "near" relationship_search are shown without a goal.
#   QWL_BUILD_DIR (default build). The documents are the ones bench/db/chapters_bench.sh
#   keeps in $QWL_BUILD_DIR/bench-corpus/; it is run first when they are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QWL_BUILD_DIR:-build}
corpus="$build/bench-corpus/yjs"
if [ ! -f "$corpus/manifest.json" ]; then
  bench/db/chapters_bench.sh >/dev/null
fi
cmake --build "$build" --target qwl_bench >/dev/null 2>&1

QWL_YJS_CORPUS="$corpus" "$build/bin/qwl_bench" \
  --benchmark_filter='^BM_(TextSearch|DialogueSearchWord|RelationshipNear|CompileVerb3)' \
  --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
goal = {"BM_TextSearchWord": 50, "BM_TextSearchFuzzy": 200, "BM_TextSearchVerb": 300,
        "BM_TextSearchAdvVerb": 300, "BM_CompileVerb3": 50}
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
for run in json.load(sys.stdin)["benchmarks"]:
    if run.get("aggregate_name") != "median":
        continue
    name = run["run_name"].split("/")[0]
    ms = run["real_time"] * scale[run["time_unit"]]
    line = "%-28s median %8.3f ms" % (name, ms)
    if name in goal:
        line += "  goal < %d ms: %s" % (goal[name], "met" if ms < goal[name] else "NOT MET")
    print(line)
'
