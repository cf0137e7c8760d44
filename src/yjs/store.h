// Inside of the document reader: structs, shared types and the storage that
// owns them. Private to src/yjs.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "yjs/yjs.h"

namespace qwl::yjs {

// A struct id: the creating client and its clock. Clocks stay below 2^53 (the
// decoder refuses larger numbers), so signed arithmetic never overflows.
struct Id {
    std::uint64_t client = kNone;
    std::int64_t clock = 0;
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    bool has() const { return client != kNone; }
    bool operator==(const Id& o) const { return client == o.client && clock == o.clock; }
};

enum class StructKind : std::uint8_t { Item, GC, Skip };
enum class ParentRef : std::uint8_t { None, Type, Id };

// One struct of a client's range: an item with content, a GC range or a skip.
struct Item {
    Id id;
    std::int64_t length = 0;  // clock units: UTF-16 units for strings, values for arrays
    Item* left = nullptr;
    Item* right = nullptr;
    Id origin;
    Id right_origin;
    TypeImpl* parent = nullptr;  // valid when parent_ref == Type
    Id parent_id;                // valid when parent_ref == Id
    ParentRef parent_ref = ParentRef::None;
    StructKind skind = StructKind::Item;
    ContentKind ckind = ContentKind::Deleted;
    bool deleted = false;
    bool countable = false;
    bool has_parent_sub = false;
    std::uint32_t parent_sub_len = 0;
    const char* parent_sub = nullptr;
    // Integration bookkeeping (epoch stamps instead of per-call sets).
    std::uint32_t seen_before = 0;
    std::uint32_t seen_conflict = 0;
    // Content. String: bytes (UTF-8); Json/Any: Value array; Binary: bytes;
    // Format: key; Doc: guid.
    const void* cptr = nullptr;
    std::uint64_t cn = 0;
    Value cval;               // Format value, Embed value, Doc options
    TypeImpl* ctype = nullptr;  // Type content

    bool is_gc() const { return skind == StructKind::GC; }
    bool is_item() const { return skind == StructKind::Item; }
    std::string_view sub() const { return {parent_sub, parent_sub_len}; }
    std::string_view str() const { return {static_cast<const char*>(cptr), static_cast<std::size_t>(cn)}; }
    const Value* values() const { return static_cast<const Value*>(cptr); }
    Id last_id() const { return Id{id.client, id.clock + length - 1}; }
};

// The map part of a type: key -> the rightmost item of that key, in the order
// keys were first set (as the JavaScript Map keeps them).
class KeyMap {
public:
    Item* get(std::string_view key) const;
    void set(std::string_view key, Item* item);
    const std::vector<std::pair<std::string_view, Item*>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string_view, Item*>> entries_;
    std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index_;
};

struct TypeImpl {
    TypeKind kind = TypeKind::Unknown;
    std::string_view name;
    Item* item = nullptr;   // the item holding this type; null for roots
    Item* start = nullptr;  // first item of the list part
    KeyMap map;
    bool has_formatting = false;
};

// Bump allocator for strings and value arrays.
class Arena {
public:
    void* alloc(std::size_t bytes, std::size_t align);
    template <class T>
    T* alloc_array(std::size_t n) {
        return static_cast<T*>(alloc(sizeof(T) * (n ? n : 1), alignof(T)));
    }
    std::string_view copy(std::string_view s) {
        char* p = alloc_array<char>(s.size());
        if (!s.empty()) std::memcpy(p, s.data(), s.size());
        return {p, s.size()};
    }

private:
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* cur_ = nullptr;
    std::size_t left_ = 0;
};

struct DeleteRange {
    std::uint64_t client;
    std::int64_t clock;
    std::int64_t len;
};

class DocStorage {
public:
    // The bytes of the update; decoded strings point into them.
    std::vector<std::uint8_t> bytes;
    Arena arena;

    Item* new_item() {
        if (item_fill_ == kItemChunk || item_chunks_.empty()) {
            item_chunks_.push_back(std::make_unique<Item[]>(kItemChunk));
            item_fill_ = 0;
        }
        return &item_chunks_.back()[item_fill_++];
    }
    TypeImpl* new_type(TypeKind kind, std::string_view name) {
        types_.emplace_back();
        TypeImpl* t = &types_.back();
        t->kind = kind;
        t->name = name;
        return t;
    }
    TypeImpl* root(std::string_view name, bool create);

    // Decoded form of the update.
    struct ClientRefs {
        std::uint64_t client;
        std::vector<Item*> refs;
        std::size_t i = 0;
        bool dropped = false;  // kept back as pending
    };
    std::vector<ClientRefs> refs;         // one per client (a repeated client replaces the earlier one)
    std::vector<DeleteRange> delete_set;  // as read
    std::size_t struct_count = 0;

    // Document state.
    std::vector<std::pair<std::string_view, TypeImpl*>> roots;
    std::unordered_map<std::uint64_t, std::vector<Item*>> clients;
    std::size_t pending_structs = 0;
    std::size_t pending_deletes = 0;
    bool applied = false;

private:
    static constexpr std::size_t kItemChunk = 256;
    std::vector<std::unique_ptr<Item[]>> item_chunks_;
    std::size_t item_fill_ = 0;
    std::deque<TypeImpl> types_;
};

// Integration (integrate.cpp).
Status integrate_update(DocStorage& s);

// Splits a string at a UTF-16 offset as the JavaScript library does: a
// surrogate pair cut in two becomes U+FFFD on both sides.
void split_string(Arena& arena, std::string_view s, std::int64_t units, std::string_view& left, std::string_view& right);

// Number of UTF-16 units of valid UTF-8 text.
std::size_t utf16_length(std::string_view s);

}  // namespace qwl::yjs
