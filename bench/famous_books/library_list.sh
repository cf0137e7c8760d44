#!/usr/bin/env bash
# list_library_books over the seed works and 50 novel-sized user works (see
# library_list.mjs). Goal: median under 20 ms. QWL_BUILD_DIR (default build);
# the corpus novel comes from tools/gen/extract-corpus and tools/oracles/make-manuscript
# and is kept in $QWL_BUILD_DIR/analysis-corpus/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QWL_BUILD_DIR:-$root/build}
corpus="$build/analysis-corpus"
cd "$root"
if [ ! -f "$corpus/emma.txt" ]; then tools/gen/extract-corpus "$corpus"; fi
if [ ! -f "$corpus/emma.qwl" ]; then
  QWL_CLI="$build/bin/quirewell-cli" tools/oracles/make-manuscript "$corpus/emma.txt" "$corpus/emma.qwl"
fi
QWL_BUILD_DIR="$build" exec node "$root/bench/famous_books/library_list.mjs" "$corpus/emma.qwl"
