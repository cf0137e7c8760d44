"""The kinds of the values commands answer, read from the command table's
result column and from the records file beside it (command_records.json).

A kind is written as the table writes results:
  int64, uint64, integer, double, bool, string, bytes, null, raw bytes
  json                    any JSON value (what a page or a server sent, passed on)
  `Name` or Name          a record of the records file
  list of K               an array of K ("list of strings" is list of string)
  map of K                an object with any keys whose values are K
  K or null               K, or null when there is no such item or value
  K1 or K2                either kind (checked after "or null" is taken off)
  [K1, K2, ...]: words    an array of exactly those kinds; the words after the
                          colon only say what each element holds
  "a" | "b"               one of these strings

The generator turns kinds into TypeScript types; the command-script runner
checks every successful reply against its command's kind, so the declared
shapes cannot drift from what the bodies answer.
"""
import json
import os

PRIMITIVES = {"int64", "uint64", "integer", "double", "bool", "string", "bytes", "null", "raw bytes", "json"}
PLURALS = {"strings": "string"}


def split_top(text, sep):
    """Splits at separators that are not inside brackets."""
    out, depth, start = [], 0, 0
    i = 0
    while i < len(text):
        ch = text[i]
        if ch == "[":
            depth += 1
        elif ch == "]":
            depth -= 1
        elif depth == 0 and text.startswith(sep, i):
            out.append(text[start:i])
            start = i + len(sep)
            i = start
            continue
        i += 1
    out.append(text[start:])
    return [p.strip() for p in out]


def parse(text):
    """Parses a kind into a tree: ("prim", name) | ("record", name) |
    ("list", k) | ("map", k) | ("nullable", k) | ("tuple", [k...]) | ("union", [str...]) |
    ("either", [k...])."""
    t = text.strip()
    if t.endswith(" or null"):
        return ("nullable", parse(t[: -len(" or null")]))
    alternatives = split_top(t, " or ")
    if len(alternatives) > 1:
        return ("either", [parse(a) for a in alternatives])
    if t.startswith("list of "):
        rest = t[len("list of "):]
        return ("list", parse(PLURALS.get(rest, rest)))
    if t.startswith("map of "):
        return ("map", parse(t[len("map of "):]))
    if t.startswith("["):
        close = t.index("]")
        depth = 0
        for i, ch in enumerate(t):
            depth += ch == "["
            depth -= ch == "]"
            if depth == 0:
                close = i
                break
        return ("tuple", [parse(p) for p in split_top(t[1:close], ",")])
    if t.startswith('"'):
        return ("union", [json.loads(p) for p in split_top(t, "|")])
    if t in PRIMITIVES:
        return ("prim", t)
    name = t.strip("`")
    assert name.isidentifier(), "unreadable kind: %r" % text
    return ("record", name)


def load_records(path):
    with open(path, encoding="utf-8") as f:
        raw = json.load(f)
    return {name: {field: parse(kind) for field, kind in fields.items()} for name, fields in raw.items()}


def records_path_beside(table_path):
    return os.path.join(os.path.dirname(os.path.abspath(table_path)), "command_records.json")


def record_names(kind, out):
    tag, v = kind
    if tag == "record":
        out.add(v)
    elif tag in ("list", "map", "nullable"):
        record_names(v, out)
    elif tag in ("tuple", "either"):
        for k in v:
            record_names(k, out)
    return out


def check_closed(records, kinds):
    """Every record named anywhere is declared."""
    seen = set()
    for k in kinds:
        record_names(k, seen)
    for fields in records.values():
        for k in fields.values():
            record_names(k, seen)
    missing = seen - set(records)
    assert not missing, "records used but not declared: %s" % sorted(missing)


# ---- TypeScript ---------------------------------------------------------------

TS_PRIM = {
    "int64": "number", "uint64": "number", "integer": "number", "double": "number", "bool": "boolean",
    "string": "string", "bytes": "number[]", "null": "null", "raw bytes": "Uint8Array", "json": "JsonValue",
}


def ts_type(kind):
    tag, v = kind
    if tag == "prim":
        return TS_PRIM[v]
    if tag == "record":
        return v
    if tag == "list":
        inner = ts_type(v)
        return ("(%s)[]" % inner) if " " in inner else inner + "[]"
    if tag == "map":
        return "Record<string, %s>" % ts_type(v)
    if tag == "nullable":
        return "%s | null" % ts_type(v)
    if tag == "tuple":
        return "[%s]" % ", ".join(ts_type(k) for k in v)
    if tag == "union":
        return " | ".join("'%s'" % s for s in v)
    if tag == "either":
        return " | ".join(ts_type(k) for k in v)
    raise AssertionError(kind)


# ---- checking a reply -----------------------------------------------------------------


def is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def mismatch(value, kind, records, where="reply"):
    """None when the value has the kind, else a sentence saying where it differs."""
    tag, v = kind
    if tag == "nullable":
        return None if value is None else mismatch(value, v, records, where)
    if tag == "prim":
        ok = {
            "int64": lambda x: is_int(x) and -2**63 <= x < 2**63,
            "integer": is_int,
            "uint64": lambda x: is_int(x) and 0 <= x < 2**64,
            "double": lambda x: is_int(x) or isinstance(x, float),
            "bool": lambda x: isinstance(x, bool),
            "string": lambda x: isinstance(x, str),
            "bytes": lambda x: isinstance(x, list) and all(is_int(b) and 0 <= b <= 255 for b in x),
            "null": lambda x: x is None,
            "raw bytes": lambda x: True,
            "json": lambda x: True,
        }[v](value)
        return None if ok else "%s: expected %s, got %s" % (where, v, json.dumps(value)[:80])
    if tag == "either":
        if any(mismatch(value, k, records, where) is None for k in v):
            return None
        return "%s: expected %s, got %s" % (where, " or ".join(ts_type(k) for k in v), json.dumps(value)[:80])
    if tag == "union":
        return None if value in v else "%s: expected one of %s, got %s" % (where, v, json.dumps(value)[:80])
    if tag in ("list", "tuple"):
        if not isinstance(value, list):
            return "%s: expected an array, got %s" % (where, json.dumps(value)[:80])
        if tag == "tuple" and len(value) != len(v):
            return "%s: expected %d elements, got %d" % (where, len(v), len(value))
        for i, x in enumerate(value):
            m = mismatch(x, v if tag == "list" else v[i], records, "%s[%d]" % (where, i))
            if m:
                return m
        return None
    if tag == "map":
        if not isinstance(value, dict):
            return "%s: expected an object, got %s" % (where, json.dumps(value)[:80])
        for k, x in value.items():
            m = mismatch(x, v, records, "%s.%s" % (where, k))
            if m:
                return m
        return None
    if tag == "record":
        fields = records[v]
        if not isinstance(value, dict):
            return "%s: expected a %s record, got %s" % (where, v, json.dumps(value)[:80])
        # Exactly the declared fields; their order is the body's (some write
        # theirs sorted), which no reader relies on.
        if set(value) != set(fields):
            return "%s: %s fields %s, declared %s" % (where, v, sorted(value), sorted(fields))
        for k, fk in fields.items():
            m = mismatch(value[k], fk, records, "%s.%s" % (where, k))
            if m:
                return m
        return None
    raise AssertionError(kind)
