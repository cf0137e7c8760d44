#!/usr/bin/env bash
# Word Frequency and Weak Words drawing their lists on a 150,000-word book
# against the 150 ms goal (see result_lists.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/tests/e2e"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
if [ ! -d "$root/tools/yjs-oracle/node_modules" ]; then
  (cd "$root/tools/yjs-oracle" && npm ci --no-audit --no-fund --loglevel=error)
fi
exec node "$root/bench/result_lists.mjs"
