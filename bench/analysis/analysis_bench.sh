#!/usr/bin/env bash
# The manuscript analyses against their goals on the corpus novel "Emma"
# (about 157,000 words, 55 chapters) stored by tools/oracles/make-manuscript:
#   each analysis command, decoding included: median under 200 ms
#   generate_heatmap of 20, 100 and 200 entities: under 250 ms for 200
#   readability_analysis beside `style` (Debian's diction package) on the
#   same plain text: at least 10 times faster
#   QWL_BUILD_DIR (default build). The corpus comes from tools/gen/extract-corpus
#   and is kept in $QWL_BUILD_DIR/analysis-corpus/.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QWL_BUILD_DIR:-build}
# R with the corpus novels and `style` come with scripts/setup; a machine set
# up before they were listed there gets them here.
need=()
for pkg in r-base-core r-cran-janeaustenr r-cran-tokenizers diction; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y --no-install-recommends "${need[@]}"
fi
corpus="$build/analysis-corpus"
if [ ! -f "$corpus/emma.txt" ]; then tools/gen/extract-corpus "$corpus"; fi
if [ ! -f "$corpus/emma.qwl" ]; then
  QWL_CLI="$build/bin/quirewell-cli" tools/oracles/make-manuscript "$corpus/emma.txt" "$corpus/emma.qwl"
fi
cmake --build "$build" --target qwl_bench >/dev/null 2>&1

QWL_ANALYSIS_PROJECT="$corpus/emma.qwl" QWL_ANALYSIS_TEXT="$corpus/emma.txt" "$build/bin/qwl_bench" \
  --benchmark_filter='^BM_(ChapterAnalysis|ParagraphLengthAnalysis|PacingAnalysis|ReadabilityAnalysis|GetChapterDialogue|DebugDialogueSpans|FindSimilarPhrases|WordFrequency|WordFrequencyClusters|WeakWordAnalysis|AdverbAnalysis|GenerateHeatmap|ExtractDialogueInText)' \
  --benchmark_format=json 2>/dev/null > "$corpus/bench.json"

# The peer: `style` over the same text (titles left out), best of three runs.
grep -v '^# ' "$corpus/emma.txt" > "$corpus/emma-plain.txt"
peer_ms=$(python3 - "$corpus/emma-plain.txt" <<'PY'
import subprocess, sys, time
best = None
for _ in range(3):
    t = time.perf_counter()
    subprocess.run(["style", sys.argv[1]], stdout=subprocess.DEVNULL, check=True)
    ms = (time.perf_counter() - t) * 1000
    best = ms if best is None else min(best, ms)
print("%.3f" % best)
PY
)
python3 - "$corpus/bench.json" "$peer_ms" <<'PY'
import json, sys
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
peer = float(sys.argv[2])
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    if run.get("aggregate_name") != "median":
        continue
    name = run["run_name"].rsplit("/", 1)[0] if run["run_name"].count("/") > 1 else run["run_name"].split("/")[0]
    ms = run["real_time"] * scale[run["time_unit"]]
    goal = 250 if name == "BM_GenerateHeatmap/200" else 200
    print("%-30s median %8.3f ms  goal < %d ms: %s" % (name, ms, goal, "met" if ms < goal else "NOT MET"))
    if name == "BM_ReadabilityAnalysis":
        print("%-30s        %8.3f ms  readability %.1fx faster, goal >= 10x: %s"
              % ("style (diction)", peer, peer / ms, "met" if peer / ms >= 10 else "NOT MET"))
PY
