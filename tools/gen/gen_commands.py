#!/usr/bin/env python3
"""Generates the command dispatch from src/lib/command_table.json.

  gen_commands.py cpp   TABLE OUT_DIR   -> commands_gen.h, commands_gen.cpp
  gen_commands.py shell TABLE OUT_DIR   -> module_commands_gen.h, module_commands_gen.cpp
  gen_commands.py ts    TABLE OUT_FILE  -> the front end's generated command list

The table is the single description of every command a page can call: name,
module, argument keys in order with their kinds, injected states and result.
Two kinds of rows share it:
  - the application's commands, served by a body in src/lib/commands/<module>.cpp
    through the dispatcher (lib/dispatch.h), which decodes every argument
    before the body runs;
  - the shell's module commands, named "plugin:<module>|<command>", served by
    the shell bridge (shell/modules/bridge.h). Their handlers read their
    arguments themselves, in the order their checks need, through a reader
    generated per command whose typed readers are the only way to the
    arguments the row declares. A row whose reply comes later (a dialog, a
    download) has "reply": "later" and its handler answers through `done`.
"""
import json
import os
import sys
from collections import defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import command_types  # noqa: E402

CPP_KIND = {
    "int64": "std::int64_t",
    "uint64": "std::uint64_t",
    "double": "double",
    "bool": "bool",
    "string": "std::string",
    "bytes": "Bytes",
    "list_int64": "std::vector<std::int64_t>",
    "list_string": "std::vector<std::string>",
    "json": "JsonIn",
    "time_section_entries": "std::vector<TimeSectionEntry>",
    "epub_request": "EpubRequestArg",
    # the shell's module commands only
    "dialog_filters": "std::vector<FileFilter>",
    "dialog_buttons": "DialogButtons",
}
MODULE_ONLY_KINDS = {"dialog_filters", "dialog_buttons"}

INJECT = {
    # table name: (C++ type, key used in error texts)
    "AppState": ("db::AppState", "state"),
    "PaletteState": ("palettes::PaletteState", "state"),
    "LibraryState": ("famous_books::LibraryState", "state"),
    "FormatState": ("format::FormatState", "formatState"),
    "SpellState": ("spellcheck::SpellState", "spell"),
    "SynonymState": ("synonyms::SynonymState", "synState"),
    "App": ("App", "app"),
}

KNOWN_KINDS = set(CPP_KIND)

# Every key a row may carry; a key nothing reads is refused rather than kept.
ROW_KEYS = {"name", "module", "inject", "args", "result", "reply", "ts"}
MODULE_ROW_KEYS = {"name", "module", "args", "result", "reply"}

MODULE_PREFIX = "plugin:"


def is_module_row(c):
    return c["name"].startswith(MODULE_PREFIX)


def load(path):
    with open(path, encoding="utf-8") as f:
        table = json.load(f)
    bodies = os.path.join(os.path.dirname(os.path.abspath(path)), "commands")
    names = set()
    for c in table:
        assert c["name"] not in names, "duplicate command " + c["name"]
        names.add(c["name"])
        assert isinstance(c.get("module"), str) and c["module"].isidentifier(), (c["name"], c.get("module"))
        for key, kind in c["args"]:
            assert kind.rstrip("?") in KNOWN_KINDS, (c["name"], kind)
            assert "_" not in key, (c["name"], key)
        if is_module_row(c):
            # "plugin:<module>|<command>": the module word is the name's own.
            assert set(c) <= MODULE_ROW_KEYS, (c["name"], sorted(set(c) - MODULE_ROW_KEYS))
            assert c["name"] == "%s%s|%s" % (MODULE_PREFIX, c["module"], module_command(c)), c["name"]
            assert module_command(c).isidentifier(), c["name"]
            assert c.get("reply", "later") == "later", (c["name"], c.get("reply"))
        else:
            assert set(c) <= ROW_KEYS and "inject" in c, (c["name"], sorted(set(c) - ROW_KEYS))
            # The module of an application command is the file of its body.
            assert os.path.isfile(os.path.join(bodies, c["module"] + ".cpp")), (c["name"], c["module"])
            for key, kind in c["args"]:
                assert kind.rstrip("?") not in MODULE_ONLY_KINDS, (c["name"], kind)
            for inj in c["inject"]:
                assert inj in INJECT, (c["name"], inj)
            assert c.get("reply", "written") == "written", (c["name"], c.get("reply"))
            assert not (writes_text(c) and is_raw(c)), c["name"]
            check_ts_options(c)
        c["kind"] = command_types.parse(c["result"])
    records = command_types.load_records(command_types.records_path_beside(path))
    command_types.check_closed(records, [c["kind"] for c in table])
    return table, records


def app_rows(table):
    return [c for c in table if not is_module_row(c)]


def module_rows(table):
    return [c for c in table if is_module_row(c)]


def module_command(c):
    return c["name"][len(MODULE_PREFIX):].partition("|")[2]


def cpp_type(kind):
    base = CPP_KIND[kind.rstrip("?")]
    return "std::optional<%s>" % base if kind.endswith("?") else base


def is_raw(c):
    return c["result"] == "raw bytes"


def writes_text(c):
    # The body writes its reply's JSON text itself, for large lists where
    # building a value tree first would cost more than the query.
    return c.get("reply") == "written"


def body_decl(c):
    params = ["%s& %s" % (INJECT[i][0], "s%d" % n) for n, i in enumerate(c["inject"])]
    params += ["%s %s" % (cpp_type(kind), key) for key, kind in c["args"]]
    ret = "Result<Bytes>" if is_raw(c) else "Result<JsonText>" if writes_text(c) else "Result<Json>"
    return "%s %s(%s)" % (ret, c["name"], ", ".join(params))


def name_switch(rows, matched):
    """A switch on the length of `name`, then exact comparisons: `matched(row)`
    gives the lines that serve a row whose name is equal."""
    by_len = defaultdict(list)
    for c in rows:
        by_len[len(c["name"])].append(c)
    out = ["    switch (name.size()) {"]
    for ln in sorted(by_len):
        out.append("        case %d:" % ln)
        for c in by_len[ln]:
            out.extend(matched(c))
        out.append("            break;")
    out += ["        default: break;", "    }"]
    return out


def names_list(function, rows):
    out = ["const std::vector<std::string_view>& %s() {" % function,
           "    static const std::vector<std::string_view> names = {"]
    out += ['        "%s",' % c["name"] for c in rows]
    out.append("    };\n    return names;\n}\n")
    return out


def gen_cpp(table, out_dir):
    table = app_rows(table)
    h = []
    h.append("// Generated by tools/gen/gen_commands.py from src/lib/command_table.json. Do not edit.")
    h.append("#pragma once")
    h.append("#include <cstdint>\n#include <optional>\n#include <string>\n#include <vector>\n")
    h.append('#include "lib/app.h"\n#include "lib/args.h"\n#include "util/json.h"\n#include "util/result.h"')
    h.append("namespace qwl::db { struct AppState; }")
    h.append("namespace qwl::palettes { struct PaletteState; }")
    h.append("namespace qwl::famous_books { struct LibraryState; }")
    h.append("namespace qwl::format { struct FormatState; }")
    h.append("namespace qwl::spellcheck { struct SpellState; }")
    h.append("namespace qwl::synonyms { struct SynonymState; }\n")
    h.append("namespace qwl::cmd {")
    h.append("// Bodies of the commands, one per command, in src/lib/commands/<module>.cpp.")
    by_module = defaultdict(list)
    for c in table:
        by_module[c["module"]].append(c)
    for module in sorted(by_module):
        h.append("\n// %s.cpp" % module)
        for c in by_module[module]:
            h.append(body_decl(c) + ";")
    h.append("}  // namespace qwl::cmd")
    h.append("\nnamespace qwl {\ninline constexpr std::size_t kCommandCount = %d;\n}" % len(table))

    s = []
    s.append("// Generated by tools/gen/gen_commands.py from src/lib/command_table.json. Do not edit.")
    s.append('#include "commands_gen.h"\n')
    s.append('#include "db/app_state.h"')
    s.append('#include "famous_books/library_state.h"')
    s.append('#include "format/engine/format_state.h"')
    s.append('#include "palettes/palette_state.h"')
    s.append('#include "spellcheck/spell_state.h"')
    s.append('#include "synonyms/synonym_state.h"')
    s.append('#include "lib/dispatch.h"\n#include "lib/args.h"\n#include "lib/project_slots.h"\n')
    s.append("namespace qwl {\nnamespace {\n")
    s.append("std::string state_missing(const char* key, const char* command) {")
    s.append('    return std::string("state not registered for key `") + key + "` of command `" + command + "`";')
    s.append("}\n")
    s.append("Reply finish(Result<Json> r) {")
    s.append("    if (!r.ok()) return Reply::error(std::move(r).error());")
    s.append("    return Reply::json(to_json_text(r.value()));")
    s.append("}\n")
    s.append("[[maybe_unused]] Reply finish(Result<JsonText> r) {")
    s.append("    if (!r.ok()) return Reply::error(std::move(r).error());")
    s.append("    return Reply::json(std::move(r).take().text);")
    s.append("}\n")
    s.append("[[maybe_unused]] Reply finish(Result<Bytes> r) {")
    s.append("    if (!r.ok()) return Reply::error(std::move(r).error());")
    s.append("    return Reply::raw(std::move(r).take());")
    s.append("}\n")
    s.append("template <class T>\nT* state_of(const Call& call) {")
    s.append("    return call.app.states.try_get<T>();\n}")
    s.append("template <>\nApp* state_of<App>(const Call& call) { return &call.app; }\n")
    s.append("// A window with a project of its own works on it, never on the main window's.")
    s.append("template <>\ndb::AppState* state_of<db::AppState>(const Call& call) {")
    s.append("    return project_state_for(call.app, call.ctx.window_label);\n}\n")
    for c in table:
        name = c["name"]
        s.append("Reply invoke_%s(const Call& call) {" % name)
        for n, inj in enumerate(c["inject"]):
            ty, key = INJECT[inj]
            s.append("    auto* s%d = state_of<%s>(call);" % (n, ty))
            s.append('    if (!s%d) return Reply::error(state_missing("%s", "%s"));' % (n, key, name))
        for key, kind in c["args"]:
            s.append("    %s %s{};" % (cpp_type(kind), key))
            s.append('    if (auto e = read_arg(call, "%s", %s)) return Reply::error(std::move(*e));' % (key, key))
        args = ["*s%d" % n for n, _ in enumerate(c["inject"])] + ["std::move(%s)" % k for k, _ in c["args"]]
        s.append("    return finish(cmd::%s(%s));" % (name, ", ".join(args)))
        s.append("}\n")
    s.append("}  // namespace\n")

    s.append("std::optional<Reply> dispatch_command(std::string_view name, const CallArgs& args, App& app, const CallContext& ctx) {")
    s.append("    const Call call{name, args, app, ctx};")
    s.extend(name_switch(table, lambda c: ['            if (name == "%s") return invoke_%s(call);' % (c["name"], c["name"])]))
    s.append("    return std::nullopt;")
    s.append("}\n")
    s.extend(names_list("command_names", table))
    s.append("}  // namespace qwl")

    write_if_changed(out_dir + "/commands_gen.h", "\n".join(h) + "\n")
    write_if_changed(out_dir + "/commands_gen.cpp", "\n".join(s) + "\n")


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# ---- the shell's module commands ------------------------------------------------


def reader_type(c):
    """FsReadTextFileArgs for "plugin:fs|read_text_file"."""
    words = [c["module"]] + module_command(c).split("_")
    return "".join(w[:1].upper() + w[1:] for w in words) + "Args"


def invoke_name(c):
    return "%s_%s" % (c["module"], module_command(c))


def row_summary(c):
    args = ", ".join("%s: %s" % (k, kind) for k, kind in c["args"])
    return "%s {%s} -> %s" % (c["name"], args, c["result"])


def gen_shell(table, out_dir):
    rows = module_rows(table)
    h = []
    h.append("// Generated by tools/gen/gen_commands.py from src/lib/command_table.json. Do not edit.")
    h.append("//")
    h.append("// The shell's module commands. Each has an argument reader with one typed")
    h.append("// reader per argument its row declares; a reader answers the complete refusal")
    h.append("// text, or nothing once the argument is read. An optional argument may also be")
    h.append("// read as required, once the handler knows it must be there.")
    h.append("#pragma once")
    h.append("#include <cstdint>\n#include <optional>\n#include <string>\n#include <string_view>\n#include <vector>\n")
    h.append('#include "lib/args.h"\n#include "lib/dispatch.h"\n#include "shell/modules/module_args.h"\n#include "util/json.h"\n')
    h.append("namespace qwl::shell {\n")
    h.append("class ShellBridge;\n")
    for c in rows:
        h.append("// " + row_summary(c) + (" (answers later)" if c.get("reply") == "later" else ""))
        h.append("struct %s {" % reader_type(c))
        h.append("    const Call& call;")
        for key, kind in c["args"]:
            base = CPP_KIND[kind.rstrip("?")]
            h.append("    std::optional<std::string> %s(%s& out) const { return read_arg(call, \"%s\", out); }"
                     % (key, cpp_type(kind), key))
            if kind.endswith("?"):
                h.append("    std::optional<std::string> %s(%s& out) const { return read_arg(call, \"%s\", out); }"
                         % (key, base, key))
        h.append("};\n")
    h.append("// Serves `call` when its name is one of the module commands of the table and")
    h.append("// answers through `done`; false, with nothing done, for any other name.")
    h.append("bool dispatch_module_command(ShellBridge& bridge, const Call& call, const Done& done);\n")
    h.append("// The module command names in table order.")
    h.append("const std::vector<std::string_view>& module_command_names();\n")
    h.append("}  // namespace qwl::shell")

    s = []
    s.append("// Generated by tools/gen/gen_commands.py from src/lib/command_table.json. Do not edit.")
    s.append('#include "module_commands_gen.h"\n')
    s.append('#include "shell/modules/bridge.h"\n')
    s.append("namespace qwl::shell {\nnamespace {\n")
    for c in rows:
        s.append("void invoke_%s(ShellBridge& bridge, const Call& call, const Done& done) {" % invoke_name(c))
        s.append('    if (!bridge.serves("%s")) return done(Reply::error(command_not_found(call.name)));' % c["module"])
        if c.get("reply") == "later":
            s.append("    bridge.serve(%s{call}, done);" % reader_type(c))
        else:
            s.append("    done(bridge.serve(%s{call}));" % reader_type(c))
        s.append("}\n")
    s.append("}  // namespace\n")
    s.append("bool dispatch_module_command(ShellBridge& bridge, const Call& call, const Done& done) {")
    s.append("    const std::string_view name = call.name;")
    s.extend(name_switch(rows, lambda c: ['            if (name == "%s") {' % c["name"],
                                          "                invoke_%s(bridge, call, done);" % invoke_name(c),
                                          "                return true;",
                                          "            }"]))
    s.append("    return false;")
    s.append("}\n")
    s.extend(names_list("module_command_names", rows))
    s.append("}  // namespace qwl::shell")
    write_if_changed(out_dir + "/module_commands_gen.h", "\n".join(h) + "\n")
    write_if_changed(out_dir + "/module_commands_gen.cpp", "\n".join(s) + "\n")


# ---- TypeScript client --------------------------------------------------------

# Commands the front end never calls through a wrapper: the settings accessors
# reach ensure_app_data_dir through call_command, and three more are called
# straight through the bridge or not at all.
TS_NO_WRAPPER = {"ensure_app_data_dir", "close_project", "export_pdf", "debug_spell_check"}

# Wrappers whose name is not the camelCase form of their command.
TS_RENAMED = {"delete_project_file": "deleteProject", "list_chapter_versions": "getChapterVersions"}

# Wrappers written by hand in frontend/src/lib/api/wrappers.ts because they
# carry bytes or answer without asking the back end: the content document and
# image bytes may come as buffers, the EPUB comes back as a raw body, and an
# image blob of no id is null without a call.
TS_HANDWRITTEN = {
    "update_chapter_content", "upload_image", "set_book_cover", "validate_epub_bytes", "export_epub",
    "get_image_blob",
}

TS_KIND = {
    "int64": "number",
    "uint64": "number",
    "double": "number",
    "bool": "boolean",
    "string": "string",
    "bytes": "number[]",
    "list_int64": "number[]",
    "list_string": "string[]",
    "json": "unknown",
    "time_section_entries": "[number, number, string, number][]",
    "epub_request": "Record<string, unknown>",
    "dialog_filters": "{ name: string; extensions: string[] }[]",
    "dialog_buttons": "'Ok' | 'OkCancel' | { OkCustom: string } | { OkCancelCustom: [string, string] }",
}

# How a generated wrapper may turn what its caller gave into what it sends,
# named by a row's "ts" option "forms": {key: form}. Each form: the parameter's
# type, whether the caller may leave it out, and the expression sent.
TS_FORMS = {
    # An empty or absent text is sent as null.
    "empty_to_null": ("string | null", True, "emptyToNull(%s)"),
    # An empty or absent text is sent as "".
    "empty_to_text": ("string | null", True, "emptyToText(%s)"),
    # A row id that is 0 or absent is sent as null.
    "zero_to_null": ("number | null | undefined", False, "zeroToNull(%s)"),
    # An absent value is sent as null.
    "absent_to_null": (None, False, "orNull(%s)"),
    # True unless exactly false.
    "true_unless_false": ("boolean", True, "%s !== false"),
    # Stored as text: 42 is sent as "42", true as "true".
    "text_form": ("unknown", False, "String(%s)"),
}

TS_OPTIONS = {"defaults", "forms", "result"}


def check_ts_options(c):
    ts = c.get("ts")
    if ts is None:
        return
    keys = {k for k, _ in c["args"]}
    assert set(ts) <= TS_OPTIONS, (c["name"], sorted(set(ts) - TS_OPTIONS))
    for k in ts.get("defaults", {}):
        assert k in keys, (c["name"], k)
    for k, form in ts.get("forms", {}).items():
        assert k in keys and form in TS_FORMS, (c["name"], k, form)
        assert k not in ts.get("defaults", {}), (c["name"], k)
    assert ts.get("result", "void") == "void", c["name"]
    assert c["name"] not in TS_HANDWRITTEN, c["name"]


def camel(name):
    head, *rest = name.split("_")
    return head + "".join(w[:1].upper() + w[1:] for w in rest)


def ts_wrapper_name(c):
    return TS_RENAMED.get(c["name"], camel(c["name"]))


def ts_literal(v):
    if isinstance(v, str):
        return "'%s'" % v.replace("\\", "\\\\").replace("'", "\\'")
    return json.dumps(v)


def ts_params(c):
    """The parameter list and the argument object of a generated wrapper.

    A trailing run of arguments that may be left out (optional kinds, filled
    defaults, forms that take an absent value) is optional for the caller; one
    followed by a required argument must still be passed (null or undefined)."""
    ts = c.get("ts", {})
    defaults, forms = ts.get("defaults", {}), ts.get("forms", {})
    args = c["args"]

    def may_omit(key, kind):
        return kind.endswith("?") or key in defaults or (key in forms and TS_FORMS[forms[key]][1])

    last_required = max((i for i, (k, kd) in enumerate(args) if not may_omit(k, kd)), default=-1)
    params, sent = [], []
    for i, (key, kind) in enumerate(args):
        ty = TS_KIND[kind.rstrip("?")]
        if kind.endswith("?"):
            ty += " | null"
        if key in defaults:
            params.append("%s: %s = %s" % (key, ty, ts_literal(defaults[key])))
            sent.append(key)
            continue
        if key in forms:
            form_ty, _, expr = TS_FORMS[forms[key]]
            ty = form_ty or (ty if kind.endswith("?") else ty + " | null") + " | undefined"
            sent.append("%s: %s" % (key, expr % key))
        else:
            sent.append(key)
        omit = i > last_required and may_omit(key, kind)
        params.append("%s%s: %s" % (key, "?" if omit else "", ty))
    return ", ".join(params), ", ".join(sent)


def ts_record(name, fields):
    out = ["export interface %s {" % name]
    for field, kind in fields.items():
        out.append("  %s: %s;" % (field, command_types.ts_type(kind)))
    out.append("}\n")
    return out


def ts_module_args(c):
    """The argument object of a module command: optional kinds may be left out."""
    fields = []
    for key, kind in c["args"]:
        ty = TS_KIND[kind.rstrip("?")]
        fields.append("%s?: %s | null" % (key, ty) if kind.endswith("?") else "%s: %s" % (key, ty))
    return "{ %s }" % "; ".join(fields) if fields else "Record<string, never>"


def gen_ts(table, records, out_file):
    modules = module_rows(table)
    table = app_rows(table)
    missing = TS_HANDWRITTEN - {c["name"] for c in table}
    assert not missing, "hand-written wrappers for unknown commands: %s" % sorted(missing)
    t = []
    t.append("// Generated by tools/gen/gen_commands.py from src/lib/command_table.json. Do not edit.")
    t.append("// The records commands answer (src/lib/command_records.json), and one wrapper per")
    t.append("// command that carries no bytes; the others are hand-written in wrappers.ts.")
    t.append("import { call_command } from './call';")
    t.append("import { emptyToNull, emptyToText, orNull, zeroToNull } from './arg-forms';\n")
    t.append("// ---- records ----------------------------------------------------------------\n")
    t.append("/** Any JSON value, passed on as it came. */")
    t.append("export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };\n")
    for name, fields in records.items():
        t.extend(ts_record(name, fields))
    t.append("// ---- results ----------------------------------------------------------------\n")
    t.append("/** What each command answers on success, by command name. */")
    t.append("export interface CommandResults {")
    for c in table:
        t.append("  %s: %s;" % (c["name"], command_types.ts_type(c["kind"])))
    t.append("}\n")
    t.append("// ---- the shell's module commands ---------------------------------------------\n")
    t.append("/** What each module command (\"plugin:<module>|<command>\") answers on success. */")
    t.append("export interface ModuleCommandResults {")
    for c in modules:
        t.append("  '%s': %s;" % (c["name"], command_types.ts_type(c["kind"])))
    t.append("}\n")
    t.append("/** The argument object each module command takes. */")
    t.append("export interface ModuleCommandArgs {")
    for c in modules:
        t.append("  '%s': %s;" % (c["name"], ts_module_args(c)))
    t.append("}\n")
    t.append("// ---- wrappers ---------------------------------------------------------------\n")
    for c in table:
        if c["name"] in TS_NO_WRAPPER or c["name"] in TS_HANDWRITTEN:
            continue
        result = "CommandResults['%s']" % c["name"]
        params, sent = ts_params(c)
        obj = "{ %s }" % sent if sent else "{}"
        if c.get("ts", {}).get("result") == "void":
            t.append("export async function %s(%s): Promise<void> {" % (ts_wrapper_name(c), params))
            t.append("  await call_command<%s>('%s', %s);" % (result, c["name"], obj))
        else:
            t.append("export function %s(%s): Promise<%s> {" % (ts_wrapper_name(c), params, result))
            t.append("  return call_command<%s>('%s', %s);" % (result, c["name"], obj))
        t.append("}\n")
    t.append("export interface WrapperInfo {")
    t.append("  wrapper: string;")
    t.append("  command: string;")
    t.append("  keys: readonly string[];")
    t.append("  /** Written by hand in wrappers.ts (it carries bytes). */")
    t.append("  handwritten: boolean;")
    t.append("  /** Fills in defaults or turns what it is given into what the back end expects. */")
    t.append("  reshapes: boolean;")
    t.append("}\n")
    t.append("/** Every wrapper the client offers, with the command it calls and its argument keys in order. */")
    t.append("export const WRAPPER_TABLE: readonly WrapperInfo[] = [")
    for c in table:
        if c["name"] in TS_NO_WRAPPER:
            continue
        keys = ", ".join("'%s'" % k for k, _ in c["args"])
        t.append("  { wrapper: '%s', command: '%s', keys: [%s], handwritten: %s, reshapes: %s }," %
                 (ts_wrapper_name(c), c["name"], keys, "true" if c["name"] in TS_HANDWRITTEN else "false",
                  "true" if "ts" in c else "false"))
    t.append("];\n")
    t.append("/** Every command name the back end knows, in table order. */")
    t.append("export const COMMAND_NAMES: readonly string[] = [")
    for c in table:
        t.append("  '%s'," % c["name"])
    t.append("];")
    write_if_changed(out_file, "\n".join(t) + "\n")


def main():
    mode, table_path, out = sys.argv[1], sys.argv[2], sys.argv[3]
    table, records = load(table_path)
    if mode == "cpp":
        gen_cpp(table, out)
    elif mode == "shell":
        gen_shell(table, out)
    elif mode == "ts":
        gen_ts(table, records, out)
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
