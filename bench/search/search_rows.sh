#!/usr/bin/env bash
# The Search tab drawing a text search reply of 5,000 rows against the 300 ms
# goal (see search_rows.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
exec node "$root/bench/search/search_rows.mjs"
