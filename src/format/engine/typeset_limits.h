// What bounds one typesetting command besides the profile's values: the
// length of a single paragraph (the engine's line breaking grows much faster
// than the paragraph), and the plain texts the writer sees when the engine
// was stopped by the command's deadline, its memory cap or an end of its own.
// The texts name what most likely made the book heavy: a chapter with an
// outsized paragraph, else the longest chapter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/markup/chapters.h"
#include "format/engine/compile.h"
#include "format/engine/format_state.h"
#include "util/text_run.h"

namespace qwl::format {

// A paragraph longer than this is not handed to the engine: laying out one of
// 40,000 words already takes it many seconds, and the time grows with the
// square of the length.
inline constexpr std::uint64_t kMaxParagraphWords = 50'000;
// From this length on a paragraph is named when the engine was stopped.
inline constexpr std::uint64_t kLongParagraphWords = 5'000;

struct LongestParagraph {
    std::size_t chapter = 0;  // index into the chapters
    std::uint64_t words = 0;
};

// Words of one paragraph: stretches between white space (ASCII white space
// and the hard breaks' line feeds), counted over its runs.
std::uint64_t paragraph_words(const std::vector<TextRun>& runs);

// The longest paragraph of the book (the first of equals); none without one.
std::optional<LongestParagraph> longest_paragraph(const std::vector<TypesetChapter>& chapters);

// "The chapter "<title>" has a paragraph of N words; ..." when a paragraph
// passes kMaxParagraphWords, else nothing.
std::optional<std::string> oversized_paragraph_text(const std::vector<TypesetChapter>& chapters);

// The writer's text for an engine stopped during the command, with a hint at
// the chapter that weighs most.
std::string engine_stopped_text(EngineStop why, const FormatConfig& config,
                                const std::vector<TypesetChapter>& chapters);

// The writer's text for a compile the engine refused: where the first error
// lies (a chapter, the front or back matter, or the profile's settings, found
// from its place in `markup`) and the engine's message without its position
// and markup context. Nothing when no error has a place in the book's
// markup (a package that could not be prepared says so itself).
std::optional<std::string> engine_error_text(const std::vector<EngineDiagnostic>& errors, std::string_view markup,
                                             const std::vector<std::size_t>& chapter_starts,
                                             const std::vector<TypesetChapter>& chapters);

// `the chapter "Title"`, or `chapter N` (from 1) for one without a title.
std::string chapter_name(const std::vector<TypesetChapter>& chapters, std::size_t index);

// 2000000 -> "2,000,000".
std::string grouped_number(std::uint64_t n);

}  // namespace qwl::format
