#!/usr/bin/env bash
# Key-to-frame latency while typing in a 10,000-word chapter, beside a plain
# editable element holding the same text (see editor_typing.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
exec node "$root/bench/editor/editor_typing.mjs"
