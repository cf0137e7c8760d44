// Loading a chapter document and deriving its plain text. The walks use an
// explicit stack: a stored document decides how deep its nodes nest.
#include "manuscript/content_doc.h"

#include <algorithm>
#include <vector>

namespace qwl::manuscript {

Result<yjs::Doc> load_chapter_doc(std::span<const std::uint8_t> bytes) {
    yjs::Doc doc;
    if (bytes.empty()) return doc;
    auto update = yjs::decode_update_v1(bytes);
    if (!update.ok()) return err(std::string(kDecodeFailed) + update.error());
    auto applied = doc.apply_update(std::move(update).take());
    if (!applied.ok()) return err(std::string(kApplyFailed) + applied.error());
    return doc;
}

Status check_chapter_doc(std::span<const std::uint8_t> bytes) {
    // Loaded whole, not only decoded: an update that decodes but cannot be
    // applied fails every reader just the same.
    auto doc = load_chapter_doc(bytes);
    if (!doc.ok()) return std::move(doc).take_error();
    return {};
}

namespace {

constexpr std::string_view kInserted = "paragraphInserted";

// Whether the value's text form contains "paragraphInserted". A JSON text
// contains that plain ASCII word exactly when one of its strings (a key or a
// value) does, so the check looks at the strings without writing the text.
bool mentions_inserted(const yjs::Value& v) {
    switch (v.kind()) {
        case yjs::ValueKind::String: return v.as_string().find(kInserted) != std::string_view::npos;
        case yjs::ValueKind::SubDoc: return v.subdoc_guid().find(kInserted) != std::string_view::npos;
        case yjs::ValueKind::Array:
            for (const auto& e : v.as_array())
                if (mentions_inserted(e)) return true;
            return false;
        case yjs::ValueKind::Object:
            for (const auto& e : v.as_object()) {
                // Keys whose value is undefined are not written.
                if (e.value.kind() == yjs::ValueKind::Undefined) continue;
                if (e.key.find(kInserted) != std::string_view::npos || mentions_inserted(e.value)) return true;
            }
            return false;
        default: return false;
    }
}

bool has_insertion(std::span<const yjs::FormatAttr> attrs) {
    for (const auto& a : attrs)
        if (a.key == "insertion") return true;
    return false;
}

// The characters of the text inserts without the "insertion" mark, appended
// run by run (the delta's joined inserts would only be copied twice).
struct TextCollector : yjs::TextRunVisitor {
    std::string& out;
    explicit TextCollector(std::string& o) : out(o) {}
    void run(std::string_view text, std::span<const yjs::FormatAttr> attrs) override {
        if (!has_insertion(attrs)) out.append(text);
    }
};

}  // namespace

bool is_inserted_paragraph(const yjs::Type& element) {
    auto v = element.get("dataTracked");
    if (!v) return false;
    if (v->kind() == yjs::ValueKind::Undefined) return false;  // its text form is "undefined"
    return mentions_inserted(*v);
}

TextAlign read_text_align(const yjs::Type& element) {
    auto v = element.get("textAlign");
    if (!v || !v->is_string()) return TextAlign::Left;
    std::string_view s = v->as_string();
    if (s == "center") return TextAlign::Center;
    if (s == "right") return TextAlign::Right;
    if (s == "justify") return TextAlign::Justify;
    return TextAlign::Left;
}

std::string_view text_align_name(TextAlign a) {
    switch (a) {
        case TextAlign::Left: return "left";
        case TextAlign::Center: return "center";
        case TextAlign::Right: return "right";
        case TextAlign::Justify: return "justify";
    }
    return "left";
}

namespace {

// Visits every node under `node` in document order without recursion (deep
// nesting in damaged bytes must not exhaust the stack). `enter(t)` handles one
// node and says whether its children are to be visited.
template <typename Enter>
void walk_children(const yjs::Type& node, Enter&& enter) {
    std::vector<yjs::Type> next{node.first_child_type()};
    while (!next.empty()) {
        yjs::Type t = next.back();
        if (!t) {
            next.pop_back();
            continue;
        }
        next.back() = t.next_sibling_type();
        if (enter(t)) next.push_back(t.first_child_type());
    }
}

}  // namespace

void collect_node_text(const yjs::Type& node, std::string& out) {
    TextCollector texts(out);
    // Handles one node; true when its children are to be visited.
    auto enter = [&](const yjs::Type& t) {
        switch (t.kind()) {
            case yjs::TypeKind::XmlText: t.visit_text_runs(texts); return false;
            // A block inserted on an open branch is walked too: its inserted
            // text is skipped run by run, and what is left is main text that
            // a split moved into it.
            case yjs::TypeKind::XmlElement: return true;
            case yjs::TypeKind::XmlFragment:
            case yjs::TypeKind::Unknown: return true;
            default: return false;
        }
    };
    if (!node || !enter(node)) return;
    walk_children(node, enter);
}

namespace {

// What the join of an inserted block needs to know of a top-level block.
struct TopBlock {
    std::size_t index = 0;  // position among the root's children
    std::string_view name;  // element name; empty for anything else
    bool inserted = false;
    bool plain = true;          // only unformatted text and line breaks
    bool only_inserted = true;  // nothing but inserted text and line breaks
    std::string text;
    // The text as a code block takes it: each line break a line feed.
    std::string code_text;
};

bool is_list(std::string_view n) { return n == "bulletList" || n == "orderedList"; }
// Whether `after` can be joined onto the end of `before` the way rejecting
// the split joins it: two text blocks (into a code block only text without
// any mark, line breaks becoming line feeds), two lists, or a quotation after
// a quotation or a time break (whose content takes the quotation's blocks).
// An empty block joins only a text block: before a list or a quotation it is
// no second half of anything.
bool joins(const TopBlock& before, const TopBlock& after) {
    if (is_text_block(after.name)) {
        if (!is_text_block(before.name)) return false;
        return before.name != "codeBlock" || after.plain;
    }
    if (is_list(after.name)) return is_list(before.name);
    if (after.name == "blockquote") return before.name == "blockquote" || before.name == "timeBreak";
    return false;
}

// Element names that hold no content of their own: a block left with only
// these around inserted text is empty. Markers and unknown inline nodes are
// content (a note's anchor keeps its block).
bool is_structure(std::string_view n) {
    return n == "hardBreak" || n == "horizontalRule" || n == "paragraph" || n == "heading" || n == "codeBlock" ||
           n == "blockquote" || n == "listItem" || is_list(n) || n == "timeBreak";
}

bool is_format_change_key(std::string_view k) { return k.substr(0, 12) == "formatChange"; }

// The run's formatting once rejecting has taken off deletion marks and undone
// format changes (their added format goes, a removed one comes back): true
// when nothing is left.
bool plain_after_reject(std::span<const yjs::FormatAttr> attrs) {
    std::vector<std::string_view> undone;
    for (const auto& a : attrs) {
        if (!is_format_change_key(a.key) || a.value.kind() != yjs::ValueKind::Object) continue;
        for (const auto& e : a.value.as_object()) {
            if (e.key == "formatRemoved" && e.value.is_string() && !e.value.as_string().empty()) return false;
            if (e.key == "formatAdded" && e.value.is_string()) undone.push_back(e.value.as_string());
        }
    }
    for (const auto& a : attrs) {
        if (a.key == "deletion" || is_format_change_key(a.key)) continue;
        if (std::find(undone.begin(), undone.end(), a.key) != undone.end()) continue;
        return false;
    }
    return true;
}

struct RunScanner : yjs::DeltaVisitor {
    TopBlock& block;
    explicit RunScanner(TopBlock& b) : block(b) {}
    void op(yjs::DeltaOp::Kind kind, std::string_view text, const yjs::Value&, std::span<const yjs::FormatAttr> attrs) override {
        if (kind != yjs::DeltaOp::Kind::Text) {
            block.plain = false;
            block.only_inserted = false;
            return;
        }
        if (!has_insertion(attrs)) {
            block.only_inserted = false;
            block.code_text.append(text);
        }
        // Inserted text is still marked when the join is tried.
        if (!plain_after_reject(attrs)) block.plain = false;
    }
};

// Looks at everything under a top-level block for `plain` and `only_inserted`.
void scan_block(const yjs::Type& node, TopBlock& block) {
    RunScanner runs(block);
    walk_children(node, [&](const yjs::Type& t) {
        if (t.kind() == yjs::TypeKind::XmlText) {
            t.visit_delta(runs);
            return false;
        }
        std::string_view name = t.name();
        if (t.kind() != yjs::TypeKind::XmlElement || !is_structure(name)) block.only_inserted = false;
        // A line break joins a code block as a line feed; any other node
        // inside a text block does not fit there.
        if (name == "hardBreak") block.code_text += '\n';
        else block.plain = false;
        return true;
    });
}

}  // namespace

namespace {

// Reads the top-level blocks and undoes the splits of an open branch as
// rejecting them would, last first: an inserted block's main text (the
// second half of a split) joins the block before where the two can be
// joined; a block that joins nothing and holds nothing but inserted text and
// line breaks goes (unless it is the only block); any other stays a block of
// its own. `fates` receives what became of each top-level child.
std::vector<TopBlock> undo_splits(const yjs::Type& root, std::vector<SplitFate>& fates) {
    std::vector<TopBlock> blocks;
    for (yjs::Type child = root.first_child_type(); child; child = child.next_sibling_type()) {
        TopBlock& b = blocks.emplace_back();
        b.index = blocks.size() - 1;
        if (child.kind() == yjs::TypeKind::XmlElement) {
            b.name = child.name();
            b.inserted = is_inserted_paragraph(child);
        }
        if (b.inserted) scan_block(child, b);
        collect_node_text(child, b.text);
    }
    fates.assign(blocks.size(), SplitFate::Keep);
    for (std::size_t i = blocks.size(); i-- > 0;) {
        if (!blocks[i].inserted) continue;
        if (i > 0 && joins(blocks[i - 1], blocks[i])) {
            TopBlock& before = blocks[i - 1];
            TopBlock& after = blocks[i];
            // A code block's line feeds become line breaks in a paragraph,
            // and a paragraph's line breaks line feeds in a code block.
            if (before.name == "codeBlock") {
                before.text += after.code_text;
            } else if (after.name == "codeBlock") {
                std::erase(after.text, '\n');
                before.text += after.text;
            } else {
                before.text += after.text;
            }
            before.code_text += after.code_text;
            before.plain = before.plain && after.plain;
            before.only_inserted = before.only_inserted && after.only_inserted;
            fates[after.index] = SplitFate::Join;
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (blocks[i].only_inserted && blocks.size() > 1) {
            fates[blocks[i].index] = SplitFate::Drop;
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            blocks[i].inserted = false;
        }
    }
    // What joined a block that went goes with it.
    SplitFate target = SplitFate::Keep;
    for (auto& f : fates) {
        if (f != SplitFate::Join) target = f;
        else if (target == SplitFate::Drop) f = SplitFate::Drop;
    }
    return blocks;
}

}  // namespace

std::vector<SplitFate> top_level_split_fates(const yjs::Type& root) {
    std::vector<SplitFate> fates;
    undo_splits(root, fates);
    return fates;
}

std::string document_plain_text(const yjs::Doc& doc) {
    std::string out;
    auto root = doc.root(kRootName);
    if (!root) return out;
    std::vector<SplitFate> fates;
    for (const auto& b : undo_splits(*root, fates)) {
        if (!out.empty()) out += "\n\n";
        out += b.text;
    }
    return out;
}

Result<std::string> chapter_plain_text(std::span<const std::uint8_t> bytes) {
    auto doc = load_chapter_doc(bytes);
    if (!doc.ok()) return std::move(doc).take_error();
    return document_plain_text(doc.value());
}

bool is_text_block(std::string_view n) { return n == "paragraph" || n == "heading" || n == "codeBlock"; }

}  // namespace qwl::manuscript
