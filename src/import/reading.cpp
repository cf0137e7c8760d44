// The bounds of one import and the notes its readers leave for the writer.
#include <algorithm>

#include <fmt/format.h>

#include "import/import.h"

namespace qwl::import {

namespace {

// A comma goes before a digit when the number of digits left is a multiple of three: in "1234567"
// that is at index 1 with six left and at index 4 with three left. The test i > 0 keeps "123456"
// from starting with a comma.
std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// The references a warning names; more are counted, not listed.
constexpr std::size_t kNamedReferences = 5;

}  // namespace

std::string too_many_blocks_message(std::size_t limit) {
    return fmt::format("The file holds more than {} paragraphs, more than any manuscript; it was not imported.",
                       grouped(limit));
}

std::string too_many_runs_message(std::size_t limit) {
    return fmt::format(
        "The file holds more than {} separately formatted pieces of text, more than any manuscript; it was not "
        "imported.",
        grouped(limit));
}

std::string too_deep_message(std::size_t limit) {
    return fmt::format(
        "The file nests its elements more than {} levels deep, deeper than any manuscript; it was not imported.",
        grouped(limit));
}

// Exactly max_runs runs pass and the next one fails. The counter lives in the Reading, so it adds
// up over every text parsed with the same object.
Status Reading::count_run() {
    if (++runs_ > limits_.max_runs) return err(too_many_runs_message(limits_.max_runs));
    return {};
}

Status Reading::add_block(Blocks& blocks, ImportBlock block) {
    // Tested before the push, so the list never grows past max_blocks. Here the size of `blocks`
    // is the count, so callers must keep appending to one list for the bound to cover the whole
    // import.
    if (blocks.size() >= limits_.max_blocks) return err(too_many_blocks_message(limits_.max_blocks));
    blocks.push_back(std::move(block));
    return {};
}

Error Reading::parse_error(const xml::Reader& reader) const {
    // Asked first so that nesting past the limit gets its own message and not the reader's general
    // error text.
    if (reader.too_deep()) return err(too_deep_message(limits_.max_depth));
    return err(reader.error_text());
}

// `left_out_` is scratch space for one call, while the total and the names build up over the whole
// import. A reference met again raises the total but is listed once.
void Reading::resolve_text(std::string_view raw, std::string& out, xml::EntityTable extra) {
    left_out_.clear();
    xml::unescape_keeping_text(raw, out, extra, left_out_);
    for (std::string_view ref : left_out_) {
        ++references_left_out_;
        if (std::find(named_.begin(), named_.end(), ref) == named_.end()) {
            if (named_.size() < kNamedReferences) named_.emplace_back(ref);
            else more_named_ = true;
        }
    }
}

// Gives one warning at most, however many references were dropped. Three references to two
// different names are reported as 3 with both names listed.
std::vector<std::string> Reading::warnings() const {
    std::vector<std::string> out;
    if (references_left_out_ > 0) {
        std::string list = fmt::format("{}", fmt::join(named_, ", "));
        if (more_named_) list += ", …";
        if (references_left_out_ == 1)
            out.push_back(fmt::format(
                "1 reference to an undeclared entity was left out of the text ({}); the text around it was kept.",
                list));
        else
            out.push_back(fmt::format(
                "{} references to undeclared entities were left out of the text ({}); the text around them was kept.",
                grouped(references_left_out_), list));
    }
    return out;
}

}  // namespace qwl::import
