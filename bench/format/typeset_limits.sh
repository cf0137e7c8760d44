#!/usr/bin/env bash
# The bounds of typesetting, on inputs that once held the project lock for
# minutes: a profile font size of 10^9 pt, a chapter of 2,000,000 words in one
# paragraph, and one of 40,000 words in one paragraph under a short deadline.
# States the deadline and the memory cap in force, and for each case how long
# the command took and the peak memory of the program with its engine helper.
#   (a) refusing fontSizePt 1e9 through update_format_profile: < 50 ms, < 100 MB
#   (b) typesetting a stored font size of 1e9 (an older file): clamped to 72 pt,
#       answered like any book (< 10 s)
#   (c) the 2,000,000-word paragraph: refused before the engine, < 2 s
#   (d) the 40,000-word paragraph with QWL_TYPESET_DEADLINE_MS=1000: stopped
#       with the plain text within the deadline and 2 s
#   QWL_BUILD_DIR (default build, not rebuilt here).
# The corpus is kept in $QWL_BUILD_DIR/bench-corpus/typeset-limits/.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QWL_BUILD_DIR:-build}
cli="$build/bin/quirewell-cli"
[ -x "$cli" ] || { echo "typeset_limits.sh: $cli is not built" >&2; exit 1; }
corpus="$build/bench-corpus/typeset-limits"
mkdir -p "$corpus"
project=$(realpath -m "$corpus/limits.qwl")

# Three chapters: an ordinary one, one of 40,000 words in a single paragraph,
# one of 2,000,000 words in a single paragraph.
if [ ! -f "$project" ] || [ bench/format/typeset_limits.sh -nt "$project" ]; then
  python3 - "$corpus/limits.txt" <<'PY'
import sys
words = "the harbour lights came on one by one while the tide turned against the wall".split()
def para(n):
    return " ".join(words[i % len(words)] for i in range(n))
with open(sys.argv[1], "w") as f:
    f.write("# Ordinary\n\n" + "\n\n".join(para(120) for _ in range(20)) + "\n\n")
    f.write("# Long Paragraph\n\n" + para(40_000) + "\n\n")
    f.write("# The Wall\n\n" + para(2_000_000) + "\n")
PY
  QWL_CLI="$cli" tools/oracles/make-manuscript "$corpus/limits.txt" "$project"
fi
python3 bench/format/typeset_limits.py "$cli" "$project"
