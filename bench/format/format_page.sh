#!/usr/bin/env bash
# Opening the format page on a long book, in headless Chromium against
# `quirewell-cli serve` (see format_page.mjs): time from navigation to the
# first typeset page image shown. Goal: under 2.5 s.
# The book is the typesetting benchmark's corpus (35 chapters, 105,000 words,
# about 290 pages at 6×9), made by bench/format/typeset.sh when missing.
#   QWL_BUILD_DIR (default build, not rebuilt here); FORMAT_PAGE_RUNS (default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QWL_BUILD_DIR:-$root/build}
book="$build/bench-corpus/typeset/book.qwl"
if [ ! -f "$book" ]; then
  (cd "$root" && QWL_BUILD_DIR="$build" TYPESET_RUNS=1 bench/format/typeset.sh >/dev/null)
fi
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
QWL_BUILD_DIR="$build" QWL_BOOK="$book" exec node "$root/bench/format/format_page.mjs"
