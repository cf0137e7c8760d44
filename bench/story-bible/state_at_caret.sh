#!/usr/bin/env bash
# The state of an entity at the caret in a large chapter (see state_at_caret.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exec node "$root/bench/story-bible/state_at_caret.mjs"
