#!/usr/bin/env bash
# A full analyse run (seven analyses and the save) of the corpus novel "Emma"
# through the analyse window in headless Chromium (see analyse_window.mjs).
# Goal: under 2 s. QWL_BUILD_DIR (default build); the novel comes from
# tools/gen/extract-corpus and tools/oracles/make-manuscript and is kept in
# $QWL_BUILD_DIR/analysis-corpus/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QWL_BUILD_DIR:-$root/build}
corpus="$build/analysis-corpus"
cd "$root"
if [ ! -f "$corpus/emma.txt" ]; then tools/gen/extract-corpus "$corpus"; fi
if [ ! -f "$corpus/emma.qwl" ]; then
  QWL_CLI="$build/bin/quirewell-cli" tools/oracles/make-manuscript "$corpus/emma.txt" "$corpus/emma.qwl"
fi
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
QWL_BUILD_DIR="$build" exec node "$root/bench/analysis/analyse_window.mjs" "$corpus/emma.qwl"
