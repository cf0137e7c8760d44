#!/usr/bin/env bash
# Manuscript import of a 150,000-word, 60-chapter DOCX written by pandoc, side
# by side with pandoc reading the same file into its own document model.
#   parse_import_file (reply included): median under 1 s, and at least 3x
#   faster than `pandoc -f docx -t json`.
#   QWL_BUILD_DIR (default build); RUNS (default 5). Needs pandoc (Debian's
#   package; installed when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QWL_BUILD_DIR:-build}
runs=${RUNS:-5}
if ! command -v pandoc >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get install -y -qq --no-install-recommends pandoc >/dev/null
fi
cli="$build/bin/quirewell-cli"
[ -x "$cli" ] || cmake --build "$build" --target quirewell-cli >/dev/null

corpus="$build/bench-corpus/import"
docx="$corpus/manuscript-150k.docx"
if [ ! -f "$docx" ] || [ "$0" -nt "$docx" ]; then
  mkdir -p "$corpus"
  # 60 chapters of 2,500 words: paragraphs of 50 to 150 words from a fixed
  # vocabulary, some words emphasised, a level-one heading per chapter.
  python3 - "$corpus/manuscript-150k.md" <<'PY'
import random, sys
rng = random.Random(7)
words = ("the a of and to in was she he it that his her had with for on at as but not they by from "
         "lighthouse harbour tide river winter letter candle mirror orchard silence window morning evening "
         "remembered whispered carried walked answered waited listened wondered returned followed").split()
out = []
for ch in range(1, 61):
    out.append("# Chapter %d\n" % ch)
    left = 2500
    while left > 0:
        n = min(left, rng.randint(50, 150))
        para = []
        for i in range(n):
            w = rng.choice(words)
            if rng.random() < 0.02:
                w = "*%s*" % w
            elif rng.random() < 0.01:
                w = "**%s**" % w
            para.append(w)
        para[0] = para[0].capitalize()
        out.append(" ".join(para) + ".\n")
        left -= n
open(sys.argv[1], "w").write("\n".join(out))
PY
  pandoc "$corpus/manuscript-150k.md" -o "$docx"
fi

time_runs() {  # time_runs N CMD...: prints one wall time in seconds per run
  local n=$1; shift
  for _ in $(seq "$n"); do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    echo "$t0 $t1" | awk '{printf "%.4f\n", $2 - $1}'
  done
}

ours=$(time_runs "$runs" "$cli" call parse_import_file "{\"path\":\"$docx\"}")
theirs=$(time_runs 3 pandoc -f docx -t json "$docx")

python3 - "$ours" "$theirs" <<'PY'
import statistics, sys
ours = [float(x) for x in sys.argv[1].split()]
theirs = [float(x) for x in sys.argv[2].split()]
mo, mt = statistics.median(ours), statistics.median(theirs)
print("parse_import_file (150k words, 60 chapters)  median %7.3f s  goal < 1 s: %s" % (mo, "met" if mo < 1 else "NOT MET"))
print("pandoc -f docx -t json (same file)           median %7.3f s" % mt)
print("speed-up %.1fx  goal >= 3x: %s" % (mt / mo, "met" if mt / mo >= 3 else "NOT MET"))
PY
