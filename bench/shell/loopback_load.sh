#!/usr/bin/env bash
# The loopback host under 50 keep-alive clients for 20 s: requests per second
# and the host's descriptor count and memory before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exec python3 "$root/tests/loopback/loopback_load.py" bench
