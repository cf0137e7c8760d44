#!/usr/bin/env bash
# Chapter saving and book-wide word counts against their goals, on documents
# written by the real editor library: a 10,000-word chapter, and a manuscript
# of 60 chapters and 150,000 words with multi-session histories (the same
# corpus the content-document benchmark uses).
#   save of a 10,000-word chapter, no backup due: median under 5 ms
#   the check that a saved chapter loads (part of every save): under 1 ms
#   get_all_chapter_word_counts over the manuscript: median under 8 ms
#   export_pdf of the manuscript, A4 preset: median under 2 s
#   resolve_entity_state_at with 200 markers, no saved order: under 30 ms
#   get_all_time_sections over the manuscript: under 20 ms
#   QWL_BUILD_DIR (default build); documents are kept in $QWL_BUILD_DIR/bench-corpus/.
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
long="$build/bench-corpus/chapter-10k"
if [ ! -f "$long/manifest.json" ] || [ "$oracle/gen.mjs" -nt "$long/manifest.json" ] || [ "$oracle/editor.mjs" -nt "$long/manifest.json" ]; then
  rm -rf "$long"
  node "$oracle/gen.mjs" corpus "$long" --chapters 1 --words 10000 --seed 3 >/dev/null
fi
cmake --build "$build" --target qwl_bench >/dev/null 2>&1

json=$(QWL_YJS_CORPUS="$corpus" QWL_CHAPTER_10K="$long/chapter-01.bin" "$build/bin/qwl_bench" \
  --benchmark_filter='^BM_(Chapter|ExportPdf|Story)' --benchmark_format=json 2>/dev/null)

python3 - "$json" <<'PY'
import json, sys
unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
med = {}
for b in json.loads(sys.argv[1])["benchmarks"]:
    if b.get("aggregate_name") == "median":
        med[b["run_name"]] = b["real_time"] * unit[b["time_unit"]]
goals = {"BM_ChapterSave10k/repeats:5": 5.0, "BM_ChapterContentCheck10k/repeats:5": 1.0, "BM_ChapterWordCountsBook/repeats:5": 8.0,
         "BM_ExportPdfBook/iterations:1/repeats:5": 2000.0, "BM_StoryStateBook/repeats:5": 30.0,
         "BM_StoryTimeSectionsBook/repeats:5": 20.0}
for name, ms in sorted(med.items()):
    goal = goals.get(name)
    verdict = "" if goal is None else ("  goal < %g ms: %s" % (goal, "met" if ms < goal else "NOT MET"))
    print("%-40s median %8.3f ms%s" % (name.split("/")[0], ms, verdict))
PY
