#!/usr/bin/env bash
# One search input on the palettes page: 96 groups and 50 matching words (see palette_search.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
exec node "$root/bench/palettes/palette_search.mjs"
