#!/usr/bin/env bash
# The Export EPUB flow of the format page and the export menu's Word
# document, through the real pages in headless Chromium (see
# export_flows.mjs), on a book of 60 chapters and 150,000 words. Goals: each
# under 2 s up to the save dialog (median).
#   QWL_BUILD_DIR (default build, not rebuilt here); QWL_BENCH_RUNS (default 5).
# The book is made once by tools/oracles/make-manuscript into $QWL_BUILD_DIR/bench-corpus/export/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QWL_BUILD_DIR:-$root/build}
corpus="$build/bench-corpus/export"
if [ ! -f "$corpus/book.qwl" ]; then
  mkdir -p "$corpus"
  # Plain prose in paragraphs of 60 to 120 words, the same words every time.
  python3 - "$corpus/book.txt" <<'PY'
import random, sys
vocab = ('the of and to a in was he that it his her you as had with for she not at but be my on have him is said '
         'me which by so this all from they no were if would or when what there been one could very an who them do '
         'we now more out up about into its than some time only down over before any little made our like other '
         'then upon see man harbour tide boats wall light rope').split()
rng = random.Random(11)
with open(sys.argv[1], 'w') as f:
    for c in range(60):
        f.write(f'# Chapter {c + 1}\n\n')
        words = 0
        while words < 2500:
            n = 60 + rng.randrange(60)
            para = ' '.join(rng.choice(vocab) + ('.' if rng.randrange(12) == 0 else '') for _ in range(n))
            f.write(para[0].upper() + para[1:] + '.\n\n')
            words += n
PY
  (cd "$root" && QWL_CLI="$build/bin/quirewell-cli" tools/oracles/make-manuscript "$corpus/book.txt" "$corpus/book.qwl")
fi
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
QWL_BUILD_DIR="$build" exec node "$root/bench/export/export_flows.mjs" "$corpus/book.qwl"
