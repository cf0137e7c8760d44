// Checks the C++ document reader against what the JavaScript library read from
// the same bytes. Reads the JSON lines written by `gen.mjs cases`; for every
// case compares the dump of all shared types, the chapter plain text, its
// word count and both block lists (or, where the library refused the bytes,
// that loading fails with one of the two loader texts). Prints the first
// differences and "N passed, M failed"; exits 1 when a case failed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "manuscript/content_doc.h"
#include "manuscript/doc_blocks.h"
#include "manuscript/word_count.h"
#include "util/json.h"
#include "yjs/yjs.h"

namespace {

using qwl::yjs::Type;
using qwl::yjs::Value;
using qwl::yjs::ValueKind;

// Goes through a Value so that keys and names get the same quoting and escaping as string values.
void put_string(std::string_view s, std::string& out) { Value::string(s).append_json(out); }

// JavaScript objects list array-index keys first, in numeric order, whatever
// order they were added in; the rest here sorted (the dumps sort them).
bool index_key(std::string_view k, std::uint64_t& v) {
    // Ten digits at most keep the sum below far within 64 bits. "0" is an index, but "01" is not,
    // since a leading zero makes it an ordinary key.
    if (k.empty() || k.size() > 10 || (k.size() > 1 && k[0] == '0')) return false;
    v = 0;
    for (char c : k) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The largest array index in JavaScript is 4294967294, so "4294967295" is an ordinary key. The
    // number in v has a meaning only when the result is true.
    return v < 4294967295ULL;
}

// Index keys come first by number, then the others by their bytes: "2", "10", "01", "a". The
// numbers x and y are read only when both keys are indexes, as index_key may leave them unset
// otherwise.
bool key_less(std::string_view a, std::string_view b) {
    std::uint64_t x, y;
    bool ia = index_key(a, x), ib = index_key(b, y);
    if (ia && ib) return x < y;
    if (ia != ib) return ia;
    return a < b;
}

// Declared ahead because values can hold types and types hold values, so the two dump functions
// call each other.
void dump_type(const Type& t, std::string& out);

// Kinds that plain JSON cannot express are wrapped in an object with a single "$" key; the
// remaining scalars fall through to append_json at the end. Arrays and objects are walked here so
// that nested values get the same wrapping: an array holding undefined becomes
// [{"$undefined":true}].
void dump_value(const Value& v, std::string& out) {
    switch (v.kind()) {
        case ValueKind::Undefined: out += "{\"$undefined\":true}"; return;
        case ValueKind::Number:
            // NaN and the infinities have no JSON number form, so they are written as strings.
            // Finite numbers leave the switch and reach append_json.
            if (!std::isfinite(v.as_number())) {
                out += "{\"$number\":";
                put_string(qwl::yjs::js_number_to_string(v.as_number()), out);
                out += "}";
                return;
            }
            break;
        // The digits are quoted, so a large integer is not rounded by a reader that keeps numbers
        // as doubles.
        case ValueKind::BigInt: out += "{\"$bigint\":\"" + std::to_string(v.as_bigint()) + "\"}"; return;
        case ValueKind::Binary: {
            out += "{\"$binary\":[";
            bool first = true;
            for (auto b : v.as_binary()) {
                if (!first) out += ",";
                first = false;
                out += std::to_string(b);
            }
            out += "]}";
            return;
        }
        case ValueKind::Array: {
            out += "[";
            bool first = true;
            for (const auto& e : v.as_array()) {
                if (!first) out += ",";
                first = false;
                dump_value(e, out);
            }
            out += "]";
            return;
        }
        case ValueKind::Object: {
            // Sorts pointers to the entries, which leaves the object itself in its own order and
            // copies no nested values.
            std::vector<const qwl::yjs::ObjectEntry*> es;
            for (const auto& e : v.as_object()) es.push_back(&e);
            std::sort(es.begin(), es.end(), [](auto* a, auto* b) { return key_less(a->key, b->key); });
            out += "{";
            bool first = true;
            for (auto* e : es) {
                if (!first) out += ",";
                first = false;
                put_string(e->key, out);
                out += ":";
                dump_value(e->value, out);
            }
            out += "}";
            return;
        }
        case ValueKind::Type:
            out += "{\"$type\":";
            dump_type(v.as_type(), out);
            out += "}";
            return;
        case ValueKind::SubDoc:
            out += "{\"$doc\":";
            put_string(v.subdoc_guid(), out);
            out += "}";
            return;
        default: break;
    }
    v.append_json(out);
}

// The names are part of the compared text, so changing one makes every dump that contains that
// kind differ. Unknown is written as "root".
const char* kind_name(qwl::yjs::TypeKind k) {
    switch (k) {
        case qwl::yjs::TypeKind::Array: return "array";
        case qwl::yjs::TypeKind::Map: return "map";
        case qwl::yjs::TypeKind::Text: return "text";
        case qwl::yjs::TypeKind::XmlElement: return "xmlelement";
        case qwl::yjs::TypeKind::XmlFragment: return "xmlfragment";
        case qwl::yjs::TypeKind::XmlHook: return "xmlhook";
        case qwl::yjs::TypeKind::XmlText: return "xmltext";
        case qwl::yjs::TypeKind::Unknown: return "root";
    }
    return "?";
}

// Writes kind, name, attrs, entries and delta in this fixed order, since main compares the
// finished dump as a string and not as parsed JSON. Nested types are written by recursion.
void dump_type(const Type& t, std::string& out) {
    auto kind = t.kind();
    out += "{\"kind\":\"";
    out += kind_name(kind);
    out += "\"";
    if (kind == qwl::yjs::TypeKind::XmlElement || kind == qwl::yjs::TypeKind::XmlHook) {
        out += ",\"name\":";
        put_string(t.name(), out);
    }
    // Sorted with the same rule as object keys, because a different order alone would count as a
    // difference.
    auto attrs = t.map_entries();
    std::sort(attrs.begin(), attrs.end(), [](auto& a, auto& b) { return key_less(a.first, b.first); });
    out += ",\"attrs\":{";
    bool first = true;
    for (auto& [k, v] : attrs) {
        if (!first) out += ",";
        first = false;
        put_string(k, out);
        out += ":";
        dump_value(v, out);
    }
    out += "},\"entries\":[";
    first = true;
    std::string pending;  // consecutive characters form one entry
    bool in_string = false;
    auto sep = [&] {
        if (!first) out += ",";
        first = false;
    };
    // Writes the gathered characters as one entry. It has to run before any other entry is written
    // and once more after the loop. With "ab", "c" and then an embed, the result is
    // {"string":"abc"} followed by the embed. With nothing gathered it does nothing, not even a
    // comma.
    auto flush = [&] {
        if (!in_string) return;
        sep();
        out += "{\"string\":";
        put_string(pending, out);
        out += "}";
        pending.clear();
        in_string = false;
    };
    t.for_each_entry([&](qwl::yjs::Entry e) {
        using CK = qwl::yjs::ContentKind;
        if (e.kind() == CK::String) {
            pending += e.string();
            in_string = true;
            return;
        }
        // Any entry that is not a string ends the current run of characters, including kinds that
        // the switch below writes nothing for.
        flush();
        switch (e.kind()) {
            case CK::Type:
                sep();
                out += "{\"type\":";
                dump_type(e.type(), out);
                out += "}";
                break;
            case CK::Any:
            case CK::Json:
                // Each value becomes an entry of its own, so the dump does not show how values
                // were grouped: one entry with three values prints the same as three entries with
                // one each.
                for (const auto& v : e.values()) {
                    sep();
                    out += "{\"value\":";
                    dump_value(v, out);
                    out += "}";
                }
                break;
            case CK::Binary: {
                sep();
                out += "{\"binary\":[";
                bool f = true;
                for (auto b : e.binary()) {
                    if (!f) out += ",";
                    f = false;
                    out += std::to_string(b);
                }
                out += "]}";
                break;
            }
            case CK::Embed:
                sep();
                out += "{\"embed\":";
                dump_value(e.embed(), out);
                out += "}";
                break;
            case CK::Doc:
                sep();
                out += "{\"doc\":";
                put_string(e.subdoc_guid(), out);
                out += "}";
                break;
            default: break;
        }
    });
    // Text at the very end has no later entry to push it out, so it is written here.
    flush();
    out += "]";
    // The delta adds formatting, which the entries above do not show. Unknown is included along
    // with the two text kinds, so a root of no settled kind is compared in this view as well.
    if (kind == qwl::yjs::TypeKind::Text || kind == qwl::yjs::TypeKind::XmlText || kind == qwl::yjs::TypeKind::Unknown) {
        out += ",\"delta\":[";
        bool f = true;
        for (const auto& op : t.to_delta()) {
            if (!f) out += ",";
            f = false;
            out += "{\"insert\":";
            // Text is inserted as a bare string, while types and embeds are wrapped in objects, so
            // embedded content cannot be mistaken for text.
            if (op.kind == qwl::yjs::DeltaOp::Kind::Text) {
                put_string(op.text, out);
            } else if (op.kind == qwl::yjs::DeltaOp::Kind::Type) {
                out += "{\"$type\":";
                dump_type(op.insert.as_type(), out);
                out += "}";
            } else {
                out += "{\"embed\":";
                dump_value(op.insert, out);
                out += "}";
            }
            // Attributes are written as [key, value] pairs in the order to_delta gives them. They
            // are not sorted, so that order is part of the comparison. The field is left out when
            // there are none.
            if (!op.attributes.empty()) {
                out += ",\"attributes\":[";
                bool fa = true;
                for (const auto& a : op.attributes) {
                    if (!fa) out += ",";
                    fa = false;
                    out += "[";
                    put_string(a.key, out);
                    out += ",";
                    dump_value(a.value, out);
                    out += "]";
                }
                out += "]";
            }
            out += "}";
        }
        out += "]";
    }
    out += "}";
}

// Builds one JSON object with a member for each root type, ordered by key_less. A document without
// roots gives "{}". The names come from root_names of the same document, and the pointer that root
// returns is used without a null test.
std::string dump_doc(const qwl::yjs::Doc& doc) {
    auto names = doc.root_names();
    std::sort(names.begin(), names.end(), key_less);
    std::string out = "{";
    bool first = true;
    for (auto n : names) {
        if (!first) out += ",";
        first = false;
        put_string(n, out);
        out += ":";
        dump_type(*doc.root(n), out);
    }
    out += "}";
    return out;
}

// Reads two lower-case hex digits per byte, the high half first: "a0" gives 10 * 16 + 0 = 160. An
// odd length returns false and leaves out as it was.
bool from_hex(const std::string& h, qwl::Bytes& out) {
    if (h.size() % 2) return false;
    out.resize(h.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto nib = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        out[i] = static_cast<std::uint8_t>(nib(h[2 * i]) * 16 + nib(h[2 * i + 1]));
    }
    return true;
}

// Only shortens what is printed; the comparisons in main use the full strings.
std::string clip(const std::string& s) { return s.size() > 600 ? s.substr(0, 600) + "..." : s; }

}  // namespace

// Returns 2 when no case file is given or it cannot be opened, 1 when a case failed and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: yjs_oracle_check CASES.jsonl [--verbose]\n");
        return 2;
    }
    bool verbose = argc > 2 && std::string(argv[2]) == "--verbose";
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    int passed = 0, failed = 0, shown = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // With exceptions turned off, a malformed line yields a discarded value, so it costs one
        // failure instead of ending the run.
        auto c = nlohmann::json::parse(line, nullptr, false);
        if (c.is_discarded()) {
            ++failed;
            std::printf("FAIL a line that is not JSON: %s\n", clip(line).c_str());
            continue;
        }
        std::string name = c["name"];
        qwl::Bytes bytes;
        from_hex(c["bytes"], bytes);
        const auto& expect = c["expect"];
        // Differences are gathered for the whole case, so one run reports the dump, text, word
        // count and block lists together.
        std::vector<std::string> problems;
        auto doc = qwl::manuscript::load_chapter_doc(bytes);
        // Where an error is expected, loading must fail and the message must start with one of the
        // two loader texts; whatever follows that prefix is not compared.
        if (expect.contains("error")) {
            if (doc.ok()) problems.push_back("the library refused the bytes (" + expect["error"].get<std::string>() + ") but they loaded");
            else if (doc.error().rfind(qwl::manuscript::kDecodeFailed, 0) != 0 && doc.error().rfind(qwl::manuscript::kApplyFailed, 0) != 0)
                problems.push_back("unexpected error text: " + doc.error());
            if (!qwl::manuscript::document_blocks_for_pdf(bytes).empty()) problems.push_back("blocks from refused bytes");
        } else if (!doc.ok()) {
            problems.push_back("failed to load: " + doc.error());
        } else {
            std::string dump = dump_doc(doc.value());
            // This is a comparison of exact text, which is why the dump functions above sort their
            // keys and write no spaces.
            if (dump != expect["dump"].get<std::string>()) problems.push_back("dump differs\n  want " + clip(expect["dump"]) + "\n  got  " + clip(dump));
            std::string text = qwl::manuscript::document_plain_text(doc.value());
            if (text != expect["text"].get<std::string>()) problems.push_back("plain text differs\n  want " + clip(nlohmann::json(expect["text"]).dump()) + "\n  got  " + clip(nlohmann::json(text).dump()));
            // Counts the words of the text just read, not of the expected text, so a text
            // difference can bring a word count difference with it.
            auto words = qwl::manuscript::count_words(text);
            if (words != expect["words"].get<std::uint64_t>()) problems.push_back("word count " + std::to_string(words) + ", want " + expect["words"].dump());
            for (const char* which : {"typesetting", "pdf"}) {
                auto blocks = std::string(which) == "pdf" ? qwl::manuscript::document_blocks_for_pdf(bytes) : qwl::manuscript::document_blocks_for_typesetting(bytes);
                // The round trip through text gives a parsed value to set against the expected
                // one, so key order inside objects is ignored while the order of the blocks still
                // counts.
                auto got = nlohmann::json::parse(qwl::to_json_text(qwl::manuscript::doc_blocks_json(blocks)));
                if (got != expect[which]) problems.push_back(std::string(which) + " blocks differ\n  want " + clip(expect[which].dump()) + "\n  got  " + clip(got.dump()));
            }
        }
        if (problems.empty()) {
            ++passed;
        } else {
            ++failed;
            // Lines that failed to parse were reported earlier and do not use up any of these ten
            // places.
            if (verbose || shown < 10) {
                ++shown;
                std::printf("FAIL %s\n", name.c_str());
                for (auto& p : problems) std::printf("  %s\n", p.c_str());
            }
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
