// Limits of one typesetting command and the texts that report them.
#include "format/engine/typeset_limits.h"

#include <cctype>

#include <fmt/format.h>

#include "format/markup/markup_text.h"

namespace qwl::format {
namespace {

// Tests bytes, not characters: the bytes of a multi-byte UTF-8 character are 0x80 or above and
// count as part of a word, so a no-break space does not split one.
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Adds up paragraph blocks only; text in blocks of another kind does not weigh in when the longest
// chapter is chosen.
std::uint64_t chapter_words(const TypesetChapter& c) {
    std::uint64_t n = 0;
    for (const auto& b : c.blocks)
        if (b.kind == manuscript::DocBlock::Kind::Paragraph) n += paragraph_words(b.runs);
    return n;
}

// Changes the first byte only, which suits chapter_name(), whose results begin with "the" or
// "chapter". The cast is needed because toupper() is undefined for negative char values.
std::string capitalised(std::string s) {
    if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

std::string seconds_text(std::chrono::milliseconds d) {
    const double s = static_cast<double>(d.count()) / 1000.0;
    return markup_number(s) + (s == 1 ? " second" : " seconds");
}

}  // namespace

std::string grouped_number(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the number of digits still to come, this one included,
        // is a multiple of three. For 1234567 that is at i = 1 (6 left) and i = 4 (3 left), giving
        // 1,234,567. The test i > 0 keeps 123456 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::uint64_t paragraph_words(const std::vector<TextRun>& runs) {
    std::uint64_t n = 0;
    // Kept across runs, because a run may end in the middle of a word: "half" followed by "way
    // home" counts two words, not three.
    bool in_word = false;
    for (const auto& r : runs) {
        // A hard break's markup separates words and is none itself.
        if (r.text == manuscript::kLineBreakText) {
            in_word = false;
            continue;
        }
        for (unsigned char c : r.text) {
            if (is_space(c)) {
                in_word = false;
            } else if (!in_word) {
                in_word = true;
                ++n;
            }
        }
    }
    return n;
}

std::optional<LongestParagraph> longest_paragraph(const std::vector<TypesetChapter>& chapters) {
    std::optional<LongestParagraph> best;
    for (std::size_t k = 0; k < chapters.size(); ++k)
        for (const auto& b : chapters[k].blocks) {
            if (b.kind != manuscript::DocBlock::Kind::Paragraph) continue;
            const std::uint64_t w = paragraph_words(b.runs);
            // The strict comparison keeps the earlier of two equal paragraphs, and w > 0 leaves
            // the result empty for a book whose paragraphs hold only white space.
            if (w > 0 && (!best || w > best->words)) best = LongestParagraph{k, w};
        }
    return best;
}

// An index past the end also falls through to the numbered form, so the title is never read out of
// range. Index 0 gives "chapter 1".
std::string chapter_name(const std::vector<TypesetChapter>& chapters, std::size_t index) {
    if (index < chapters.size() && !chapters[index].title.empty())
        return fmt::format("the chapter \"{}\"", chapters[index].title);
    return fmt::format("chapter {}", index + 1);
}

std::optional<std::string> oversized_paragraph_text(const std::vector<TypesetChapter>& chapters) {
    auto longest = longest_paragraph(chapters);
    // The limit itself is allowed: 50,000 words pass and 50,001 are reported. Only the longest
    // paragraph is named, even when several are over the limit.
    if (!longest || longest->words <= kMaxParagraphWords) return std::nullopt;
    return fmt::format("{} has a paragraph of {} words, too long to typeset: a paragraph can have at most {} words. "
                       "Split it into shorter paragraphs.",
                       capitalised(chapter_name(chapters, longest->chapter)), grouped_number(longest->words), grouped_number(kMaxParagraphWords));
}

// Builds the text in two parts: a sentence for the cause, then a hint that starts with its own
// space. A book without chapters or without words gets the first part alone.
std::string engine_stopped_text(EngineStop why, const FormatConfig& config,
                                const std::vector<TypesetChapter>& chapters) {
    std::string text;
    switch (why) {
        case EngineStop::TimeLimit:
            text = fmt::format("Typesetting was stopped after {}, the longest one typesetting may take.",
                               seconds_text(config.command_deadline));
            break;
        case EngineStop::MemoryCap:
            text = fmt::format("Typesetting was stopped when it needed more than {} MB of memory.",
                               config.engine_memory_mb);
            break;
        default:
            text = "The typesetting engine stopped unexpectedly; the next typesetting starts it again.";
            break;
    }
    // The paragraph hint wins over the chapter hint from exactly 5,000 words on.
    if (auto longest = longest_paragraph(chapters); longest && longest->words >= kLongParagraphWords) {
        text += fmt::format(" {} has a paragraph of {} words; shorter paragraphs typeset much faster.",
                            capitalised(chapter_name(chapters, longest->chapter)), grouped_number(longest->words));
    } else if (!chapters.empty()) {
        std::size_t best = 0;
        std::uint64_t most = 0;
        // With chapters of 900, 1,200 and 1,200 words this settles on index 1, since a tie does
        // not replace the earlier one. While most is 0, best points at no real choice, hence the
        // test below.
        for (std::size_t k = 0; k < chapters.size(); ++k)
            if (auto w = chapter_words(chapters[k]); w > most) most = w, best = k;
        if (most > 0)
            text += fmt::format(" The longest is {}, with {} words.", chapter_name(chapters, best),
                                grouped_number(most));
    }
    return text;
}

std::optional<std::string> engine_error_text(const std::vector<EngineDiagnostic>& errors, std::string_view markup,
                                             const std::vector<std::size_t>& chapter_starts,
                                             const std::vector<TypesetChapter>& chapters) {
    for (const auto& d : errors) {
        // An error inside a package, or one without a line, cannot be mapped to a place in the
        // book, so the search goes on to the next error.
        if (!d.package.empty() || !d.line) continue;
        if (d.path != "/main.typ" && !d.path.ends_with("/main.typ")) continue;
        const std::size_t at = byte_offset_of(markup, *d.line, d.column.value_or(0));
        // The book's markup runs: settings, front matter, chapters, back matter;
        // matter pages are marked by their "qwl-fp-" labels.
        std::string place;
        const std::size_t first_chapter = chapter_starts.empty() ? markup.size() : chapter_starts.front();
        if (at < first_chapter) {
            const std::size_t front = markup.find("<qwl-fp-");
            // Before the first chapter, the first label divides settings from front matter. With
            // that label at 400 and the first chapter at 900, an error at 350 lies in the settings
            // and one at 600 in the front matter.
            place = front != std::string_view::npos && front < at ? "the front matter" : "the format profile's settings";
        } else {
            // Finds the last chapter starting at or before the error, which needs chapter_starts
            // in ascending order. With starts 900, 5000 and 9000, an error at 5000 belongs to k =
            // 1.
            std::size_t k = 0;
            while (k + 1 < chapter_starts.size() && chapter_starts[k + 1] <= at) ++k;
            // Searching from the chapter's start passes over the front matter's labels. In an
            // earlier chapter the search may run on to a back matter label, but that one lies
            // after the error and so does not count.
            const std::size_t back = markup.find("<qwl-fp-", chapter_starts[k]);
            place = back != std::string_view::npos && back < at ? "the back matter" : chapter_name(chapters, k);
        }
        // The sentence below adds its own full stop, so the engine's closing ones are cut off
        // first.
        std::string message = d.message;
        while (!message.empty() && (message.back() == '.' || message.back() == ' ')) message.pop_back();
        return fmt::format("Typesetting failed in {}: {}. The details are in the log.", place, message);
    }
    return std::nullopt;
}

}  // namespace qwl::format
