// What the three readers share: the white-space rule of a finished block, the
// block text, heading style names, entry and attribute reading, and the reply.
#include <fmt/format.h>

#include "import/import.h"
#include "import/unicode_text.h"
#include "util/unicode.h"

namespace qwl::import {

// Goes through the runs once, collapsing white space, then trims the block's end. The runs "a "
// and " b " come out as "a " and "b": the second run's leading space is dropped because the first
// already ended in one, and its trailing space goes in the final trim.
std::vector<TextRun> normalize_run_whitespace(const std::vector<TextRun>& runs) {
    std::vector<TextRun> out;
    out.reserve(runs.size());
    // One flag carried across runs: a stretch of white space that spans runs
    // becomes one space in the run where it began, none at the block's start.
    bool last_was_space = true;
    for (const TextRun& run : runs) {
        // Copied whole so that the run keeps its formatting; only the text is rebuilt.
        TextRun n = run;
        n.text.clear();
        n.text.reserve(run.text.size());
        const char* p = run.text.data();
        const char* end = p + run.text.size();
        while (p < end) {
            unsigned char b = static_cast<unsigned char>(*p);
            // ASCII bytes are settled without decoding; 0x09 to 0x0D are tab, line feed, vertical
            // tab, form feed and carriage return.
            if (b < 0x80) {
                ++p;
                if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
                    if (!last_was_space) n.text.push_back(' ');
                    last_was_space = true;
                } else {
                    n.text.push_back(static_cast<char>(b));
                    last_was_space = false;
                }
                continue;
            }
            // `next_scalar` moves `p` past the character, so its start is kept in order to copy
            // the original bytes unchanged.
            const char* start = p;
            char32_t c = next_scalar(p, end);
            if (is_white_space(c)) {
                if (!last_was_space) n.text.push_back(' ');
                last_was_space = true;
            } else {
                n.text.append(start, static_cast<std::size_t>(p - start));
                last_was_space = false;
            }
        }
        // A run whose white space was all absorbed by an earlier space, or by the block's start,
        // has no text left and is dropped.
        if (!n.text.empty()) out.push_back(std::move(n));
    }
    // The trailing space may be a run of its own: after "a" and " ", the second run empties and is
    // removed, and the loop then stops at "a".
    while (!out.empty()) {
        std::string& t = out.back().text;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (!t.empty()) break;
        out.pop_back();
    }
    return out;
}

// Joins the runs exactly as they are, with nothing between them; only the fallback to `raw_text`
// collapses white space. Runs should therefore have been through `normalize_run_whitespace` first.
std::string runs_to_text(const std::vector<TextRun>& runs, std::string_view raw_text) {
    if (runs.empty()) return collapse_white_space(raw_text);
    std::size_t size = 0;
    for (const auto& r : runs) size += r.text.size();
    std::string text;
    text.reserve(size);
    for (const auto& r : runs) text += r.text;
    return text;
}

// "heading" is matched as a prefix, so "Heading 2" counts, while "title" and "subtitle" must be
// the whole name: "Title Page" does not count.
bool is_heading_style_name(std::string_view style) {
    std::string lower = to_lower(style);
    return lower.rfind("heading", 0) == 0 || lower == "title" || lower == "subtitle";
}

// For text entries only, as content that is not valid UTF-8 is refused. `failure` is filled in
// when nothing is returned and left untouched on success.
std::optional<std::string> read_zip_entry(zip::Reader& archive, std::string_view name, EntryFailure& failure) {
    zip::EntryError e;
    std::optional<std::string> bytes = archive.read(name, e);
    if (!bytes) {
        failure.too_large = e.kind == zip::EntryError::Kind::too_large;
        failure.message = fmt::format("{} {}: {}", e.kind == zip::EntryError::Kind::missing ? "missing" : "read", name,
                                      e.message);
        return std::nullopt;
    }
    if (!unicode::valid_utf8(*bytes)) {
        // Reset explicitly, so a `failure` object reused from an earlier call does not still
        // report an oversized entry.
        failure.too_large = false;
        failure.message = fmt::format("read {}: stream did not contain valid UTF-8", name);
        return std::nullopt;
    }
    return bytes;
}

// An absent attribute gives no value, which callers can tell apart from one that is present but
// empty.
std::optional<std::string> xml_attr_value(std::string_view attrs, std::string_view qname) {
    std::optional<std::string_view> raw = xml::attr_raw(attrs, qname);
    if (!raw) return std::nullopt;
    return repair_utf8(*raw);
}

// The lists start as explicit arrays, so a result without blocks or breaks still gives [] and not
// null. The key names are what the receiver of the reply reads, and some differ from the field
// names, such as "pageBreakBefore".
Json to_json(const ImportResult& result) {
    Json blocks = Json::array();
    for (const ImportBlock& b : result.blocks) {
        Json runs = Json::array();
        for (const TextRun& r : b.runs) {
            runs.push_back(Json{{"text", r.text},
                                {"bold", r.bold},
                                {"italic", r.italic},
                                {"underline", r.underline},
                                {"strike", r.strike},
                                {"superscript", r.superscript},
                                {"subscript", r.subscript}});
        }
        blocks.push_back(Json{{"text", b.text},
                              {"runs", std::move(runs)},
                              {"style", b.style},
                              {"pageBreakBefore", b.page_break_before},
                              {"isHeading", b.is_heading}});
    }
    Json breaks = Json::array();
    for (const ImportBreak& k : result.breaks) {
        breaks.push_back(Json{{"blockIndex", k.block_index}, {"source", k.source}, {"title", k.title}});
    }
    return Json{{"blocks", std::move(blocks)},
                {"breaks", std::move(breaks)},
                {"method", result.method},
                {"format", result.format},
                {"warnings", result.warnings}};
}

}  // namespace qwl::import
