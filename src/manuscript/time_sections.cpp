// Time sections and marker positions. See time_sections.h.
#include "manuscript/time_sections.h"

#include <charconv>

#include "manuscript/content_doc.h"
#include "text_utils/text_utils.h"
#include "util/unicode.h"

namespace qwl::manuscript {
namespace {

constexpr std::size_t kPreviewChars = 200;

TimeSection make_section(std::int64_t index, std::string label, bool is_flow, const std::string& text) {
    unicode::CharText chars(text);
    std::string preview(unicode::trim_white_space(chars.slice(0, kPreviewChars)));
    return TimeSection{index, std::move(label), is_flow, std::move(preview),
                       static_cast<std::int64_t>(text_utils::count_word_runs(chars.chars()))};
}

// Appends a position for every `stateMarker` at or below `node`, in document
// order. Iterative: damaged bytes may nest deeply.
void collect_state_marker_ids(const yjs::Type& node, std::int64_t section, std::vector<MarkerSection>& out) {
    std::vector<yjs::Type> stack{node};
    while (!stack.empty()) {
        yjs::Type t = stack.back();
        stack.pop_back();
        if (!t || t.kind() == yjs::TypeKind::XmlText) continue;
        if (t.kind() == yjs::TypeKind::XmlElement && t.name() == "stateMarker") {
            if (auto v = t.get("stateId"))
                if (auto id = parse_state_id(v->text_form())) out.emplace_back(*id, section);
        }
        // Children pushed last-first so that they pop in document order.
        std::vector<yjs::Type> children = t.child_types();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
}

std::string node_text(const yjs::Type& node) {
    std::string s;
    collect_node_text(node, s);
    return s;
}

}  // namespace

std::optional<std::int64_t> parse_state_id(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars takes a leading '-' but not '+'.
    std::string_view number = text.front() == '+' ? text.substr(1) : text;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

TimeSectionSplit split_time_sections(const yjs::Doc& doc, bool counted) {
    TimeSectionSplit out;
    auto root = doc.root(kRootName);
    // Flow text gathered since the last wrapper. A marker takes the number the
    // next section will get: that of the flow when it has text, else that of
    // the wrapper that follows, as no flow section is emitted for it then.
    std::string flow;
    std::int64_t next = 0;  // number of the next section
    auto emit = [&](std::string label, bool is_flow, const std::string& text) {
        if (counted) out.sections.push_back(make_section(next++, std::move(label), is_flow, text));
        else out.sections.push_back(TimeSection{next++, std::move(label), is_flow, {}, 0});
    };
    if (root) {
        for (yjs::Type child = root->first_child_type(); child; child = child.next_sibling_type()) {
            bool element = child.kind() == yjs::TypeKind::XmlElement;
            if (element && child.name() == "timeBreak") {
                // The flow before the wrapper is a section when it has text, or
                // when nothing came before it (a chapter opening with a jump).
                if (!flow.empty() || next == 0) {
                    emit("", true, flow);
                    flow.clear();
                }
                collect_state_marker_ids(child, next, out.markers);
                std::string text;
                for (yjs::Type c = child.first_child_type(); c; c = c.next_sibling_type()) collect_node_text(c, text);
                std::string label;
                if (auto v = child.get("label")) label = v->text_form();
                emit(std::move(label), false, text);
                continue;
            }
            collect_state_marker_ids(child, next, out.markers);
            std::string text = node_text(child);
            if (element && !flow.empty()) flow.push_back(' ');
            flow += text;
        }
    }
    if (!flow.empty() || next == 0) emit("", true, flow);
    return out;
}

Json time_section_json(const TimeSection& s) {
    Json j = Json::object();
    j["section_index"] = s.section_index;
    j["label"] = s.label;
    j["is_flow"] = s.is_flow;
    j["preview_text"] = s.preview_text;
    j["word_count"] = s.word_count;
    return j;
}

}  // namespace qwl::manuscript
