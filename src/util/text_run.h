// A stretch of text with one formatting: what a chapter document's text holds
// between two changes of marks, and what the import readers make of a file's
// runs. One type for both, so a style the manuscript learns is one the
// readers can fill in.
#pragma once

#include <optional>
#include <string>

namespace qwl {

struct TextRun {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool superscript = false;
    bool subscript = false;
    // The document's own type size and face; the import readers leave them
    // absent.
    std::optional<std::string> font_size = std::nullopt;
    std::optional<std::string> font_family = std::nullopt;

    bool operator==(const TextRun&) const = default;
};

}  // namespace qwl
