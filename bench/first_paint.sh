#!/usr/bin/env bash
# Cold load of "/" to first paint in headless Chromium (see first_paint.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/tests/e2e"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node "$root/bench/first_paint.mjs"
