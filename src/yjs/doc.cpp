// Storage of a document (arena, maps, roots), the Update and Doc objects, and
// the read side: list entries, map entries and text deltas of a shared type.
#include <algorithm>
#include <array>
#include <cassert>

#include "yjs/store.h"

namespace qwl::yjs {

// ---- storage ----------------------------------------------------------------------

void* Arena::alloc(std::size_t bytes, std::size_t align) {
    // The padding brings cur_ up to a multiple of align. With align 8 and an address that leaves
    // remainder 5, (8 - 5) % 8 gives 3; an address already aligned gives 8, which the outer
    // remainder turns into 0.
    std::size_t pad = left_ ? (align - reinterpret_cast<std::uintptr_t>(cur_) % align) % align : 0;
    if (!cur_ || left_ < bytes + pad) {
        // The block has align spare bytes, so the request still fits once the padding is worked
        // out afresh for the new address. What was left of the former block is given up, but the
        // block itself stays in blocks_, so pointers handed out earlier keep working.
        std::size_t size = std::max<std::size_t>(bytes + align, 16 * 1024);
        blocks_.push_back(std::make_unique<std::byte[]>(size));
        cur_ = blocks_.back().get();
        left_ = size;
        pad = (align - reinterpret_cast<std::uintptr_t>(cur_) % align) % align;
    }
    std::byte* p = cur_ + pad;
    cur_ = p + bytes;
    left_ -= bytes + pad;
    return p;
}

Item* KeyMap::get(std::string_view key) const {
    // Up to 16 keys are found by a plain scan; the index exists once set() has stored a
    // seventeenth key. It maps a key to a position in entries_, not to a pointer, so it still
    // holds when the vector reallocates.
    if (index_) {
        auto it = index_->find(key);
        return it == index_->end() ? nullptr : entries_[it->second].second;
    }
    for (const auto& e : entries_)
        if (e.first == key) return e.second;
    return nullptr;
}

void KeyMap::set(std::string_view key, Item* item) {
    if (index_) {
        auto it = index_->find(key);
        if (it != index_->end()) {
            // A known key is overwritten in place, so its recorded position in entries_ stays
            // right.
            entries_[it->second].second = item;
            return;
        }
        // The position is taken before the entry is appended, so size() is exactly the slot the
        // new entry gets.
        index_->emplace(key, entries_.size());
        entries_.emplace_back(key, item);
        return;
    }
    for (auto& e : entries_)
        if (e.first == key) {
            e.second = item;
            return;
        }
    entries_.emplace_back(key, item);
    if (entries_.size() > 16) {
        index_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
        for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
    }
}

TypeImpl* DocStorage::root(std::string_view name, bool create) {
    for (auto& [n, t] : roots)
        if (n == name) return t;
    // Without create, an absent name leaves the storage unchanged; Doc::root() relies on this so
    // that a mere lookup adds no root. A new root starts with kind Unknown.
    if (!create) return nullptr;
    TypeImpl* t = new_type(TypeKind::Unknown, {});
    roots.emplace_back(name, t);
    return t;
}

// The position is counted in UTF-16 units while s is UTF-8, so the walk goes by whole characters:
// the lead byte gives the byte length, and a 4-byte character counts as two units. For "aéb" and
// units 2, i goes 0, 1, 3, which leaves three bytes on the left and one on the right. A count past
// the end puts all of s on the left.
void split_string(Arena& arena, std::string_view s, std::int64_t units, std::string_view& left, std::string_view& right) {
    std::size_t i = 0;
    std::int64_t u = 0;
    while (i < s.size() && u < units) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        // Take "a", an emoji and "b", cut at 2. After "a", u is 1 and the next character has 4
        // bytes, so left becomes "a" plus the replacement character and right the replacement
        // character plus "b". Each side still has 2 units, so item lengths and clocks keep
        // matching the text.
        if (len == 4 && u + 1 == units) {
            // The cut falls between the two halves of a surrogate pair: each
            // side gets a replacement character instead of its half.
            static constexpr std::string_view kRepl = "\xEF\xBF\xBD";
            std::string l(s.substr(0, i));
            l += kRepl;
            std::string r(kRepl);
            r += s.substr(i + 4);
            // These strings are locals, so the views need copies that live in the arena. In the
            // ordinary case below both views simply point into s.
            left = arena.copy(l);
            right = arena.copy(r);
            return;
        }
        i += len;
        u += len == 4 ? 2 : 1;
    }
    left = s.substr(0, i);
    right = s.substr(i);
}

// ---- Update and Doc ---------------------------------------------------------------

Update::Update() : s_(std::make_unique<DocStorage>()) {}
Update::Update(Update&&) noexcept = default;
Update& Update::operator=(Update&&) noexcept = default;
Update::~Update() = default;
std::size_t Update::struct_count() const { return s_->struct_count; }
std::size_t Update::delete_range_count() const { return s_->delete_set.size(); }

Doc::Doc() : s_(std::make_unique<DocStorage>()) {}
Doc::Doc(Doc&&) noexcept = default;
Doc& Doc::operator=(Doc&&) noexcept = default;
Doc::~Doc() = default;

Status Doc::apply_update(Update update) {
    // The test comes before anything is replaced, so a refused call leaves the document as it was.
    if (s_->applied || !s_->roots.empty()) return err("a document takes one update");
    s_ = std::move(update.s_);
    // The flag is set before integration, so a document whose integration failed takes no further
    // update either. Whatever was integrated up to the failure stays in it.
    s_->applied = true;
    Status st = integrate_update(*s_);
    // The decoded lists are no longer needed.
    s_->refs.clear();
    s_->refs.shrink_to_fit();
    return st;
}

std::optional<Type> Doc::root(std::string_view name) const {
    TypeImpl* t = s_->root(name, false);
    if (!t) return std::nullopt;
    return Type(t);
}

std::vector<std::string_view> Doc::root_names() const {
    std::vector<std::string_view> out;
    for (auto& [n, t] : s_->roots) out.push_back(n);
    return out;
}

std::size_t Doc::pending_struct_count() const { return s_->pending_structs; }
std::size_t Doc::pending_delete_count() const { return s_->pending_deletes; }

std::optional<LoadFailure> load_update_v1(Doc& doc, std::span<const std::uint8_t> bytes) {
    auto u = decode_update_v1(bytes);
    // True marks bytes that could not be decoded, in which case the document was not touched.
    // False, below, marks an update that was decoded but then refused or not integrated.
    if (!u.ok()) return LoadFailure{true, std::move(u).error()};
    auto st = doc.apply_update(std::move(u).take());
    if (!st.ok()) return LoadFailure{false, std::move(st).error()};
    return std::nullopt;
}

// ---- entries ------------------------------------------------------------------------

ContentKind Entry::kind() const { return item_->ckind; }
Type Entry::type() const { return Type(item_->ckind == ContentKind::Type ? item_->ctype : nullptr); }
std::string_view Entry::string() const { return item_->ckind == ContentKind::String ? item_->str() : std::string_view(); }
std::span<const Value> Entry::values() const {
    // The kind has to be tested first, because the same item fields serve several kinds: cn counts
    // values here but bytes in binary(). Another kind gives an empty span.
    if (item_->ckind != ContentKind::Json && item_->ckind != ContentKind::Any) return {};
    return {item_->values(), static_cast<std::size_t>(item_->cn)};
}
std::span<const std::uint8_t> Entry::binary() const {
    if (item_->ckind != ContentKind::Binary) return {};
    return {static_cast<const std::uint8_t*>(item_->cptr), static_cast<std::size_t>(item_->cn)};
}
Value Entry::embed() const { return item_->ckind == ContentKind::Embed ? item_->cval : Value(); }
std::string_view Entry::subdoc_guid() const { return item_->ckind == ContentKind::Doc ? item_->str() : std::string_view(); }
std::size_t Entry::length() const { return static_cast<std::size_t>(item_->length); }

// ---- types ----------------------------------------------------------------------------

TypeKind Type::kind() const { return impl_ ? impl_->kind : TypeKind::Unknown; }
std::string_view Type::name() const { return impl_ ? impl_->name : std::string_view(); }

const Item* Type::first_visible() const {
    // Hidden items stay linked in the list, since deletion only sets a flag, so reading has to
    // step over them. A null impl_ or an empty list gives null, which ends the callers' loops at
    // once.
    const Item* it = impl_ ? impl_->start : nullptr;
    while (it && (it->deleted || !it->countable)) it = it->right;
    return it;
}

const Item* Type::next_visible(const Item* it) {
    it = it->right;
    while (it && (it->deleted || !it->countable)) it = it->right;
    return it;
}

std::vector<Entry> Type::entries() const {
    std::vector<Entry> out;
    for_each_entry([&](Entry e) { out.push_back(e); });
    return out;
}

std::vector<Type> Type::child_types() const {
    std::vector<Type> out;
    for (const Item* it = first_visible(); it; it = next_visible(it))
        if (it->ckind == ContentKind::Type) out.emplace_back(it->ctype);
    return out;
}

Type Type::first_child_type() const {
    for (const Item* it = first_visible(); it; it = next_visible(it))
        if (it->ckind == ContentKind::Type) return Type(it->ctype);
    return Type();
}

Type Type::next_sibling_type() const {
    // A type with no item of its own has no siblings. Neither has one stored under a map key: the
    // right links of a keyed item lead to other values written for the same key, not to neighbours
    // in a sequence.
    if (!impl_ || !impl_->item || impl_->item->has_parent_sub) return Type();
    for (const Item* it = next_visible(impl_->item); it; it = next_visible(it))
        if (it->ckind == ContentKind::Type) return Type(it->ctype);
    return Type();
}

std::size_t Type::length() const {
    std::size_t n = 0;
    // One item can hold several elements, so lengths are added up, not items. Text counts in
    // UTF-16 units, so an emoji adds 2.
    for (const Item* it = first_visible(); it; it = next_visible(it)) n += static_cast<std::size_t>(it->length);
    return n;
}

namespace {

// The low surrogates in their 3-byte generalised UTF-8 form, so that the last
// UTF-16 unit of a string can be handed out as a view.
const std::array<char, 1024 * 3>& low_surrogates() {
    // The table is built on first use and kept until the program ends, so views into it outlive
    // any document. Its first entry is U+DC00: 0xe0 | 0xd gives 0xed, 0x80 | 0x30 gives 0xb0, and
    // the last byte is 0x80.
    static const auto table = [] {
        std::array<char, 1024 * 3> t{};
        for (std::uint32_t i = 0; i < 1024; ++i) {
            std::uint32_t cp = 0xdc00 + i;
            t[i * 3] = static_cast<char>(0xe0 | (cp >> 12));
            t[i * 3 + 1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            t[i * 3 + 2] = static_cast<char>(0x80 | (cp & 0x3f));
        }
        return t;
    }();
    return table;
}

// The value a keyed item stands for: the last element of its content.
Value last_value(const Item* it) {
    switch (it->ckind) {
        case ContentKind::Json:
        case ContentKind::Any: return it->cn ? it->values()[it->cn - 1] : Value();
        case ContentKind::String: {
            std::string_view s = it->str();
            if (s.empty()) return Value();
            // From the last byte, the scan backs up over continuation bytes (10xxxxxx) to the lead
            // byte of the last character. The test on i stops it at the front if there is no lead
            // byte.
            std::size_t i = s.size() - 1;
            while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) --i;
            std::string_view last = s.substr(i);
            if (last.size() == 4) {
                // The last UTF-16 unit of an astral character is its low surrogate.
                std::uint32_t cp = ((static_cast<unsigned char>(last[0]) & 0x07u) << 18) | ((static_cast<unsigned char>(last[1]) & 0x3fu) << 12) |
                                   ((static_cast<unsigned char>(last[2]) & 0x3fu) << 6) | (static_cast<unsigned char>(last[3]) & 0x3fu);
                // For U+1F600, cp - 0x10000 is 0xf600, its low ten bits are 0x200 and lo is
                // 0xde00, so the view starts at byte 0x200 * 3 = 1536 of the table.
                std::uint32_t lo = 0xdc00 + ((cp - 0x10000) & 0x3ff);
                return Value::string({low_surrogates().data() + (lo - 0xdc00) * 3, 3});
            }
            return Value::string(last);
        }
        case ContentKind::Binary: return Value::binary({static_cast<const std::uint8_t*>(it->cptr), static_cast<std::size_t>(it->cn)});
        case ContentKind::Embed: return it->cval;
        case ContentKind::Type: return Value::type(it->ctype);
        case ContentKind::Doc: return Value::subdoc(it->str());
        case ContentKind::Deleted:
        case ContentKind::Format: return Value();
    }
    return Value();
}

}  // namespace

std::optional<Value> Type::get(std::string_view key) const {
    if (!impl_) return std::nullopt;
    const Item* it = impl_->map.get(key);
    // A removed key still has its item in the map, marked deleted, and must read as absent. A key
    // that is present with empty content gives a default Value instead of nullopt.
    if (!it || it->deleted) return std::nullopt;
    return last_value(it);
}

std::vector<std::pair<std::string_view, Value>> Type::map_entries() const {
    std::vector<std::pair<std::string_view, Value>> out;
    if (!impl_) return out;
    for (const auto& [key, it] : impl_->map.entries())
        if (!it->deleted) out.emplace_back(key, last_value(it));
    return out;
}

namespace {

// Walks a text's visible items in order, keeping the formatting in force:
// `on_string(text, attrs)` for each string item, `on_format()` before a
// formatting marker changes the attributes, `on_object(item, attrs)` for an
// embed or a nested type.
template <class OnString, class OnFormat, class OnObject>
void walk_text(const TypeImpl* impl, std::vector<FormatAttr>& attrs, OnString&& on_string, OnFormat&& on_format, OnObject&& on_object) {
    // The raw list is walked here, because first_visible() and next_visible() would pass over a
    // formatting marker that is not countable.
    for (const Item* it = impl->start; it; it = it->right) {
        if (it->deleted) continue;
        switch (it->ckind) {
            case ContentKind::String: on_string(it->str(), attrs); break;
            case ContentKind::Embed:
            case ContentKind::Type: on_object(it, attrs); break;
            case ContentKind::Format: {
                // The callback runs while attrs still holds the old formatting, so text gathered
                // so far can be sent out with the attributes it was written under.
                on_format();
                std::string_view key = it->str();
                auto found = std::find_if(attrs.begin(), attrs.end(), [&](const FormatAttr& a) { return a.key == key; });
                // A null value ends an attribute; any other value replaces the present one or is
                // appended, so a key occurs at most once. The items bold=true, "a", bold=null, "b"
                // give "a" with bold and "b" with nothing.
                if (it->cval.is_null()) {
                    if (found != attrs.end()) attrs.erase(found);
                } else if (found != attrs.end()) {
                    found->value = it->cval;
                } else {
                    attrs.push_back(FormatAttr{key, it->cval});
                }
                break;
            }
            default: break;  // other contents do not show in a text
        }
    }
}

}  // namespace

void Type::visit_delta(DeltaVisitor& v) const {
    if (!impl_) return;
    std::vector<FormatAttr> attrs;
    // The pending insert: a single piece is passed as a view, several are joined.
    std::string_view piece;
    std::string joined;
    int pieces = 0;
    // Sends out the pending text and starts afresh. It reads attrs by reference, so it has to run
    // before they change. The text may point into joined, which is cleared right afterwards, so a
    // visitor must copy whatever it keeps beyond the call.
    auto pack = [&] {
        if (pieces == 0) return;
        std::string_view text = pieces == 1 ? piece : std::string_view(joined);
        if (!text.empty()) v.op(DeltaOp::Kind::Text, text, Value(), attrs);
        pieces = 0;
        joined.clear();
    };
    walk_text(
        impl_, attrs,
        [&](std::string_view s, const std::vector<FormatAttr>&) {
            // For the items "ab", "cd", "ef" with no marker between them, the first is kept as a
            // view, the second copies "ab" into joined and appends to it, and the third just
            // appends: one op with "abcdef". A deleted item in between does not break the run.
            if (pieces == 0) {
                piece = s;
            } else {
                if (pieces == 1) joined.assign(piece);
                joined.append(s);
            }
            ++pieces;
        },
        pack,
        [&](const Item* it, const std::vector<FormatAttr>&) {
            // Pending text stands before the object in the sequence, so it must go out first.
            pack();
            if (it->ckind == ContentKind::Embed) v.op(DeltaOp::Kind::Embed, {}, it->cval, attrs);
            else v.op(DeltaOp::Kind::Type, {}, Value::type(it->ctype), attrs);
        });
    // Text after the last marker or object is still pending when the walk ends.
    pack();
}

void Type::visit_text_runs(TextRunVisitor& v) const {
    if (!impl_) return;
    std::vector<FormatAttr> attrs;
    // Nothing is joined here: each non-empty string item is its own run, so neighbouring runs can
    // carry equal attributes. Embeds and nested types are passed over.
    walk_text(
        impl_, attrs, [&](std::string_view s, const std::vector<FormatAttr>& a) { if (!s.empty()) v.run(s, a); }, [] {},
        [](const Item*, const std::vector<FormatAttr>&) {});
}

std::vector<DeltaOp> Type::to_delta() const {
    struct Collect : DeltaVisitor {
        std::vector<DeltaOp> ops;
        void op(DeltaOp::Kind kind, std::string_view text, const Value& insert, std::span<const FormatAttr> attributes) override {
            DeltaOp o;
            o.kind = kind;
            // The view is good only during the call, so the text is copied into the op.
            o.text.assign(text);
            o.insert = insert;
            o.attributes.assign(attributes.begin(), attributes.end());
            ops.push_back(std::move(o));
        }
    } c;
    visit_delta(c);
    // The vector is a member of a local object, so a plain return would copy it.
    return std::move(c.ops);
}

std::string Type::to_string() const {
    std::string out;
    if (!impl_) return out;
    // Only strings directly in this type are joined; nested types are not entered, and formatting
    // and embeds leave no trace.
    for (const Item* it = impl_->start; it; it = it->right)
        if (!it->deleted && it->ckind == ContentKind::String) out.append(it->str());
    return out;
}

Type Value::as_type() const { return Type(kind_ == ValueKind::Type ? static_cast<const TypeImpl*>(ptr_) : nullptr); }

const Value* Value::find(std::string_view key) const {
    if (kind_ != ValueKind::Object) return nullptr;
    // With duplicate keys the first one wins. Null means either no such key or a value that is not
    // an object.
    for (const auto& e : as_object())
        if (e.key == key) return &e.value;
    return nullptr;
}

}  // namespace qwl::yjs
