// Chapter-break detection: four readings of how a manuscript marks its
// chapters. Each walks the blocks once and proposes at most one break per block.
#include <memory>

#include <fmt/format.h>
#include <unicode/regex.h>

#include "import/import.h"
#include "import/unicode_text.h"

namespace qwl::import {

namespace {

// Byte length of a candidate title: tested before anything is matched.
bool is_candidate(std::string_view trimmed) { return !trimmed.empty() && trimmed.size() <= 79; }

std::string numbered(std::size_t n) { return fmt::format("Chapter {}", n + 1); }

// "page_break" and "blank_lines": a short candidate is its own title, anything
// else is numbered.
std::string candidate_title(std::string_view text, std::size_t n) {
    std::string_view trimmed = trim_white_space(text);
    return is_candidate(trimmed) ? make_break_title(trimmed, n) : numbered(n);
}

// Matches a line that reads like a chapter heading: a chapter word, a Roman
// numeral alone, or one to three digits alone. ICU's \b is the Unicode word
// boundary of \w, so "Chapter1" has none.
constexpr char16_t kChapterPattern[] =
    u"(?i)^\\s*(chapter|prologue|epilogue|part|book)\\b|^\\s*[ivxlcdm]+\\s*$|^\\s*\\d{1,3}\\s*$";

std::vector<ImportBreak> by_pattern(const Blocks& blocks) {
    std::vector<ImportBreak> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString(kChapterPattern), 0, status));
    if (U_FAILURE(status)) return out;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    if (U_FAILURE(status)) return out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        std::string_view trimmed = trim_white_space(blocks[i].text);
        if (!is_candidate(trimmed)) continue;
        icu::UnicodeString u =
            icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
        matcher->reset(u);
        status = U_ZERO_ERROR;
        if (matcher->find(status) && U_SUCCESS(status)) {
            out.push_back({i, "pattern", make_break_title(trimmed, out.size())});
        }
    }
    return out;
}

}  // namespace

std::string make_break_title(std::string_view text, std::size_t n) {
    std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) return numbered(n);
    if (count_scalars(trimmed) <= 80) return std::string(trimmed);
    return std::string(first_scalars(trimmed, 77)) + "\u2026";
}

std::vector<ImportBreak> detect_chapter_breaks(const Blocks& blocks, std::string_view method) {
    std::vector<ImportBreak> out;
    if (method == "heading") {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (blocks[i].is_heading) out.push_back({i, "heading", make_break_title(blocks[i].text, out.size())});
        }
    } else if (method == "page_break") {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const ImportBlock& b = blocks[i];
            if (i != 0 && !b.page_break_before) continue;
            std::string source = i == 0 && !b.page_break_before ? "manual" : "page_break";
            out.push_back({i, std::move(source), candidate_title(b.text, out.size())});
        }
    } else if (method == "pattern") {
        out = by_pattern(blocks);
    } else if (method == "blank_lines") {
        std::size_t empty_run = 0;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            std::string_view trimmed = trim_white_space(blocks[i].text);
            if (trimmed.empty()) {
                ++empty_run;
                continue;
            }
            if (i == 0 || empty_run >= 3) {
                out.push_back({i, i == 0 ? "manual" : "blank_lines", candidate_title(trimmed, out.size())});
            }
            empty_run = 0;
        }
    }
    return out;
}

}  // namespace qwl::import
