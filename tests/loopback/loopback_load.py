#!/usr/bin/env python3
"""Load on the loopback host (`quirewell-cli serve`), 127.0.0.1 only.

Many clients at once, each on a keep-alive HTTP/1.1 client, ask for a
command, a page asset and a refused call in turn; now and then one leaves a
request half-sent or connects and goes away. Afterwards the host must hold no
more descriptors than before (within 20), its memory must not have grown by
20 MB, and it must still answer a request promptly.

    loopback_load.py check   the test: prints "N passed, M failed"
    loopback_load.py bench   prints requests per second and descriptor counts

Environment: QWL_BUILD_DIR (default build/), CI=true shortens the run,
QWL_LOAD_CLIENTS / QWL_LOAD_SECONDS override the load.
"""
import http.client
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("QWL_BUILD_DIR", os.path.join(ROOT, "build"))
CLI = os.path.join(BUILD, "bin", "quirewell-cli")

CI = os.environ.get("CI") == "true"
CLIENTS = int(os.environ.get("QWL_LOAD_CLIENTS", "50"))
SECONDS = float(os.environ.get("QWL_LOAD_SECONDS", "8" if CI else "20"))


class Host:
    """One `quirewell-cli serve` on a temporary data folder."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="qwl-load-")
        token_file = os.path.join(self.dir, "token")
        self.proc = subprocess.Popen(
            [CLI, "--data-dir", os.path.join(self.dir, "data"), "serve", "--port", "0", "--token-file", token_file],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("http://127.0.0.1:"):
            self.stop()
            raise RuntimeError("quirewell-cli serve did not announce its address: %r" % line)
        self.port = int(line.rsplit(":", 1)[1].strip("/"))
        with open(token_file) as f:
            self.token = f.read().strip()

    def descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.proc.pid))

    def rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def client(host, until, counts, lock):
    """Requests on one keep-alive client until the time is up."""
    ok = bad = errors = 0
    conn = http.client.HTTPConnection("127.0.0.1", host.port, timeout=10)
    call = {"X-Qwl-Token": host.token, "Content-Type": "application/json", "Connection": "keep-alive"}
    page = {"Cookie": "qwl_token=" + host.token, "Connection": "keep-alive"}
    i = 0
    while time.monotonic() < until:
        i += 1
        try:
            kind = i % 4
            if kind == 0:
                conn.request("POST", "/__ipc/ensure_app_data_dir", body="{}", headers=call)
                want = 200
            elif kind == 1:
                conn.request("GET", "/robots.txt", headers=page)
                want = 200
            elif kind == 2:
                conn.request("POST", "/__ipc/ensure_app_data_dir", body="{}", headers={"Connection": "keep-alive"})
                want = 403
            else:
                conn.request("POST", "/__ipc/count_words", body='{"text":"one two three"}', headers=call)
                want = 200
            r = conn.getresponse()
            r.read()
            if r.status == want:
                ok += 1
            else:
                bad += 1
            if r.getheader("Connection", "").lower() == "close":
                conn.close()
        except (OSError, http.client.HTTPException):
            errors += 1
            conn.close()
        if i % 25 == 0:
            # A client that gives up half-way, and one that never says a word.
            try:
                with socket.create_connection(("127.0.0.1", host.port), timeout=5) as s:
                    s.sendall(b"POST /__ipc/ensure_app_data_dir HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le")
                with socket.create_connection(("127.0.0.1", host.port), timeout=5):
                    pass
            except OSError:
                errors += 1
    conn.close()
    with lock:
        counts["ok"] += ok
        counts["bad"] += bad
        counts["errors"] += errors


def one_request_ms(host):
    start = time.perf_counter()
    conn = http.client.HTTPConnection("127.0.0.1", host.port, timeout=5)
    conn.request("POST", "/__ipc/ensure_app_data_dir", body="{}", headers={"X-Qwl-Token": host.token})
    r = conn.getresponse()
    r.read()
    conn.close()
    return r.status, (time.perf_counter() - start) * 1000


def run_load(host, clients, seconds):
    counts = {"ok": 0, "bad": 0, "errors": 0}
    lock = threading.Lock()
    until = time.monotonic() + seconds
    threads = [threading.Thread(target=client, args=(host, until, counts, lock)) for _ in range(clients)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    counts["seconds"] = time.monotonic() - start
    return counts


def settled_descriptors(host, limit, wait_s=5.0):
    """The descriptor count once the host has let go of the last connections."""
    end = time.monotonic() + wait_s
    n = host.descriptors()
    while n > limit and time.monotonic() < end:
        time.sleep(0.1)
        n = host.descriptors()
    return n


def main(mode):
    host = Host()
    passed = failed = 0

    def check(name, ok, detail=""):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print("FAIL %s%s" % (name, ": " + detail if detail else ""))

    try:
        # Warm up, so what the first requests allocate once is not counted as growth.
        run_load(host, 4, 1.0)
        fds_before = settled_descriptors(host, 0, 0.5)
        rss_before = host.rss_kib()
        counts = run_load(host, CLIENTS, SECONDS)
        fds_after = settled_descriptors(host, fds_before + 20)
        rss_after = host.rss_kib()
        total = counts["ok"] + counts["bad"]
        if mode == "bench":
            print("loopback load: %d clients for %.1f s: %d requests, %.0f requests/s; descriptors %d before, %d after; "
                  "RSS %.1f MB before, %.1f MB after"
                  % (CLIENTS, counts["seconds"], total, total / counts["seconds"], fds_before, fds_after,
                     rss_before / 1024, rss_after / 1024))
            return 0
        print("%d clients for %.1f s: %d answers (%d unexpected), %d client errors; descriptors %d -> %d; "
              "RSS %d -> %d KiB" % (CLIENTS, counts["seconds"], total, counts["bad"], counts["errors"], fds_before,
                                    fds_after, rss_before, rss_after))
        check("the host was under load (at least 20 answers a client)", total >= CLIENTS * 20, str(total))
        check("every answer was the expected one", counts["bad"] == 0, str(counts["bad"]))
        check("no client lost its connection", counts["errors"] == 0, str(counts["errors"]))
        check("descriptors afterwards within 20 of before", fds_after <= fds_before + 20,
              "%d before, %d after" % (fds_before, fds_after))
        check("memory grew by less than 20 MB", rss_after - rss_before < 20 * 1024,
              "%d KiB before, %d KiB after" % (rss_before, rss_after))
        status, ms = one_request_ms(host)
        check("a request afterwards is answered", status == 200, str(status))
        check("and within 100 ms", ms < 100, "%.1f ms" % ms)
        check("the host is still running", host.proc.poll() is None)
    finally:
        host.stop()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    mode = sys.argv[1] if len(sys.argv) > 1 else "check"
    if mode not in ("check", "bench"):
        print(__doc__)
        sys.exit(2)
    sys.exit(main(mode))
