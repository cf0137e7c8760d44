#!/usr/bin/env bash
# Mention marks on a 10,000-word chapter with 300 entities: how long applying
# a scan reply takes against the 60 ms goal (see mention_marks.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
exec node "$root/bench/editor/mention_marks.mjs"
