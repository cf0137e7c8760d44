#!/usr/bin/env bash
# The typesetting compile on a generated book: 35 chapters, 105,000 words
# (about 290 pages at the default 6×9 settings), the chapter documents written
# by the real yjs through tools/oracles/make-manuscript, typeset with the default
# "6×9 Paperback" profile and with a copy of it whose widow fitting is off.
#   (a) compile_preview without widow fitting, first compile after the helper
#       starts (a fresh quirewell-cli typeset each run): median under 1.5 s
#   (b) one widow-fitting pass (markup, compile, read-back): under 0.3 s
#   (c) the PDF step (export_format_pdf after a compile_preview): under 0.3 s
# Each beside the engine alone in Node on the markup the back end dumps.
#   QWL_BUILD_DIR (default build, not rebuilt here); TYPESET_RUNS (default 5).
# The corpus is kept in $QWL_BUILD_DIR/bench-corpus/typeset/.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QWL_BUILD_DIR:-build}
runs=${TYPESET_RUNS:-5}
cli="$build/bin/quirewell-cli"
[ -x "$cli" ] || { echo "typeset.sh: $cli is not built" >&2; exit 1; }
corpus="$build/bench-corpus/typeset"
mkdir -p "$corpus"
project=$(realpath -m "$corpus/book.qwl")

# The manuscript: deterministic, 35 chapters of 3,000 words in paragraphs of
# 30 to 140 words.
if [ ! -f "$project" ] || [ bench/format/typeset.sh -nt "$project" ] || [ bench/common/make_book.py -nt "$project" ]; then
  python3 bench/common/make_book.py 35 35 "$corpus/book.txt"
  QWL_CLI="$cli" tools/oracles/make-manuscript "$corpus/book.txt" "$project"
  # The default profiles, and a copy of "6×9 Paperback" without widow fitting.
  data=$(mktemp -d)
  python3 - "$cli" "$data" "$project" "$corpus/profiles.json" <<'PY'
import json, subprocess, sys
cli, data, project, out = sys.argv[1:]
p = subprocess.Popen([cli, "--data-dir", data, "run", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
def call(cmd, **args):
    p.stdin.write(json.dumps({"cmd": cmd, "args": args}) + "\n")
    p.stdin.flush()
    r = json.loads(p.stdout.readline())
    if "ok" not in r:
        sys.exit(f"typeset.sh: {cmd} failed: {r.get('err')}")
    return r["ok"]
call("open_project", filepath=project)
call("seed_format_profiles")
fit = next(x["id"] for x in call("get_format_profiles") if x["name"] == "6×9 Paperback")
nofit = call("duplicate_format_profile", sourceId=fit, newName="6×9 Paperback, no widow fitting")
call("update_profile_category", profileId=nofit, category="paragraph_json", json='{"fix_widows":false}')
call("close_project")
p.stdin.close()
p.wait()
json.dump({"fit": fit, "nofit": nofit}, open(out, "w"))
PY
  rm -rf "$data"
fi
python3 bench/format/typeset_bench.py "$cli" "$project" "$corpus/profiles.json" "$runs"
