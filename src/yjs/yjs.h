// Reader of Yjs documents. The editor writes a chapter as the binary update
// (encoding version 1) that the JavaScript `yjs` package produces for a whole
// document; the back end only reads such documents. This module decodes an
// update, integrates it into a fresh document exactly as `yjs` would (splitting
// items at UTF-16 offsets, ordering concurrent inserts of several clients,
// applying the delete set, keeping back structs whose dependencies are
// missing), and offers read access to the shared types: XML fragments,
// elements and texts, maps, arrays and texts.
//
// Everything handed out (Type, Value, views of strings) points into the Doc
// and stays valid while the Doc lives and is not moved from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace qwl::yjs {

struct TypeImpl;
struct Item;
struct ObjectEntry;
class Type;

// ---- values -----------------------------------------------------------------

// The kinds of value a document holds: what `lib0`'s any-encoding and
// JSON.parse produce, plus nested shared types and sub-documents.
enum class ValueKind : std::uint8_t { Undefined, Null, Bool, Number, BigInt, String, Binary, Array, Object, Type, SubDoc };

// One value. Strings are UTF-8; a lone surrogate that a JSON escape produced
// is kept in its 3-byte generalised UTF-8 form. Numbers are doubles, as in
// JavaScript. Object entries keep their first-insertion order with unique keys.
class Value {
public:
    Value() = default;
    static Value undefined() { return Value(); }
    static Value null() { Value v; v.kind_ = ValueKind::Null; return v; }
    static Value boolean(bool b) { Value v; v.kind_ = ValueKind::Bool; v.b_ = b; return v; }
    static Value number(double d) { Value v; v.kind_ = ValueKind::Number; v.d_ = d; return v; }
    static Value bigint(std::int64_t i) { Value v; v.kind_ = ValueKind::BigInt; v.i_ = i; return v; }
    static Value string(std::string_view s) { Value v; v.kind_ = ValueKind::String; v.ptr_ = s.data(); v.n_ = s.size(); return v; }
    static Value binary(std::span<const std::uint8_t> b) { Value v; v.kind_ = ValueKind::Binary; v.ptr_ = b.data(); v.n_ = b.size(); return v; }
    static Value array(std::span<const Value> a) { Value v; v.kind_ = ValueKind::Array; v.ptr_ = a.data(); v.n_ = a.size(); return v; }
    static Value object(std::span<const ObjectEntry> o);
    static Value type(const TypeImpl* t) { Value v; v.kind_ = ValueKind::Type; v.ptr_ = t; return v; }
    static Value subdoc(std::string_view guid) { Value v; v.kind_ = ValueKind::SubDoc; v.ptr_ = guid.data(); v.n_ = guid.size(); return v; }

    ValueKind kind() const { return kind_; }
    bool is_undefined() const { return kind_ == ValueKind::Undefined; }
    bool is_null() const { return kind_ == ValueKind::Null; }
    bool is_string() const { return kind_ == ValueKind::String; }
    bool is_object() const { return kind_ == ValueKind::Object; }

    bool as_bool() const { return b_; }
    double as_number() const { return d_; }
    std::int64_t as_bigint() const { return i_; }
    std::string_view as_string() const { return {static_cast<const char*>(ptr_), n_}; }
    std::span<const std::uint8_t> as_binary() const { return {static_cast<const std::uint8_t*>(ptr_), n_}; }
    std::span<const Value> as_array() const { return {static_cast<const Value*>(ptr_), n_}; }
    std::span<const ObjectEntry> as_object() const;
    Type as_type() const;
    std::string_view subdoc_guid() const { return as_string(); }

    // The entry of an object by key, or nullptr (also for non-objects).
    const Value* find(std::string_view key) const;

    // The text form: a string as itself; anything else as JSON text the way
    // JavaScript's JSON.stringify writes it (integer-like keys first, numbers
    // in their shortest form, lone surrogates escaped), with `undefined` for
    // undefined, big integers as digits, byte buffers as objects keyed by
    // index (as JSON.stringify writes a Uint8Array), shared types as null and
    // sub-documents as their guid.
    std::string text_form() const;
    // JSON text as above, also for strings (quoted).
    std::string to_json() const;
    void append_json(std::string& out) const;

private:
    ValueKind kind_ = ValueKind::Undefined;
    bool b_ = false;
    std::size_t n_ = 0;
    union {
        double d_ = 0;
        std::int64_t i_;
        const void* ptr_;
    };
};

struct ObjectEntry {
    std::string_view key;
    Value value;
};

inline Value Value::object(std::span<const ObjectEntry> o) {
    Value v;
    v.kind_ = ValueKind::Object;
    v.ptr_ = o.data();
    v.n_ = o.size();
    return v;
}
inline std::span<const ObjectEntry> Value::as_object() const { return {static_cast<const ObjectEntry*>(ptr_), n_}; }

// JavaScript's Number.prototype.toString for a double (shortest round trip).
std::string js_number_to_string(double d);

// ---- shared types ---------------------------------------------------------------

// The type kinds of the format. A root is created without a kind (`Unknown`):
// the reader decides whether it views it as a fragment, a map, a text ...
enum class TypeKind : std::uint8_t {
    Array = 0,
    Map = 1,
    Text = 2,
    XmlElement = 3,
    XmlFragment = 4,
    XmlHook = 5,
    XmlText = 6,
    Unknown = 255,
};

// What a visible list entry holds.
enum class ContentKind : std::uint8_t { Deleted = 1, Json = 2, Binary = 3, String = 4, Embed = 5, Format = 6, Type = 7, Any = 8, Doc = 9 };

// One visible (not deleted) entry of a type's list part: one stored item, so
// several consecutive values or characters may share an entry.
class Entry {
public:
    explicit Entry(const Item* item) : item_(item) {}
    ContentKind kind() const;
    // Type: the nested type.
    Type type() const;
    // String: the characters (UTF-8).
    std::string_view string() const;
    // Json, Any: the values.
    std::span<const Value> values() const;
    // Binary: the bytes; Embed: the embedded value; Doc: the sub-document.
    std::span<const std::uint8_t> binary() const;
    Value embed() const;
    std::string_view subdoc_guid() const;
    // How many positions the entry takes in the list (UTF-16 units for strings).
    std::size_t length() const;

private:
    const Item* item_;
};

// A formatting attribute that applies to a text run.
struct FormatAttr {
    std::string_view key;
    Value value;
};

// One operation of a text's delta, as `toDelta()` of the JavaScript library
// gives it: consecutive characters with the same formatting stretch form one
// insert, and every visible formatting marker ends the insert before it.
struct DeltaOp {
    enum class Kind : std::uint8_t { Text, Embed, Type };
    Kind kind = Kind::Text;
    std::string text;               // Kind::Text
    Value insert;                   // Kind::Embed: the embedded value; Kind::Type: the type
    std::vector<FormatAttr> attributes;  // in the order the formatting started
};

// Receives delta operations without copying: `text` is only valid during the
// call. For Embed and Type operations `text` is empty and `insert` is set.
class DeltaVisitor {
public:
    virtual ~DeltaVisitor() = default;
    virtual void op(DeltaOp::Kind kind, std::string_view text, const Value& insert, std::span<const FormatAttr> attributes) = 0;
};

// Receives the characters of a text item by item, each with the formatting in
// force: what `visit_delta` joins into its text inserts, without the joining
// (consecutive runs may carry equal attributes). `text` is only valid during
// the call.
class TextRunVisitor {
public:
    virtual ~TextRunVisitor() = default;
    virtual void run(std::string_view text, std::span<const FormatAttr> attributes) = 0;
};

// A handle of a shared type inside a Doc. Cheap to copy.
class Type {
public:
    Type() = default;
    explicit Type(const TypeImpl* impl) : impl_(impl) {}
    explicit operator bool() const { return impl_ != nullptr; }
    bool operator==(const Type& o) const { return impl_ == o.impl_; }

    TypeKind kind() const;
    // Node name of an XML element, hook name of an XML hook, else empty.
    std::string_view name() const;

    // List part: the visible entries in order.
    std::vector<Entry> entries() const;
    // Calls f(Entry) for each visible entry in order.
    template <class F>
    void for_each_entry(F&& f) const {
        for (const Item* it = first_visible(); it; it = next_visible(it)) f(Entry(it));
    }
    // Visible child types only (XML children: elements, texts, fragments ...).
    std::vector<Type> child_types() const;
    // The first visible child type, and the next visible type after this one
    // among its parent's entries (both empty when there is none). They let a
    // walker descend a tree of any depth without recursion.
    Type first_child_type() const;
    Type next_sibling_type() const;
    // Number of visible countable positions (what `length` gives in yjs).
    std::size_t length() const;

    // Map part (attributes of an XML element): the current value of a key,
    // none when the key was never set or its latest value was deleted.
    std::optional<Value> get(std::string_view key) const;
    // All present keys with their values, in the order the keys first appeared.
    std::vector<std::pair<std::string_view, Value>> map_entries() const;

    // Text part.
    std::vector<DeltaOp> to_delta() const;
    void visit_delta(DeltaVisitor& v) const;
    // The text inserts of the delta, run by run, without copying: for readers
    // that only take the characters (embeds and nested types are left out).
    void visit_text_runs(TextRunVisitor& v) const;
    // The characters of the visible string items, without formatting.
    std::string to_string() const;

    const TypeImpl* impl() const { return impl_; }

private:
    const Item* first_visible() const;
    static const Item* next_visible(const Item* it);
    const TypeImpl* impl_ = nullptr;
};

// ---- documents ------------------------------------------------------------------

class DocStorage;

// A decoded update, not yet applied. Owns a copy of the bytes it came from.
class Update {
public:
    Update(Update&&) noexcept;
    Update& operator=(Update&&) noexcept;
    ~Update();

    // Number of structs (GC, skip and item) it carries, and delete ranges.
    std::size_t struct_count() const;
    std::size_t delete_range_count() const;

private:
    friend Result<Update> decode_update_v1(std::span<const std::uint8_t> bytes);
    friend class Doc;
    Update();
    std::unique_ptr<DocStorage> s_;
};

// Decodes an update in encoding version 1. Fails with a description of the
// first malformed part (the texts the JavaScript decoder uses where it has one:
// "Unexpected end of array", "Integer out of Range", ...).
Result<Update> decode_update_v1(std::span<const std::uint8_t> bytes);

// A document: roots by name, each a shared type.
class Doc {
public:
    Doc();
    Doc(Doc&&) noexcept;
    Doc& operator=(Doc&&) noexcept;
    ~Doc();

    // Integrates a decoded update into this document, which must be new:
    // structs first (those whose dependencies are absent stay pending and
    // invisible), then the delete set. Fails when the update refers to
    // structs in a way the format does not allow.
    Status apply_update(Update update);

    // A root by name, without creating it.
    std::optional<Type> root(std::string_view name) const;
    // Root names in the order they were first referred to.
    std::vector<std::string_view> root_names() const;

    // Structs and delete ranges that could not be applied for want of
    // dependencies (kept back, as the JavaScript library keeps them pending).
    std::size_t pending_struct_count() const;
    std::size_t pending_delete_count() const;

private:
    std::unique_ptr<DocStorage> s_;
};

// Decodes and applies in one step; the error tells which step failed.
struct LoadFailure {
    bool decoding;  // true: the bytes did not decode; false: the update could not be applied
    std::string message;
};
std::optional<LoadFailure> load_update_v1(Doc& doc, std::span<const std::uint8_t> bytes);

}  // namespace qwl::yjs
