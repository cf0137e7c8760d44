#!/usr/bin/env bash
# One search input on the palettes page: 96 groups and 50 matching words (see palette_search.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/tests/e2e"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node "$root/bench/palette_search.mjs"
