#!/usr/bin/env bash
# The family-tree line layout over 200 cards and 300 lines (see family_layout.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exec node "$root/bench/story-bible/family_layout.mjs"
