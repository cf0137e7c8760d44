// Time sections of a chapter: the writer marks a jump in story time by
// wrapping blocks in a top-level `timeBreak` element (with a `label`). The
// document divides into the flow text between wrappers and each wrapper,
// numbered from 0 in document order. State markers (inline `stateMarker`
// nodes, `stateId` = the marker row's id) are placed in the section they
// stand in. Both come from one walk, so they always number alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"
#include "yjs/yjs.h"

namespace qwl::manuscript {

struct TimeSection {
    std::int64_t section_index = 0;
    std::string label;         // the wrapper's label; "" for flow text
    bool is_flow = true;
    std::string preview_text;  // first 200 characters, then trimmed
    std::int64_t word_count = 0;
};

// (marker id, section index).
using MarkerSection = std::pair<std::int64_t, std::int64_t>;

struct TimeSectionSplit {
    std::vector<TimeSection> sections;  // at least one
    std::vector<MarkerSection> markers; // document order
};

// Splits the document. Flow blocks join with one space (also an empty one
// after some text); a wrapper's blocks join with nothing between them, as the
// plain text joins nested blocks. A document with no "prosemirror" fragment,
// or with no text at all, is one empty flow section.
// With `counted` false the sections keep their numbers, labels and kinds but
// no preview text and no word count, for callers that only place markers.
TimeSectionSplit split_time_sections(const yjs::Doc& doc, bool counted = true);

inline std::vector<TimeSection> document_time_sections(const yjs::Doc& doc) {
    return split_time_sections(doc).sections;
}
inline std::vector<MarkerSection> marker_sections(const yjs::Doc& doc) { return split_time_sections(doc).markers; }

// `stateId` read as a signed 64-bit decimal: an optional sign, then digits
// only; anything else (or an overflow) is no id.
std::optional<std::int64_t> parse_state_id(std::string_view text);

// {section_index, label, is_flow, preview_text, word_count}.
Json time_section_json(const TimeSection& s);

}  // namespace qwl::manuscript
