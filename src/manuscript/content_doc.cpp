// Loading a chapter document and deriving its plain text. The walks use an
// explicit stack: a stored document decides how deep its nodes nest.
#include "manuscript/content_doc.h"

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

std::string document_plain_text(const yjs::Doc& doc) {
    std::string out;
    auto root = doc.root(kRootName);
    if (!root) return out;
    for (yjs::Type child = root->first_child_type(); child; child = child.next_sibling_type()) {
        // A block inserted on an open branch is not a block of main text. Main
        // text in it (the second half of a paragraph split on the branch)
        // belongs to the block before, as rejecting the split would join it.
        bool inserted = child.kind() == yjs::TypeKind::XmlElement && is_inserted_paragraph(child);
        if (!inserted && !out.empty()) out += "\n\n";
        collect_node_text(child, out);
    }
    return out;
}

Result<std::string> chapter_plain_text(std::span<const std::uint8_t> bytes) {
    auto doc = load_chapter_doc(bytes);
    if (!doc.ok()) return std::move(doc).take_error();
    return document_plain_text(doc.value());
}

}  // namespace qwl::manuscript
