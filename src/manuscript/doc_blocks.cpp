// The block walks for typesetting and the manuscript PDF.
#include "manuscript/doc_blocks.h"

namespace qwl::manuscript {

// Turns a chapter's stored bytes into a flat list of formatted blocks and writes such a list as
// JSON. blocks() loads the document, asks top_level_split_fates what becomes of each root child,
// and then walks a kept child straight into the result, or a joined one into a temporary list that
// join_blocks merges. During a walk, enter() decides node by node whether to emit a block, skip or
// descend, and RunReader turns text deltas into runs. The Walk value passed down is what separates
// typesetting from PDF output; results gather in vectors owned by the callers.
TextRun line_break_run() {
    TextRun r;
    r.text = std::string(kLineBreakText);
    return r;
}

TextRun item_join_run() {
    TextRun r;
    r.text = " ";
    return r;
}

// The list fields keep their defaults, which matters because the defaulted operator== compares
// them for paragraphs too.
DocBlock DocBlock::paragraph(std::vector<TextRun> runs, TextAlign align) {
    DocBlock b;
    b.kind = Kind::Paragraph;
    b.runs = std::move(runs);
    b.align = align;
    return b;
}

DocBlock DocBlock::scene_break() {
    DocBlock b;
    b.kind = Kind::SceneBreak;
    return b;
}

DocBlock DocBlock::list(bool ordered, std::vector<std::vector<TextRun>> items) {
    DocBlock b;
    b.kind = Kind::List;
    b.ordered = ordered;
    b.items = std::move(items);
    return b;
}

namespace {

// A formatting flag is set by any value except null, undefined and false: the
// editor stores an empty object for a mark without attributes.
bool flag_of(const yjs::Value& v) {
    switch (v.kind()) {
        case yjs::ValueKind::Undefined:
        case yjs::ValueKind::Null: return false;
        case yjs::ValueKind::Bool: return v.as_bool();
        // An empty string or an empty array lands here too and sets the flag.
        default: return true;
    }
}

// Appends at most one run per delta operation and never merges neighbours, even when their
// formatting is equal. It holds a reference, so the vector must outlive the visit.
struct RunReader : yjs::DeltaVisitor {
    std::vector<TextRun>& out;
    explicit RunReader(std::vector<TextRun>& o) : out(o) {}
    void op(yjs::DeltaOp::Kind kind, std::string_view text, const yjs::Value&, std::span<const yjs::FormatAttr> attrs) override {
        // The key's presence is enough, whatever its value. The plain text applies the same test,
        // so both leave out the same inserted text.
        for (const auto& a : attrs)
            if (a.key == "insertion") return;
        // Embedded objects and empty texts give no run, which keeps the rule that a run's text is
        // never empty.
        if (kind != yjs::DeltaOp::Kind::Text || text.empty()) return;
        TextRun r;
        r.text.assign(text);
        for (const auto& a : attrs) {
            std::string_view k = a.key;
            // Two keys can set one flag, and the later attribute wins: bold true followed by
            // strong false leaves r.bold false.
            if (k == "bold" || k == "strong") r.bold = flag_of(a.value);
            else if (k == "italic" || k == "em") r.italic = flag_of(a.value);
            else if (k == "underline") r.underline = flag_of(a.value);
            else if (k == "strike" || k == "s") r.strike = flag_of(a.value);
            else if (k == "superscript") r.superscript = flag_of(a.value);
            else if (k == "subscript") r.subscript = flag_of(a.value);
            else if (k == "textStyle" && a.value.is_object()) {
                // Only a string is taken; with any other kind the field stays unset and reaches
                // the JSON as null.
                if (const auto* fs = a.value.find("fontSize"); fs && fs->is_string()) r.font_size = std::string(fs->as_string());
                if (const auto* ff = a.value.find("fontFamily"); ff && ff->is_string()) r.font_family = std::string(ff->as_string());
            }
        }
        out.push_back(std::move(r));
    }
};

// A heading holding a text, a hard break and a second text becomes one paragraph of three runs for
// Pdf, but two left-aligned paragraphs for Typesetting, which descends into it.
enum class Walk { Typesetting, Pdf };

// Handles one node of a walk; true when its children are to be walked.
// `as_main` walks an inserted block as main text (a split's second half).
bool enter(const yjs::Type& t, Walk walk, std::vector<DocBlock>& out, bool as_main = false) {
    switch (t.kind()) {
        case yjs::TypeKind::XmlText: {
            auto runs = read_text_runs(t);
            // A bare text without runs gives no block, whereas a paragraph element below gives one
            // even when empty.
            if (!runs.empty()) out.push_back(DocBlock::paragraph(std::move(runs), TextAlign::Left));
            return false;
        }
        case yjs::TypeKind::XmlFragment:
        case yjs::TypeKind::Unknown: return true;
        case yjs::TypeKind::XmlElement: break;
        default: return false;
    }
    // Without as_main an inserted block is left out together with everything under it.
    if (!as_main && is_inserted_paragraph(t)) return false;
    std::string_view name = t.name();
    if (name == "paragraph" || (walk == Walk::Pdf && name == "heading")) {
        out.push_back(DocBlock::paragraph(read_paragraph_runs(t), read_text_align(t)));
        return false;
    }
    if (name == "horizontalRule") {
        out.push_back(DocBlock::scene_break());
        return false;
    }
    if (name == "noteMarker" || name == "stateMarker") return false;
    if (walk == Walk::Pdf && (name == "bulletList" || name == "orderedList")) {
        auto items = read_list_items(t);
        // A list without any listItem child is skipped, so a List block always has at least one
        // item.
        if (!items.empty()) out.push_back(DocBlock::list(name == "orderedList", std::move(items)));
        return false;
    }
    // Containers such as quotations emit nothing themselves; the blocks inside them land in `out`
    // at this place.
    return true;
}

void walk(const yjs::Type& node, Walk kind, std::vector<DocBlock>& out, bool as_main = false) {
    if (!node || !enter(node, kind, out, as_main)) return;
    // Each stack entry is the next node to visit at its depth, and a null entry means that level
    // is finished. as_main covers only the start node, so inserted blocks further down are still
    // skipped.
    std::vector<yjs::Type> next{node.first_child_type()};
    while (!next.empty()) {
        yjs::Type t = next.back();
        if (!t) {
            next.pop_back();
            continue;
        }
        // The sibling must be stored before a child is pushed, since afterwards back() would be
        // the child's level.
        next.back() = t.next_sibling_type();
        if (enter(t, kind, out)) next.push_back(t.first_child_type());
    }
}

// Appends the blocks of a split's second half to those of the block it joins,
// as rejecting the split joins them: a paragraph's runs continue the last
// paragraph, a list's items the last list; anything else follows as it is.
void join_blocks(std::string_view name, std::vector<DocBlock>& joined, std::vector<DocBlock>& out, std::size_t before_start) {
    // `rest` marks the first block not yet merged; at most one is merged and the others follow
    // unchanged.
    auto rest = joined.begin();
    // If the kept block produced nothing, out.size() equals before_start and out.back() would
    // belong to an earlier block, so nothing may be merged into it.
    if (out.size() > before_start && rest != joined.end() && out.back().kind == rest->kind) {
        DocBlock& last = out.back();
        // Equal kinds are not enough: a quotation also yields paragraphs, but its name is no text
        // block, so they stay separate. The last paragraph keeps its own alignment.
        if (last.kind == DocBlock::Kind::Paragraph && is_text_block(name)) {
            // A code block's line feeds have no place in a paragraph.
            for (auto& r : rest->runs) {
                if (name == "codeBlock") std::erase(r.text, '\n');
                // A run of only line feeds is empty after the erase and is dropped here.
                if (!r.text.empty()) last.runs.push_back(std::move(r));
            }
            ++rest;
        } else if (last.kind == DocBlock::Kind::List && (name == "bulletList" || name == "orderedList")) {
            // The items take on the first list's numbering or bullets, as `ordered` is left alone.
            for (auto& item : rest->items) last.items.push_back(std::move(item));
            ++rest;
        }
    }
    out.insert(out.end(), std::make_move_iterator(rest), std::make_move_iterator(joined.end()));
}

std::vector<DocBlock> blocks(std::span<const std::uint8_t> content, Walk kind) {
    std::vector<DocBlock> out;
    auto doc = load_chapter_doc(content);
    if (!doc.ok()) return out;  // an unreadable chapter has no text to set
    auto root = doc.value().root(kRootName);
    if (!root) return out;
    // A block split on an open branch reads as rejecting the split leaves it,
    // the way the plain text reads it.
    auto fates = top_level_split_fates(*root);
    // kept_start is where the latest kept block's output begins in `out`. With fates Keep, Join,
    // Keep and one paragraph each, it is 0 for the first two children, whose paragraphs merge, and
    // 1 for the third.
    std::size_t i = 0, kept_start = 0;
    for (yjs::Type child = root->first_child_type(); child; child = child.next_sibling_type(), ++i) {
        SplitFate fate = i < fates.size() ? fates[i] : SplitFate::Keep;
        // Joins behind a dropped block were already turned into drops, so a remaining Join always
        // refers to the latest kept block.
        if (fate == SplitFate::Drop) continue;
        if (fate == SplitFate::Keep) {
            kept_start = out.size();
            // The fates have already settled inserted top-level blocks, so enter() must not skip
            // this one again.
            walk(child, kind, out, true);
            continue;
        }
        std::vector<DocBlock> joined;
        walk(child, kind, joined, true);
        join_blocks(child.kind() == yjs::TypeKind::XmlElement ? child.name() : std::string_view(), joined, out, kept_start);
    }
    return out;
}

}  // namespace

void append_text_runs(const yjs::Type& text, std::vector<TextRun>& out) {
    RunReader r(out);
    text.visit_delta(r);
}

std::vector<TextRun> read_text_runs(const yjs::Type& text) {
    std::vector<TextRun> out;
    append_text_runs(text, out);
    return out;
}

std::vector<TextRun> read_paragraph_runs(const yjs::Type& element) {
    std::vector<TextRun> out;
    // A text "one", a hard break and a text "two" give three runs, the middle one being the
    // line-break run.
    for (yjs::Type c = element.first_child_type(); c; c = c.next_sibling_type()) {
        if (c.kind() == yjs::TypeKind::XmlText) append_text_runs(c, out);
        else if (c.kind() == yjs::TypeKind::XmlElement && c.name() == "hardBreak") out.push_back(line_break_run());
    }
    return out;
}

std::vector<std::vector<TextRun>> read_list_items(const yjs::Type& list) {
    std::vector<std::vector<TextRun>> items;
    for (yjs::Type li = list.first_child_type(); li; li = li.next_sibling_type()) {
        if (li.kind() != yjs::TypeKind::XmlElement || li.name() != "listItem") continue;
        std::vector<TextRun> item;
        for (yjs::Type c = li.first_child_type(); c; c = c.next_sibling_type()) {
            if (c.kind() != yjs::TypeKind::XmlElement) continue;
            auto runs = read_paragraph_runs(c);
            // The space goes only between runs: paragraphs "a", an empty one and "b" give "a", "
            // ", "b", with no double space.
            if (!item.empty() && !runs.empty()) item.push_back(item_join_run());
            for (auto& r : runs) item.push_back(std::move(r));
        }
        // An item without runs is still added, so the items after it keep their numbers.
        items.push_back(std::move(item));
    }
    return items;
}

// as_main stays false here, so an inserted start node gives no blocks, and splits are not undone
// as they are for whole documents.
void walk_blocks_for_typesetting(const yjs::Type& node, std::vector<DocBlock>& out) { walk(node, Walk::Typesetting, out); }
void walk_blocks_for_pdf(const yjs::Type& node, std::vector<DocBlock>& out) { walk(node, Walk::Pdf, out); }

std::vector<DocBlock> document_blocks_for_typesetting(std::span<const std::uint8_t> content) { return blocks(content, Walk::Typesetting); }
std::vector<DocBlock> document_blocks_for_pdf(std::span<const std::uint8_t> content) { return blocks(content, Walk::Pdf); }

Json text_run_json(const TextRun& r) {
    Json j = Json::object();
    j["text"] = r.text;
    j["bold"] = r.bold;
    j["italic"] = r.italic;
    j["underline"] = r.underline;
    j["strike"] = r.strike;
    j["superscript"] = r.superscript;
    j["subscript"] = r.subscript;
    // An unset font is written as null rather than left out, so each run has the same keys.
    j["font_size"] = r.font_size ? Json(*r.font_size) : Json(nullptr);
    j["font_family"] = r.font_family ? Json(*r.font_family) : Json(nullptr);
    return j;
}

Json doc_blocks_json(const std::vector<DocBlock>& blocks) {
    Json out = Json::array();
    for (const auto& b : blocks) {
        Json j = Json::object();
        // Only the fields of the block's own kind are written; an empty paragraph still gets an
        // empty "runs" array.
        switch (b.kind) {
            case DocBlock::Kind::Paragraph: {
                j["type"] = "paragraph";
                j["align"] = std::string(text_align_name(b.align));
                Json runs = Json::array();
                for (const auto& r : b.runs) runs.push_back(text_run_json(r));
                j["runs"] = std::move(runs);
                break;
            }
            case DocBlock::Kind::SceneBreak: j["type"] = "scene_break"; break;
            case DocBlock::Kind::List: {
                j["type"] = "list";
                j["ordered"] = b.ordered;
                Json items = Json::array();
                for (const auto& item : b.items) {
                    Json runs = Json::array();
                    for (const auto& r : item) runs.push_back(text_run_json(r));
                    items.push_back(std::move(runs));
                }
                j["items"] = std::move(items);
                break;
            }
        }
        out.push_back(std::move(j));
    }
    return out;
}

}  // namespace qwl::manuscript
