#!/usr/bin/env bash
# Dialogue Detection on a 10,000-word chapter: from the end of the wait after
# a key to the marks in the editor (see dialogue_marks.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
exec node "$root/bench/editor/dialogue_marks.mjs"
