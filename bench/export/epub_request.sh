#!/usr/bin/env bash
# buildEpubRequest for the 60-chapter, 150,000-word book in Chromium (see epub_request.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
exec node "$root/bench/export/epub_request.mjs"
