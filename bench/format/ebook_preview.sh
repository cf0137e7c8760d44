#!/usr/bin/env bash
# The format page's previews on a book of about 350 pages at 6×9 (44
# chapters, 132,000 words), through the real page in headless Chromium (see
# ebook_preview.mjs). Goals (medians): the "Ebook" profile shows its first
# page within 3 s of opening the page; a settings change of the print
# profile shows the changed pages in view within 2 s after its debounce.
#   QWL_BUILD_DIR (default build, not rebuilt here); QWL_BENCH_RUNS (default 5).
# The book is made once by tools/oracles/make-manuscript into $QWL_BUILD_DIR/bench-corpus/ebook-preview/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QWL_BUILD_DIR:-$root/build}
corpus="$build/bench-corpus/ebook-preview"
if [ ! -f "$corpus/book.qwl" ] || [ "$root/bench/format/ebook_preview.sh" -nt "$corpus/book.qwl" ] || [ "$root/bench/common/make_book.py" -nt "$corpus/book.qwl" ]; then
  mkdir -p "$corpus"
  # Chapters of 3,000 words in paragraphs of 30 to 140 words, the same words every time.
  python3 "$root/bench/common/make_book.py" 42 44 "$corpus/book.txt"
  (cd "$root" && QWL_CLI="$build/bin/quirewell-cli" tools/oracles/make-manuscript "$corpus/book.txt" "$corpus/book.qwl")
fi
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
QWL_BUILD_DIR="$build" exec node "$root/bench/format/ebook_preview.mjs" "$corpus/book.qwl"
