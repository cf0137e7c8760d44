#!/usr/bin/env bash
# Find & Replace renaming a character 500 times across 40 chapters of a
# 150,000-word book, against the 20 s goal (see replace_all.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
"$root/scripts/npm-ci" "$root/tools/oracles/yjs-oracle"
exec node "$root/bench/search/replace_all.mjs"
