#!/usr/bin/env bash
# buildEpubRequest for the 60-chapter, 150,000-word book in Chromium (see epub_request.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/tests/e2e"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node "$root/bench/epub_request.mjs"
