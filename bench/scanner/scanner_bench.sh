#!/usr/bin/env bash
# Entity mention scans against their goals, on the benchmark manuscript (60
# chapters, 150,000 words, written by the editor library) with 1,500 entities:
#   1,500 entities' terms found in every chapter, building and lower-casing included: median under 20 ms
#   scan_all_chapters and find_references: under 50 ms; detect_entities: under 200 ms
#   scan_text of a 10,000-word chapter: under 10 ms
#   the matcher's worst inputs (a 2,001-character name over 200,000 "a"; "a"
#   and a 2,001-character name over 100,000 "a "): under 50 ms each
#   QWL_BUILD_DIR (default build). The documents are the ones bench/db/chapters_bench.sh
#   keeps in $QWL_BUILD_DIR/bench-corpus/; it is run first when they are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QWL_BUILD_DIR:-build}
corpus="$build/bench-corpus/yjs"
long="$build/bench-corpus/chapter-10k"
if [ ! -f "$corpus/manifest.json" ] || [ ! -f "$long/manifest.json" ]; then
  bench/db/chapters_bench.sh >/dev/null
fi
cmake --build "$build" --target qwl_bench >/dev/null 2>&1

QWL_YJS_CORPUS="$corpus" QWL_CHAPTER_10K="$long/chapter-01.bin" "$build/bin/qwl_bench" \
  --benchmark_filter='^BM_(FindTermMatchesBook|FindTermMatchesPerChapter|ScanAllChapters1500|FindReferences1500|DetectEntities1500|ScanText10k|MatcherWorstLongName|MatcherWorstShortAndLong)' \
  --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
goal = {"BM_FindTermMatchesBook": 20, "BM_ScanAllChapters1500": 50, "BM_FindReferences1500": 50,
        "BM_DetectEntities1500": 200, "BM_ScanText10k": 10, "BM_MatcherWorstLongName": 50,
        "BM_MatcherWorstShortAndLong": 50}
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
