#!/usr/bin/env bash
# Find & Replace renaming a character 500 times across 40 chapters of a
# 150,000-word book, against the 20 s goal (see replace_all.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/tests/e2e"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
if [ ! -d "$root/tools/yjs-oracle/node_modules" ]; then
  (cd "$root/tools/yjs-oracle" && npm ci --no-audit --no-fund --loglevel=error)
fi
exec node "$root/bench/replace_all.mjs"
