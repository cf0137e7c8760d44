// Integration of decoded structs into a document, following the JavaScript
// library's algorithm step for step so that the same update gives the same
// document:
// - clients are taken from the highest id down; a struct whose origin, right
//   origin or parent belongs to another client's range not yet integrated
//   sends the reader to that client first (a stack of postponed structs);
// - a struct that depends on something absent from the update, or that leaves
//   a gap in its client's clocks, is kept back together with the rest of its
//   client's structs (they stay pending and invisible);
// - an item is placed between its origins by the YATA rule: among concurrent
//   inserts at one place, the lower client id goes first unless origins say
//   otherwise;
// - map entries (keyed items) keep only the rightmost item of a key alive;
// - the delete set is applied last, splitting items at range boundaries.
#include <algorithm>
#include <unordered_map>

#include "yjs/store.h"

namespace qwl::yjs {

namespace {

const char* const kUnexpected = "Unexpected case";

// Holds the working state of one run over a DocStorage. Helpers that fail record a message in
// error_ and return null or return early, and their callers then stop. Each client's struct list
// must stay sorted by clock and without gaps, because lookup and state both depend on it; so
// whoever splits an item also inserts the new piece directly after the old one.
class Integrator {
public:
    explicit Integrator(DocStorage& s) : s_(s) {}

    Status run() {
        // Structs go first, because the delete ranges name clocks that have to be in the store
        // already.
        integrate_structs();
        if (!error_.empty()) return err(error_);
        apply_delete_set();
        if (!error_.empty()) return err(error_);
        return {};
    }

private:
    // ---- struct store ------------------------------------------------------------

    std::vector<Item*>* structs_of(std::uint64_t client) {
        // Consecutive lookups tend to hit the same client, so the last list is remembered. The
        // pointer stays in use while other clients are added, so s_.clients must keep its vectors
        // in place. An unknown client gives null and is not added.
        if (client == cached_client_ && cached_structs_) return cached_structs_;
        auto it = s_.clients.find(client);
        if (it == s_.clients.end()) return nullptr;
        cached_client_ = client;
        cached_structs_ = &it->second;
        return cached_structs_;
    }

    std::int64_t get_state(std::uint64_t client) {
        auto* v = structs_of(client);
        if (!v || v->empty()) return 0;
        Item* last = v->back();
        // With no gaps in the list, the end of the last struct is the next clock expected: a last
        // struct at clock 5 with length 3 gives 8. An unknown client has state 0.
        return last->id.clock + last->length;
    }

    // Index of the struct holding `clock`, or -1.
    static std::ptrdiff_t find_index(const std::vector<Item*>& structs, std::int64_t clock) {
        std::ptrdiff_t lo = 0, hi = static_cast<std::ptrdiff_t>(structs.size()) - 1;
        while (lo <= hi) {
            std::ptrdiff_t mid = (lo + hi) / 2;
            const Item* m = structs[static_cast<std::size_t>(mid)];
            // A struct covers its clock up to, but not including, clock plus length. With structs
            // 0..2 and 3..7 and clock 4, the first probe ends at 3 and moves lo up, and the second
            // holds 3 <= 4 < 8, so the result is 1.
            if (m->id.clock <= clock) {
                if (clock < m->id.clock + m->length) return mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        return -1;
    }

    Item* find(Id id) {
        auto* v = structs_of(id.client);
        if (!v) return fail();
        auto i = find_index(*v, id.clock);
        if (i < 0) return fail();
        return (*v)[static_cast<std::size_t>(i)];
    }

    Item* fail() {
        // The first failure is kept. The null result has type Item* so that lookups can end with
        // "return fail()".
        if (error_.empty()) error_ = kUnexpected;
        return nullptr;
    }

    void add_struct(Item* it) {
        std::vector<Item*>* vp = it->id.client == cached_client_ && cached_structs_ ? cached_structs_ : &s_.clients[it->id.client];
        auto& v = *vp;
        if (!v.empty()) {
            Item* last = v.back();
            // A struct that does not start exactly where the last one ends would break the binary
            // search in find_index(), so it is an error and is not stored.
            if (last->id.clock + last->length != it->id.clock) {
                fail();
                return;
            }
        }
        v.push_back(it);
        if (cached_client_ == it->id.client) cached_structs_ = &v;
    }

    // Splits `left` so that it keeps `diff` units; returns the new right part,
    // linked in after it.
    Item* split_item(Item* left, std::int64_t diff) {
        // The cut must lie inside the item. An item at clock 10 with length 5 and diff 2 keeps
        // 10..11, and the new part gets clock 12, length 3 and origin 11, as if it had been
        // inserted right after the left part. The client's struct list is not touched here;
        // callers insert the new part themselves.
        Item* r = s_.new_item();
        r->id = Id{left->id.client, left->id.clock + diff};
        r->left = left;
        r->origin = Id{left->id.client, left->id.clock + diff - 1};
        r->right = left->right;
        r->right_origin = left->right_origin;
        r->parent = left->parent;
        r->parent_ref = left->parent_ref;
        r->parent_id = left->parent_id;
        r->has_parent_sub = left->has_parent_sub;
        r->parent_sub = left->parent_sub;
        r->parent_sub_len = left->parent_sub_len;
        r->skind = left->skind;
        r->ckind = left->ckind;
        r->countable = left->countable;
        r->length = left->length - diff;
        switch (left->ckind) {
            case ContentKind::String: {
                std::string_view l, rt;
                split_string(s_.arena, left->str(), diff, l, rt);
                left->cptr = l.data();
                left->cn = l.size();
                r->cptr = rt.data();
                r->cn = rt.size();
                break;
            }
            case ContentKind::Json:
            case ContentKind::Any:
                // Both parts share one array of values: the right part just starts diff values
                // further on.
                r->cptr = left->values() + diff;
                r->cn = left->cn - static_cast<std::uint64_t>(diff);
                left->cn = static_cast<std::uint64_t>(diff);
                break;
            default:  // deleted content has only a length; others never split
                break;
        }
        if (left->deleted) r->deleted = true;
        left->right = r;
        if (r->right) r->right->left = r;
        // The map must point to the rightmost item of a key, and after the split that is the new
        // part.
        if (r->has_parent_sub && !r->right && r->parent) r->parent->map.set(r->sub(), r);
        left->length = diff;
        return r;
    }

    Item* item_clean_start(Id id) {
        auto* v = structs_of(id.client);
        if (!v) return fail();
        auto i = find_index(*v, id.clock);
        if (i < 0) return fail();
        Item* st = (*v)[static_cast<std::size_t>(i)];
        // For an item at 10 with length 5 and clock 12, the split keeps 2 units and the part
        // starting at 12 is returned. A GC range cannot be split and comes back whole, even if it
        // starts earlier.
        if (st->id.clock < id.clock && st->is_item()) {
            Item* r = split_item(st, id.clock - st->id.clock);
            v->insert(v->begin() + i + 1, r);
            return r;
        }
        return st;
    }

    Item* item_clean_end(Id id) {
        auto* v = structs_of(id.client);
        if (!v) return fail();
        auto i = find_index(*v, id.clock);
        if (i < 0) return fail();
        Item* st = (*v)[static_cast<std::size_t>(i)];
        // Here the clock asked for is the last one kept, hence the + 1: an item at 10 with length
        // 5 and clock 12 is cut after 3 units, and the left part 10..12 is returned.
        if (id.clock != st->id.clock + st->length - 1 && !st->is_gc()) {
            Item* r = split_item(st, id.clock - st->id.clock + 1);
            v->insert(v->begin() + i + 1, r);
        }
        return st;
    }

    // ---- deletion ------------------------------------------------------------------

    void delete_item(Item* root) {
        if (root->deleted) return;
        root->deleted = true;
        if (root->ckind != ContentKind::Type || !root->ctype) return;
        // Deleting a type deletes everything in it (iteratively: nesting depth
        // is up to the update).
        std::vector<TypeImpl*> work{root->ctype};
        while (!work.empty()) {
            TypeImpl* t = work.back();
            work.pop_back();
            auto visit = [&](Item* it) {
                // What lies inside an already deleted type needs no second visit: it was marked
                // along with the type, and integrate_item() marks whatever arrives later under a
                // deleted parent.
                if (it->deleted) return;
                it->deleted = true;
                if (it->ckind == ContentKind::Type && it->ctype) work.push_back(it->ctype);
            };
            for (Item* it = t->start; it; it = it->right) visit(it);
            for (auto& [key, it] : t->map.entries()) visit(it);
        }
    }

    // ---- dependencies and placement ---------------------------------------------

    // The client whose missing struct this item needs, or none after resolving
    // the item's neighbours and parent.
    bool get_missing(Item* it, std::uint64_t& missing) {
        // All three tests come before any change to the item or its neighbours, because a
        // postponed item passes through here again later. References to the item's own client need
        // no test: the caller has made sure that no clock before this item is lacking.
        if (it->origin.has() && it->origin.client != it->id.client && it->origin.clock >= get_state(it->origin.client)) {
            missing = it->origin.client;
            return true;
        }
        if (it->right_origin.has() && it->right_origin.client != it->id.client &&
            it->right_origin.clock >= get_state(it->right_origin.client)) {
            missing = it->right_origin.client;
            return true;
        }
        if (it->parent_ref == ParentRef::Id && it->id.client != it->parent_id.client &&
            it->parent_id.clock >= get_state(it->parent_id.client)) {
            missing = it->parent_id.client;
            return true;
        }
        if (it->origin.has()) {
            it->left = item_clean_end(it->origin);
            // False also stands for a failed lookup, so the caller has to look at error_ before
            // trusting the result.
            if (!it->left) return false;
            it->origin = it->left->last_id();
        }
        if (it->right_origin.has()) {
            it->right = item_clean_start(it->right_origin);
            if (!it->right) return false;
            // The id is written back because the struct found may be a whole GC range that starts
            // before the clock asked for.
            it->right_origin = it->right->id;
        }
        // Next to a GC range the place in the sequence is gone. Without a parent, integrate_item()
        // turns this item into garbage too.
        if ((it->left && it->left->is_gc()) || (it->right && it->right->is_gc())) {
            it->parent = nullptr;
            it->parent_ref = ParentRef::None;
        } else if (it->parent_ref == ParentRef::None) {
            // An item that names no parent belongs where its neighbours belong, so the parent and
            // key are taken from the left one or, failing that, the right one.
            Item* from = it->left && it->left->is_item() ? it->left : (it->right && it->right->is_item() ? it->right : nullptr);
            if (from) {
                it->parent = from->parent_ref == ParentRef::Type ? from->parent : nullptr;
                it->parent_ref = it->parent ? ParentRef::Type : ParentRef::None;
                it->has_parent_sub = from->has_parent_sub;
                it->parent_sub = from->parent_sub;
                it->parent_sub_len = from->parent_sub_len;
            }
        } else if (it->parent_ref == ParentRef::Id) {
            Item* p = find(it->parent_id);
            if (!p) return false;
            // A parent id that names a GC range or an item without a type
            // leaves the item without a parent: it becomes a GC range.
            if (p->is_item() && p->ckind == ContentKind::Type && p->ctype) {
                it->parent = p->ctype;
                it->parent_ref = ParentRef::Type;
            } else {
                it->parent = nullptr;
                it->parent_ref = ParentRef::None;
            }
        }
        return false;
    }

    static bool same_origin(const Id& a, const Id& b) { return a.has() == b.has() && (!a.has() || a == b); }

    // The map knows only the rightmost item of a key, and keyed chains have no start pointer, so
    // the front is found by walking left.
    Item* leftmost_of_key(TypeImpl* parent, std::string_view key) {
        Item* o = parent->map.get(key);
        while (o && o->left) o = o->left;
        return o;
    }

    void integrate_item(Item* it, std::int64_t offset) {
        // A positive offset means the front of the item is already in the document. With state 13
        // and an item at 10 of length 5, the offset is 3: the item becomes 13..14 and its left
        // neighbour is the struct that ends at 12.
        if (offset > 0) {
            it->id.clock += offset;
            it->left = item_clean_end(Id{it->id.client, it->id.clock - 1});
            if (!it->left) return;
            it->origin = it->left->last_id();
            // Keep only the part after `offset`.
            switch (it->ckind) {
                case ContentKind::String: {
                    std::string_view l, r;
                    split_string(s_.arena, it->str(), offset, l, r);
                    it->cptr = r.data();
                    it->cn = r.size();
                    break;
                }
                case ContentKind::Json:
                case ContentKind::Any:
                    it->cptr = it->values() + offset;
                    it->cn -= static_cast<std::uint64_t>(offset);
                    break;
                default: break;
            }
            it->length -= offset;
        }
        TypeImpl* parent = it->parent_ref == ParentRef::Type ? it->parent : nullptr;
        if (!parent) {
            // No parent: the range is kept as garbage.
            it->skind = StructKind::GC;
            // The neighbour links are cleared because garbage is in no sequence, yet the struct is
            // still stored so that the client's clocks stay without a gap.
            it->deleted = true;
            it->left = it->right = nullptr;
            add_struct(it);
            return;
        }
        // If left and right are still direct neighbours, nothing was inserted between them and the
        // item fits straight in. Otherwise the scan below goes through the items in the gap to
        // settle the order.
        if ((!it->left && (!it->right || it->right->left)) || (it->left && it->left->right != it->right)) {
            Item* left = it->left;
            Item* o;
            if (left) {
                o = left->right;
            } else if (it->has_parent_sub) {
                o = leftmost_of_key(parent, it->sub());
            } else {
                o = parent->start;
            }
            // Two sets are kept as numbers stamped on the items: those seen in this scan, and
            // those seen since left last moved. Taking a new conflict number empties the second
            // set without visiting its items.
            std::uint32_t before = ++epoch_before_;
            std::uint32_t conflict = ++epoch_conflict_;
            while (o && o != it->right) {
                o->seen_before = before;
                o->seen_conflict = conflict;
                if (same_origin(it->origin, o->origin)) {
                    // Say clients 3 and 7 insert at one place with equal origins on both sides. If
                    // 7 arrives second, 3 < 7 moves left past the item of 3; if 3 arrives second,
                    // the right origins match and the scan stops, which puts 3 in front. Both ways
                    // the order is 3, 7.
                    if (o->id.client < it->id.client) {
                        left = o;
                        conflict = ++epoch_conflict_;
                    } else if (same_origin(it->right_origin, o->right_origin)) {
                        break;
                    }
                } else if (o->origin.has()) {
                    Item* oo = find(o->origin);
                    if (!oo) return;
                    // Here o was inserted after some item met in this scan. If that item is
                    // already to the left of the chosen place, o goes left with it; if it is still
                    // in conflict, the scan goes on without moving. An origin from before the scan
                    // ends the gap.
                    if (oo->seen_before == before) {
                        if (oo->seen_conflict != conflict) {
                            left = o;
                            conflict = ++epoch_conflict_;
                        }
                    } else {
                        break;
                    }
                } else {
                    break;
                }
                o = o->right;
            }
            it->left = left;
        }
        if (it->left) {
            // The right neighbour is taken from the list as it now stands, since the scan may have
            // moved left.
            it->right = it->left->right;
            it->left->right = it;
        } else {
            Item* r;
            // A keyed item put at the front must not become parent->start, which begins the
            // sequence and not the chain of a key.
            if (it->has_parent_sub) {
                r = leftmost_of_key(parent, it->sub());
            } else {
                r = parent->start;
                parent->start = it;
            }
            it->right = r;
        }
        if (it->right) {
            it->right->left = it;
        } else if (it->has_parent_sub) {
            // With nothing to its right, the item is the key's current value: the map is pointed
            // at it and the value before it is deleted.
            parent->map.set(it->sub(), it);
            if (it->left) delete_item(it->left);
        }
        add_struct(it);
        if (!error_.empty()) return;
        switch (it->ckind) {
            case ContentKind::Deleted: it->deleted = true; break;
            // The link back to the item lets later children find out, in the test below, that
            // their parent has been deleted.
            case ContentKind::Type: it->ctype->item = it; break;
            case ContentKind::Format: parent->has_formatting = true; break;
            default: break;
        }
        // An item that arrives under a deleted parent is deleted at once, and so is a keyed item
        // with something to its right, because a later value of that key is already in place.
        if ((parent->item && parent->item->deleted) || (it->has_parent_sub && it->right)) delete_item(it);
    }

    void integrate_gc(Item* it, std::int64_t offset) {
        if (offset > 0) {
            it->id.clock += offset;
            it->length -= offset;
        }
        add_struct(it);
    }

    // ---- the struct loop ------------------------------------------------------------

    DocStorage::ClientRefs* refs_of(std::uint64_t client) {
        auto it = refs_index_.find(client);
        // A dropped list counts as absent, so whatever depends on that client is kept back as
        // well.
        return it == refs_index_.end() || it->second->dropped ? nullptr : it->second;
    }

    void integrate_structs() {
        std::vector<std::uint64_t> ids;
        for (auto& r : s_.refs) {
            ids.push_back(r.client);
            // The index points into s_.refs, so that list must not grow or move during the run.
            refs_index_[r.client] = &r;
        }
        std::sort(ids.begin(), ids.end());
        if (ids.empty()) return;
        std::vector<Item*> stack;
        // The state (next clock) of each client as integration goes; the
        // slot of the client last looked at is kept at hand.
        std::unordered_map<std::uint64_t, std::int64_t> state;
        std::uint64_t state_client = Id::kNone;
        // The slot stays valid while other clients are added, because an unordered_map does not
        // move its elements when it rehashes.
        std::int64_t* state_slot = nullptr;

        auto next_target = [&]() -> DocStorage::ClientRefs* {
            while (!ids.empty()) {
                // Ids are sorted upwards and taken from the back, so the highest client comes
                // first. It stays the target until its list is used up or dropped.
                auto* t = refs_of(ids.back());
                if (t && t->i < t->refs.size()) return t;
                ids.pop_back();
            }
            return nullptr;
        };
        // Keeps back the postponed structs and everything after them in their
        // clients' lists.
        auto keep_back = [&]() {
            for (Item* it : stack) {
                std::uint64_t client = it->id.client;
                if (auto* r = refs_of(client)) {
                    // The postponed struct was already taken from its list, so i steps back to
                    // count it again: with 5 structs and i at 3, it becomes 2 and 3 are pending. A
                    // further postponed struct of the same client finds the list dropped and adds
                    // 1 by itself.
                    if (r->i > 0) --r->i;
                    s_.pending_structs += r->refs.size() - r->i;
                    r->refs.clear();
                    r->i = 0;
                    r->dropped = true;
                } else {
                    s_.pending_structs += 1;
                }
                ids.erase(std::remove(ids.begin(), ids.end(), client), ids.end());
            }
            stack.clear();
        };

        DocStorage::ClientRefs* cur = next_target();
        if (!cur) return;
        Item* head = cur->refs[cur->i++];
        while (error_.empty()) {
            // A Skip is passed over without raising the state. After structs 0..4 and a skip of
            // 5..9, the next struct at 10 meets state 5, gets offset -5 and is kept back.
            if (head->skind != StructKind::Skip) {
                std::uint64_t client = head->id.client;
                std::int64_t local;
                if (client == state_client && state_slot) {
                    local = *state_slot;
                } else {
                    auto st = state.find(client);
                    if (st == state.end()) st = state.emplace(client, get_state(client)).first;
                    state_client = client;
                    state_slot = &st->second;
                    local = st->second;
                }
                std::int64_t offset = local - head->id.clock;
                if (offset < 0) {
                    stack.push_back(head);
                    keep_back();
                } else {
                    // The test on error_ has to come before the use of has_missing, since a failed
                    // lookup also returns false.
                    std::uint64_t missing = 0;
                    bool has_missing = get_missing(head, missing);
                    if (!error_.empty()) break;
                    if (has_missing) {
                        stack.push_back(head);
                        auto* r = refs_of(missing);
                        // Work moves to the client that is waited for, and the postponed struct is
                        // tried again from the stack. Each move takes one more struct from a list,
                        // so clients that wait for each other still come to an end: a list runs
                        // out and the stack is kept back.
                        if (!r || r->i >= r->refs.size()) {
                            keep_back();
                        } else {
                            head = r->refs[r->i++];
                            continue;
                        }
                    } else if (offset == 0 || offset < head->length) {
                        if (head->is_gc()) integrate_gc(head, offset);
                        else integrate_item(head, offset);
                        *state_slot = head->id.clock + head->length;
                    }
                }
            }
            if (!stack.empty()) {
                // Postponed structs come before new ones, latest first, because each waits for
                // something that was taken up after it.
                head = stack.back();
                stack.pop_back();
            } else if (cur && cur->i < cur->refs.size()) {
                head = cur->refs[cur->i++];
            } else {
                cur = next_target();
                if (!cur) break;
                head = cur->refs[cur->i++];
            }
        }
    }

    // ---- the delete set ---------------------------------------------------------------

    void apply_delete_set() {
        for (const DeleteRange& d : s_.delete_set) {
            std::int64_t state = get_state(d.client);
            std::int64_t end = d.clock + d.len;
            if (d.clock >= state) {
                // The JavaScript library keeps such a range pending by encoding
                // it, and its encoder refuses an empty range.
                if (d.len == 0) {
                    fail();
                    return;
                }
                ++s_.pending_deletes;
                continue;
            }
            // A range that reaches past the state counts as pending but is still applied as far as
            // it goes: with state 10 and a range of 5 from clock 8, units 8 and 9 are deleted.
            if (state < end) ++s_.pending_deletes;
            auto* v = structs_of(d.client);
            if (!v) {
                fail();
                return;
            }
            auto idx = find_index(*v, d.clock);
            if (idx < 0) {
                fail();
                return;
            }
            auto i = static_cast<std::size_t>(idx);
            Item* st = (*v)[i];
            // Take an item 5..14 and a range of 4 from clock 8. The first split leaves 5..7 alone
            // and i moves to 8..14; the loop then cuts at 12, deletes 8..11 and stops at the piece
            // that starts at 12. Ranges that overlap do no harm, since deleted items are left as
            // they are.
            if (!st->deleted && st->id.clock < d.clock) {
                Item* r = split_item(st, d.clock - st->id.clock);
                v->insert(v->begin() + static_cast<std::ptrdiff_t>(i) + 1, r);
                ++i;
            }
            while (i < v->size()) {
                st = (*v)[i++];
                if (st->id.clock >= end) break;
                if (!st->deleted) {
                    // The tail is cut off before the deletion, because a part split from a deleted
                    // item is marked deleted too.
                    if (end < st->id.clock + st->length) {
                        Item* r = split_item(st, end - st->id.clock);
                        v->insert(v->begin() + static_cast<std::ptrdiff_t>(i), r);
                    }
                    delete_item(st);
                }
            }
        }
    }

    DocStorage& s_;
    std::string error_;
    std::uint64_t cached_client_ = Id::kNone;
    std::vector<Item*>* cached_structs_ = nullptr;
    // Both counters are raised before use and keep rising for the whole run, so stamps from
    // earlier scans do not match a new one.
    std::uint32_t epoch_before_ = 0;
    std::uint32_t epoch_conflict_ = 0;
    std::unordered_map<std::uint64_t, DocStorage::ClientRefs*> refs_index_;
};

}  // namespace

// On an error nothing is rolled back: the storage keeps the structs and deletions made up to that
// point. Structs and ranges kept back are no error; they show up in the pending counts.
Status integrate_update(DocStorage& s) {
    Integrator in(s);
    return in.run();
}

}  // namespace qwl::yjs
