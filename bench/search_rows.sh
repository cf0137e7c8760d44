#!/usr/bin/env bash
# The Search tab drawing a text search reply of 5,000 rows against the 300 ms
# goal (see search_rows.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/tests/e2e"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node "$root/bench/search_rows.mjs"
