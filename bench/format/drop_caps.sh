#!/usr/bin/env bash
# Drop caps cost little: the compile of a generated 24,000-word book (8
# chapters of 3,000 words, the chapter documents written by the real yjs
# through tools/oracles/make-manuscript) with drop caps on (3 lines, the program's own
# drop cap) against the same book with them off. Widow fitting is off in both
# profiles, so each run is one compile.
#   (a) the first compile after the helper starts (a fresh quirewell-cli
#       typeset each run), on against off: goal within 1.3×
#   (b) compile_preview again in one session (the engine's caches warm), on
#       against off: goal within 1.3×
#   QWL_BUILD_DIR (default build, not rebuilt here); DROP_CAP_RUNS (default 7).
# The corpus is kept in $QWL_BUILD_DIR/bench-corpus/drop-caps/.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QWL_BUILD_DIR:-build}
runs=${DROP_CAP_RUNS:-7}
cli="$build/bin/quirewell-cli"
[ -x "$cli" ] || { echo "drop_caps.sh: $cli is not built" >&2; exit 1; }
corpus="$build/bench-corpus/drop-caps"
mkdir -p "$corpus"
project=$(realpath -m "$corpus/book.qwl")

if [ ! -f "$project" ] || [ bench/format/drop_caps.sh -nt "$project" ] || [ bench/common/make_book.py -nt "$project" ]; then
  rm -f "$project"
  python3 bench/common/make_book.py 24 8 "$corpus/book.txt"
  QWL_CLI="$cli" tools/oracles/make-manuscript "$corpus/book.txt" "$project"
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
        sys.exit(f"drop_caps.sh: {cmd} failed: {r.get('err')}")
    return r["ok"]
call("open_project", filepath=project)
call("seed_format_profiles")
base = next(x["id"] for x in call("get_format_profiles") if x["name"] == "6×9 Paperback")
off = call("duplicate_format_profile", sourceId=base, newName="Drop caps off")
call("update_profile_category", profileId=off, category="paragraph_json", json='{"fix_widows":false}')
on = call("duplicate_format_profile", sourceId=base, newName="Drop caps on")
call("update_profile_category", profileId=on, category="paragraph_json",
     json='{"fix_widows":false,"drop_cap_enabled":true,"drop_cap_lines":3}')
call("close_project")
p.stdin.close()
p.wait()
json.dump({"off": off, "on": on}, open(out, "w"))
PY
  rm -rf "$data"
fi
python3 bench/format/drop_caps_bench.py "$cli" "$project" "$corpus/profiles.json" "$runs"
