// The canonical dump of a document's shared types, written exactly as the
// JavaScript oracle (tools/oracles/yjs-oracle/rules.mjs, dumpDoc) writes it, so that
// the two can be compared as text: every root in key order, each type with
// its kind, name, attributes (keys sorted as a JavaScript object lists them),
// visible list entries (consecutive characters as one string) and, for texts,
// its delta.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "yjs/yjs.h"

namespace qwl::yjs::dump {



// Keys, names and text all go through the same JSON writer as values, so escaping is the same
// throughout the dump.
inline void put_string(std::string_view s, std::string& out) { Value::string(s).append_json(out); }

// JavaScript objects list array-index keys first, in numeric order, whatever
// order they were added in; the rest here sorted (the dumps sort them).
inline bool index_key(std::string_view k, std::uint64_t& v) {
    // Only the canonical spelling of a number counts: "0" passes, "01" does not. Ten digits at
    // most also keep the sum below well within 64 bits.
    if (k.empty() || k.size() > 10 || (k.size() > 1 && k[0] == '0')) return false;
    v = 0;
    for (char c : k) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The largest array index is 4294967294, so 4294967295 is already an ordinary key. The caller
    // may use v only when the result is true.
    return v < 4294967295ULL;
}

// Index keys come before all others and compare as numbers, the rest as text. "2", "10", "01", "b"
// is therefore sorted order: "01" is no index. x and y are read only when both keys are indexes,
// since a rejected key may leave its number unset.
inline bool key_less(std::string_view a, std::string_view b) {
    std::uint64_t x, y;
    bool ia = index_key(a, x), ib = index_key(b, y);
    if (ia && ib) return x < y;
    if (ia != ib) return ia;
    return a < b;
}

// Declared early because dump_value and dump_type call each other: a value can hold a type, and a
// type's attributes and entries hold values.
inline void dump_type(const Type& t, std::string& out);

// Values that plain JSON would lose or cannot express are wrapped in an object whose key starts
// with "$". Arrays and objects are walked here, not passed whole to append_json, so that the
// wrapping also reaches nested values: [undefined, 1] becomes [{"$undefined":true},1], where plain
// JSON would show null.
inline void dump_value(const Value& v, std::string& out) {
    switch (v.kind()) {
        case ValueKind::Undefined: out += "{\"$undefined\":true}"; return;
        case ValueKind::Number:
            // JSON has no form for NaN or the infinities, so their JavaScript names are written as
            // strings.
            if (!std::isfinite(v.as_number())) {
                out += "{\"$number\":";
                put_string(js_number_to_string(v.as_number()), out);
                out += "}";
                return;
            }
            break;
        // The digits are quoted so that a reader which parses numbers as doubles cannot round
        // them.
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
            // Sorts pointers, so the entries are neither copied nor reordered in the value itself.
            std::vector<const ObjectEntry*> es;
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
    // Reached by finite numbers and by the kinds that the switch does not name, whose plain JSON
    // form is used as it is.
    v.append_json(out);
}

inline const char* kind_name(TypeKind k) {
    switch (k) {
        case TypeKind::Array: return "array";
        case TypeKind::Map: return "map";
        case TypeKind::Text: return "text";
        case TypeKind::XmlElement: return "xmlelement";
        case TypeKind::XmlFragment: return "xmlfragment";
        case TypeKind::XmlHook: return "xmlhook";
        case TypeKind::XmlText: return "xmltext";
        // A root can reach the dump without a known type. It gets a name of its own here and is
        // dumped with both entries and delta.
        case TypeKind::Unknown: return "root";
    }
    return "?";
}

// Members are written in a fixed order: kind, name, attributes, entries, delta. The result is
// compared as text, so a changed order or an added space breaks every comparison.
inline void dump_type(const Type& t, std::string& out) {
    auto kind = t.kind();
    out += "{\"kind\":\"";
    out += kind_name(kind);
    out += "\"";
    if (kind == TypeKind::XmlElement || kind == TypeKind::XmlHook) {
        out += ",\"name\":";
        put_string(t.name(), out);
    }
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
    // Starts again for the entries list. From here on the flag belongs to sep, which puts a comma
    // before every entry but the first.
    first = true;
    std::string pending;  // consecutive characters form one entry
    bool in_string = false;
    auto sep = [&] {
        if (!first) out += ",";
        first = false;
    };
    // Closes the open run of characters, if there is one. "a", "b", an embed and "c" come out as
    // {"string":"ab"}, the embed and {"string":"c"}.
    auto flush = [&] {
        if (!in_string) return;
        sep();
        out += "{\"string\":";
        put_string(pending, out);
        out += "}";
        pending.clear();
        in_string = false;
    };
    t.for_each_entry([&](Entry e) {
        using CK = ContentKind;
        if (e.kind() == CK::String) {
            pending += e.string();
            in_string = true;
            return;
        }
        // The run has to be written before the entry that ends it, or the two would change places
        // in the dump.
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
                // One entry may carry several values, and each becomes an element of its own.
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
            // Other kinds write nothing, but they have already ended the run of characters before
            // them.
            default: break;
        }
    });
    // Text at the very end has no later entry to close it, so without this call it would be lost.
    flush();
    out += "]";
    // A root of unknown kind may turn out to be text, so its delta is written too.
    if (kind == TypeKind::Text || kind == TypeKind::XmlText || kind == TypeKind::Unknown) {
        out += ",\"delta\":[";
        bool f = true;
        for (const auto& op : t.to_delta()) {
            if (!f) out += ",";
            f = false;
            out += "{\"insert\":";
            // Text is a bare string, while types and embeds are wrapped in objects, so an embedded
            // string cannot be taken for text.
            if (op.kind == DeltaOp::Kind::Text) {
                put_string(op.text, out);
            } else if (op.kind == DeltaOp::Kind::Type) {
                out += "{\"$type\":";
                dump_type(op.insert.as_type(), out);
                out += "}";
            } else {
                out += "{\"embed\":";
                dump_value(op.insert, out);
                out += "}";
            }
            if (!op.attributes.empty()) {
                // Attributes are written as key and value pairs in the order the delta gives them,
                // so unlike the type's own attributes their order is part of the comparison. With
                // none, the member is left out.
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

inline std::string dump_doc(const Doc& doc) {
    auto names = doc.root_names();
    // Roots follow the same key order as objects, so the dump does not depend on the order in
    // which root_names lists them.
    std::sort(names.begin(), names.end(), key_less);
    std::string out = "{";
    bool first = true;
    for (auto n : names) {
        if (!first) out += ",";
        first = false;
        put_string(n, out);
        out += ":";
        // The dereference needs no check, as each name was just listed by the same document.
        dump_type(*doc.root(n), out);
    }
    out += "}";
    return out;
}

}  // namespace qwl::yjs::dump
