#!/usr/bin/env bash
# Round trip of a small command through the loopback host: POST
# /__ipc/ensure_app_data_dir over one kept-alive connection, as a page's
# client makes it. Prints the median and the 90th percentile; goal: median
# under 1 ms.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${QWL_BUILD_DIR:-$root/build}"
work=$(mktemp -d)
"$build/bin/quirewell-cli" --data-dir "$work/data" serve --port 0 --token-file "$work/token" > "$work/out" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/out" ] && break; sleep 0.05; done
url=$(head -n 1 "$work/out")
python3 - "$url" "$(cat "$work/token")" <<'PY'
import http.client, statistics, sys, time, urllib.parse
url, token = sys.argv[1], sys.argv[2]
u = urllib.parse.urlparse(url)
conn = http.client.HTTPConnection(u.hostname, u.port)
headers = {"X-Qwl-Token": token, "Content-Type": "application/json"}
def call():
    conn.request("POST", "/__ipc/ensure_app_data_dir", body="{}", headers=headers)
    r = conn.getresponse()
    body = r.read()
    assert r.status == 200, (r.status, body)
for _ in range(200):
    call()
times = []
for _ in range(3000):
    t = time.perf_counter()
    call()
    times.append((time.perf_counter() - t) * 1000)
times.sort()
print("loopback round trip (ensure_app_data_dir), %d calls: median %.3f ms, p90 %.3f ms, min %.3f ms"
      % (len(times), statistics.median(times), times[int(len(times) * 0.9)], times[0]))
PY
