#!/usr/bin/env bash
# Word Frequency and Weak Words drawing their lists on a 150,000-word book
# against the 150 ms goal (see result_lists.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
"$root/scripts/npm-ci" "$root/tools/oracles/yjs-oracle"
exec node "$root/bench/analysis/result_lists.mjs"
