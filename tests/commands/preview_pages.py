#!/usr/bin/env python3
"""Asks the preview scheme for pages as the print preview does, through the
loopback host of `quirewell-cli serve`, for tests/commands/typeset.jsonl.

  preview_pages.py QUIREWELL_CLI DATA_DIR PROJECT.qwl PRINT_PROFILE EBOOK_PROFILE

Opens the project, asks for a page before any compile, compiles the print
profile and asks for pages of the document it left, then compiles the ebook
profile and asks again. Prints one line per request:
  PATH STATUS CONTENT-TYPE CACHE-CONTROL BODY
where BODY is the SVG's root element name for a page, else the body text;
and, after the print compile, "pages N" and comparisons of pages' bodies."""
import http.client
import json
import os
import re
import subprocess
import sys
import tempfile
import time

cli, data, project, print_profile, ebook_profile = sys.argv[1:6]
work = tempfile.mkdtemp(prefix="qwl-preview-")
token_file = os.path.join(work, "token")
out_file = os.path.join(work, "out")
with open(out_file, "w") as out:
    server = subprocess.Popen([cli, "--data-dir", data, "serve", "--port", "0", "--token-file", token_file],
                              stdout=out, stderr=subprocess.DEVNULL)
try:
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not (os.path.getsize(out_file) and os.path.exists(token_file)):
        time.sleep(0.05)
    url = open(out_file).readline().strip()
    port = int(re.search(r":(\d+)", url.split("//", 1)[1]).group(1))
    token = open(token_file).read().strip()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    headers = {"X-Qwl-Token": token}

    def call(cmd, **args):
        conn.request("POST", "/__ipc/" + cmd, body=json.dumps(args),
                     headers={**headers, "Content-Type": "application/json"})
        r = conn.getresponse()
        body = r.read().decode()
        if r.status != 200:
            sys.exit(f"{cmd} failed: {r.status} {body}")
        return json.loads(body)

    def page(path):
        conn.request("GET", "/__scheme/qwl" + path, headers=headers)
        r = conn.getresponse()
        body = r.read().decode("utf-8", "replace")
        if r.getheader("Content-Type", "") == "image/svg+xml":
            m = re.search(r"<(svg)\b", body)
            shown = "<" + (m.group(1) if m else "?") + ">"
        else:
            shown = body
        print(path, r.status, r.getheader("Content-Type", "-"), r.getheader("Cache-Control", "-"), shown)
        return body

    call("open_project", filepath=project)
    page("/preview/page/0.svg")
    pages = call("compile_preview", profileId=int(print_profile))["page_count"]
    print("pages", pages)
    # Each rendering numbers its drawing surface afresh; nothing else may differ.
    def same(a, b):
        return re.sub(r'id="surface\d+"', "", a) == re.sub(r'id="surface\d+"', "", b)

    first = page("/preview/page/0.svg")
    second = page("/preview/page/+1.svg?v=12")
    print("first and second pages differ", not same(first, second))
    print("the same page without sign and query", same(page("/preview/page/1.svg"), second))
    page("/preview/page/005.svg")
    page(f"/preview/page/{pages}.svg")
    for bad in ("/preview/page/3.SVG", "/preview/page/-1.svg", "/preview/page/99999999999999999999.svg"):
        page(bad)
    call("compile_preview", profileId=int(ebook_profile))
    page("/preview/page/0.svg")
    call("close_project")
finally:
    server.terminate()
    server.wait(timeout=30)
