#!/usr/bin/env python3
"""Builds the read-only seed comparison library from its SQL source.

  build_seed_library.py SOURCE.sql OUT.db

The file is rebuilt from scratch each time so the installed copy matches the
source exactly.
"""
import os
import sqlite3
import sys

src, out = sys.argv[1], sys.argv[2]
os.makedirs(os.path.dirname(out), exist_ok=True)
tmp = out + ".tmp"
if os.path.exists(tmp):
    os.remove(tmp)
con = sqlite3.connect(tmp)
with open(src, encoding="utf-8") as f:
    con.executescript(f.read())
con.commit()
con.close()
os.replace(tmp, out)
