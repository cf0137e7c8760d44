// Manuscript analyses. See manuscript_stats.h.
#include "analysis/manuscript_stats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "analysis/frame.h"
#include "analysis/syllables.h"
#include "util/unicode.h"
#include "util/saturating.h"

namespace qwl::analysis {
namespace {

// Measures chapters: word and sentence statistics, paragraph lengths, pacing, readability and
// dialogue spans, each with a JSON form. A function over plain text does each measurement, and a
// wrapper over the database runs it for the active book and fills in the chapter's id and title.
// Readability is the one measured on several threads, with the book totals summed afterwards.
// Words are counted in more than one way here: as word runs for the statistics and paragraphs, as
// letter and digit tokens for readability.
constexpr std::size_t kPreviewChars = 80;
constexpr std::size_t kSentenceChars = 60;
constexpr double kSimilarRatio = 1.15;
constexpr std::size_t kMonotonousRun = 3;
constexpr std::uint64_t kCodesReach = 20;
constexpr std::uint64_t kStatsContextReach = 100;
constexpr std::uint64_t kNearbyReach = 200;
constexpr std::size_t kStatsSnippetChars = 80;
// Leaves room for the three dots within the 80 characters.
constexpr std::size_t kStatsSnippetCut = 77;

// Subtraction that stops at 0, for ranges that would reach before the start of the text.
std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
// Compares the larger count with the smaller, so the order of the arguments does not matter: 20
// and 22 are similar (1.1), 20 and 24 are not (1.2). Both must be above zero; paragraph_lengths
// keeps no paragraph without words.
bool similar(std::uint64_t a, std::uint64_t b) {
    const double hi = static_cast<double>(std::max(a, b));
    const double lo = static_cast<double>(std::min(a, b));
    return hi / lo <= kSimilarRatio;
}

// Splits the lower-cased text at everything but letters, digits and the straight apostrophe, and
// counts the distinct pieces. "Don't, don't" gives one.
std::uint64_t unique_word_count(std::string_view text) {
    const std::string lower = unicode::to_lower(text);
    const unicode::CharText c(lower);
    // The views point into `lower`, which therefore has to live as long as the set.
    std::unordered_set<std::string_view> seen;
    std::size_t start = 0;
    auto close = [&](std::size_t end) {
        if (end > start) {
            std::string_view piece = c.slice(start, end);
            // The length is in bytes: a lone "a" is left out, while a lone "é" takes two bytes and
            // counts.
            if (piece.size() >= 2) seen.insert(piece);
        }
    };
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c[i] == U'\'' || unicode::is_alphanumeric(c[i])) continue;
        close(i);
        start = i + 1;
    }
    // The last word has no separator after it to close it.
    close(c.size());
    return seen.size();
}

Json string_list(const std::vector<std::string>& v) {
    Json out = Json::array();
    for (const auto& s : v) out.push_back(s);
    return out;
}

template <class T>
Json number_list(const std::vector<T>& v) {
    // Created as an array, so an empty list is written as [] and not as null.
    Json out = Json::array();
    for (T x : v) out.push_back(x);
    return out;
}

}  // namespace

// ---- chapter statistics ------------------------------------------------------------

ChapterStats chapter_stats(std::string_view text, std::uint64_t top_level_nodes) {
    ChapterStats s;
    // Text of nothing but white space leaves every figure at its default, including the paragraph
    // count, which is otherwise at least 1.
    if (unicode::trim_white_space(text).empty()) return s;
    const unicode::CharText c(text);
    s.total_words = text_utils::count_word_runs(std::u32string_view(c.chars()));
    for (const auto& span : text_utils::find_dialogue_spans(c)) s.dialogue_words += text_utils::count_word_runs(span.inner);
    // The two counts are made separately, so the difference is held at 0 rather than allowed to
    // wrap.
    s.narrative_words = s.total_words > s.dialogue_words ? s.total_words - s.dialogue_words : 0;
    const auto sentences = text_utils::split_sentences(c);
    s.sentence_count = sentences.size();
    if (!sentences.empty()) {
        std::uint64_t sum = 0;
        // Starts at the largest value so that the first sentence replaces it; set only when there
        // is a sentence, so it never reaches the result.
        s.shortest_sentence = UINT64_MAX;
        for (const auto& sen : sentences) {
            sum += sen.word_count;
            s.longest_sentence = std::max(s.longest_sentence, sen.word_count);
            s.shortest_sentence = std::min(s.shortest_sentence, sen.word_count);
        }
        // Averages the counts the sentence splitter gives, not total_words, so the two need not
        // agree exactly.
        s.avg_sentence_length = static_cast<double>(sum) / static_cast<double>(s.sentence_count);
    }
    // A chapter with text but no counted top-level nodes is taken as one paragraph, which also
    // keeps the next division from dividing by zero.
    s.paragraph_count = top_level_nodes == 0 ? 1 : top_level_nodes;
    s.avg_paragraph_length = static_cast<double>(s.total_words) / static_cast<double>(s.paragraph_count);
    s.unique_words = unique_word_count(text);
    s.vocabulary_density =
        s.total_words == 0 ? 0.0 : static_cast<double>(s.unique_words) / static_cast<double>(s.total_words);
    return s;
}

// ---- paragraph lengths ---------------------------------------------------------------

void mark_monotony(std::vector<ParagraphLength>& ps) {
    if (ps.size() < kMonotonousRun) return;
    std::size_t j = 0;
    // Cuts the list into runs in which each paragraph is similar to the one before it, and marks
    // runs of three or more. Only neighbours are compared, so lengths may drift: 100, 114 and 130
    // form one run although 130 is 1.3 times 100.
    while (j < ps.size()) {
        std::size_t k = j + 1;
        while (k < ps.size() && similar(ps[k - 1].word_count, ps[k].word_count)) ++k;
        if (k - j >= kMonotonousRun)
            for (std::size_t i = j; i < k; ++i) ps[i].monotonous = true;
        // The paragraph that broke the run opens the next one, so no paragraph belongs to two
        // runs.
        j = k;
    }
}

ParagraphLengthChapter paragraph_lengths(std::string_view text) {
    ParagraphLengthChapter out;
    const unicode::CharText c(text);
    const std::u32string& chars = c.chars();
    // Records the stretch [from, to) as a paragraph unless it holds no words. White space is
    // trimmed for the count and the preview, but char_start stays at `from`, the untrimmed start.
    auto piece = [&](std::size_t from, std::size_t to) {
        std::size_t a = from, b = to;
        while (a < b && unicode::is_white_space(chars[a])) ++a;
        while (b > a && unicode::is_white_space(chars[b - 1])) --b;
        if (a == b) return;
        const std::uint64_t words = text_utils::count_word_runs(std::u32string_view(chars).substr(a, b - a));
        if (words == 0) return;
        const std::size_t cut = std::min(b, a + kPreviewChars);
        out.paragraphs.push_back({words, from, std::string(c.slice(a, cut)), false});
    };
    std::size_t start = 0;
    // Written as i + 1 < size so that an empty text does not wrap. A pair of line breaks is
    // consumed whole: in "A\n\n\nB" the break is at 1, the next piece starts at 3 with the
    // remaining line break, and its preview is "B".
    for (std::size_t i = 0; i + 1 < chars.size();) {
        if (chars[i] == U'\n' && chars[i + 1] == U'\n') {
            piece(start, i);
            start = i + 2;
            i += 2;
        } else {
            ++i;
        }
    }
    piece(start, chars.size());

    // Needs the finished list, since a run is known only once its later paragraphs are.
    mark_monotony(out.paragraphs);
    const std::size_t n = out.paragraphs.size();
    out.total_paragraphs = n;
    if (n == 0) return out;
    double sum = 0;
    for (const auto& p : out.paragraphs) sum += static_cast<double>(p.word_count);
    const double mean = sum / static_cast<double>(n);
    double std = 0;
    if (n >= 2) {
        double sq = 0;
        for (const auto& p : out.paragraphs) {
            const double d = static_cast<double>(p.word_count) - mean;
            sq += d * d;
        }
        // Divides by n, the population form. Paragraphs of 10 and 20 words have a mean of 15, a
        // deviation of 5 and a variation of 33.3 percent.
        std = std::sqrt(sq / static_cast<double>(n));
    }
    // Computed from the unrounded mean and deviation, so rounding errors do not add up.
    out.variation_pct = mean > 0 ? round_to(std / mean * 100.0, 1) : 0.0;
    out.avg_length = round_to(mean, 1);
    out.std_dev = round_to(std, 1);
    return out;
}

// ---- pacing --------------------------------------------------------------------------

PacingChapter pacing(std::string_view text) {
    PacingChapter p;
    for (const auto& s : text_utils::split_sentences(text)) {
        p.sentence_lengths.push_back(s.word_count);
        p.sentence_starts.push_back(s.start);
        p.sentence_texts.push_back(first_chars(s.text, kSentenceChars));
    }
    return p;
}

// ---- readability ---------------------------------------------------------------------

double flesch_kincaid_grade(std::uint64_t words, std::uint64_t sentences, std::uint64_t syllables) {
    const double per_sentence = static_cast<double>(words) / static_cast<double>(sentences);
    const double per_word = static_cast<double>(syllables) / static_cast<double>(words);
    return 0.39 * per_sentence + 11.8 * per_word - 15.59;
}

namespace {

// The ASCII word characters of split_alnum_words, looked up by byte.
constexpr auto kAsciiWordByte = [] {
    std::array<bool, 128> t{};
    for (int c = 0; c < 128; ++c)
        t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'';
    return t;
}();

// Calls fn(token) for each token of a text that is known to be ASCII.
template <class Fn>
void for_each_ascii_token(std::string_view text, Fn&& fn) {
    // The table has 128 entries, so a byte of 0x80 or more would read past its end; callers check
    // all_ascii first. The tokens are views into the text.
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        while (p < end && !kAsciiWordByte[static_cast<unsigned char>(*p)]) ++p;
        const char* start = p;
        while (p < end && kAsciiWordByte[static_cast<unsigned char>(*p)]) ++p;
        if (p > start) fn(std::string_view(start, static_cast<std::size_t>(p - start)));
    }
}

bool all_ascii(std::string_view text) {
    for (unsigned char b : text)
        if (b >= 0x80) return false;
    return true;
}

struct SentenceCounts {
    std::uint64_t tokens = 0;
    std::uint64_t syllables = 0;
};

// Tokens and syllables of one sentence, without keeping the tokens: the
// readability grade visits every word of the book.
SentenceCounts count_sentence(std::string_view text) {
    SentenceCounts n;
    // Both branches count through this, so the ASCII shortcut changes the speed and not the way
    // tokens are counted.
    auto add = [&](std::string_view token) {
        ++n.tokens;
        n.syllables += count_syllables(token);
    };
    if (all_ascii(text)) {
        for_each_ascii_token(text, add);
    } else {
        for (auto t : split_alnum_words(text)) add(t);
    }
    return n;
}

}  // namespace

// Splits into runs of word characters, apostrophes included: "don't stop" gives "don't" and
// "stop". The results are views, valid only while the caller's text is.
std::vector<std::string_view> split_alnum_words(std::string_view text) {
    std::vector<std::string_view> out;
    // Most sentences are plain ASCII: split them without decoding.
    if (all_ascii(text)) {
        for_each_ascii_token(text, [&](std::string_view t) { out.push_back(t); });
        return out;
    }
    const unicode::CharText c(text);
    std::size_t start = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const bool w = text_utils::is_word_char(c[i]);
        if (w && !in_word) start = i;
        // The loop runs over characters while the views are cut by bytes, hence the conversion of
        // both ends.
        if (!w && in_word) out.push_back(text.substr(c.byte_offset(start), c.byte_offset(i) - c.byte_offset(start)));
        in_word = w;
    }
    // A word that reaches the end of the text meets no closing character in the loop.
    if (in_word) out.push_back(text.substr(c.byte_offset(start)));
    return out;
}

// Grades each sentence alone, then the chapter from its summed counts. The grade, start and text
// lists run in parallel, one entry per sentence.
ChapterReadability readability(std::string_view text) {
    ChapterReadability r;
    auto sentences = text_utils::split_sentences(text);
    r.sentence_grades.reserve(sentences.size());
    r.sentence_starts.reserve(sentences.size());
    r.sentence_texts.reserve(sentences.size());
    for (auto& s : sentences) {
        const SentenceCounts counts = count_sentence(s.text);
        // A sentence without tokens, such as "...", counts as one word so that the grade has no
        // zero divisor; it gets 0.39 - 15.59 = -15.2. As this n is also summed, total_words is at
        // least the number of sentences.
        const std::uint64_t n = std::max<std::uint64_t>(counts.tokens, 1);
        r.sentence_grades.push_back(flesch_kincaid_grade(n, 1, counts.syllables));
        r.sentence_starts.push_back(s.start);
        // The text may be moved out here because its tokens have been counted already.
        if (s.text.size() <= kSentenceChars) r.sentence_texts.push_back(std::move(s.text));  // never more characters than bytes
        else r.sentence_texts.push_back(first_chars(s.text, kSentenceChars));
        r.total_words += n;
        r.total_syllables += counts.syllables;
    }
    r.total_sentences = r.sentence_grades.size();
    if (r.total_sentences > 0) {
        // Not the mean of the sentence grades: long sentences weigh more through their word and
        // syllable counts.
        r.grade_level = round_to(flesch_kincaid_grade(r.total_words, r.total_sentences, r.total_syllables), 1);
        r.avg_words_per_sentence =
            round_to(static_cast<double>(r.total_words) / static_cast<double>(r.total_sentences), 1);
        r.avg_syllables_per_word =
            round_to(static_cast<double>(r.total_syllables) / static_cast<double>(r.total_words), 2);
    }
    return r;
}

// Sums the chapters' counts and grades the book as one text, so a long chapter weighs more than a
// short one. The totals are reset first, so the function can be called again after the chapters
// change.
void total_readability(ReadabilityReport& report) {
    report.manuscript_words = report.manuscript_sentences = report.manuscript_syllables = 0;
    for (const auto& c : report.chapters) {
        report.manuscript_words += c.total_words;
        report.manuscript_sentences += c.total_sentences;
        report.manuscript_syllables += c.total_syllables;
    }
    // Without sentences there are no words either, and the formula would divide by zero.
    report.manuscript_grade =
        report.manuscript_sentences == 0
            ? 0.0
            : round_to(flesch_kincaid_grade(report.manuscript_words, report.manuscript_sentences,
                                            report.manuscript_syllables),
                       1);
}

// ---- dialogue ------------------------------------------------------------------------

std::string char_code_label(std::uint64_t position, char32_t ch) {
    std::string out = fmt::format("{}:U+{:04X}(", position, static_cast<std::uint32_t>(ch));
    unicode::append_utf8(ch, out);
    out += ')';
    return out;
}

// Describes the text around `pos` and the spans near it. Any position is accepted: the ranges
// saturate at both ends and are cut to the text, so one far past the end yields no codes and an
// empty context.
Json dialogue_debug_info(std::string_view text, std::uint64_t pos) {
    const unicode::CharText c(text);
    const std::uint64_t n = c.size();
    const auto spans = text_utils::find_dialogue_spans(c);

    Json codes = Json::array();
    // Up to 20 characters before the position and 20 from it on. With 50 characters and a position
    // of 60, this lists 40 to 49.
    for (std::uint64_t i = sat_sub(pos, kCodesReach), end = std::min(n, saturating_add(pos, kCodesReach)); i < end; ++i)
        codes.push_back(char_code_label(i, c[i]));
    const std::uint64_t ctx_from = sat_sub(pos, kStatsContextReach);
    const std::uint64_t ctx_to = std::min(n, saturating_add(pos, kStatsContextReach));

    bool inside = false;
    Json nearby = Json::array();
    const std::uint64_t near_from = sat_sub(pos, kNearbyReach);
    const std::uint64_t near_to = saturating_add(pos, kNearbyReach);
    for (const auto& s : spans) {
        // The end is exclusive: a position equal to s.end is outside the span.
        if (s.start <= pos && pos < s.end) inside = true;
        // Takes any span that overlaps the range, even one that starts far before it; a span that
        // merely touches its edge is left out.
        if (s.end > near_from && s.start < near_to) {
            Json o = Json::object();
            o["end"] = s.end;
            o["start"] = s.start;
            const unicode::CharText st(s.text);
            // Measured in characters, so a multi-byte character is never split: up to 80 stay
            // whole, more become 77 and "...".
            o["text"] = st.size() <= kStatsSnippetChars ? s.text : std::string(st.slice(0, kStatsSnippetCut)) + "...";
            nearby.push_back(std::move(o));
        }
    }

    // Written with the keys in ascending byte order.
    Json out = Json::object();
    out["char_codes"] = std::move(codes);
    // The comparison guards the slice against a start that lies past the end of the text.
    out["context"] = ctx_from < ctx_to ? std::string(c.slice(ctx_from, ctx_to)) : std::string();
    out["inside_dialogue"] = inside;
    out["nearby_spans"] = std::move(nearby);
    out["position"] = pos;
    out["total_spans_in_chapter"] = spans.size();
    return out;
}

// ---- over the active book ------------------------------------------------------------

Result<std::vector<ChapterStats>> chapter_analysis(sql::Database& db) {
    std::vector<ChapterStats> out;
    QWL_TRY(for_each_chapter(db, [&](const ChapterView& v) -> Status {
        ChapterStats s = chapter_stats(v.text, v.top_level_nodes);
        s.chapter_id = v.chapter.id;
        s.chapter_title = v.chapter.title;
        out.push_back(std::move(s));
        return ok_status();
    }));
    return out;
}

Result<std::vector<ParagraphLengthChapter>> paragraph_length_analysis(sql::Database& db) {
    std::vector<ParagraphLengthChapter> out;
    QWL_TRY(for_each_chapter(db, [&](const ChapterView& v) -> Status {
        ParagraphLengthChapter p = paragraph_lengths(v.text);
        p.chapter_id = v.chapter.id;
        p.chapter_title = v.chapter.title;
        out.push_back(std::move(p));
        return ok_status();
    }));
    return out;
}

Result<std::vector<PacingChapter>> pacing_analysis(sql::Database& db) {
    std::vector<PacingChapter> out;
    QWL_TRY(for_each_chapter(db, [&](const ChapterView& v) -> Status {
        PacingChapter p = pacing(v.text);
        p.chapter_id = v.chapter.id;
        p.chapter_title = v.chapter.title;
        out.push_back(std::move(p));
        return ok_status();
    }));
    return out;
}

Result<ReadabilityReport> readability_analysis(sql::Database& db) {
    ReadabilityReport report;
    // Every word of the book is counted: the chapters are measured side by side.
    auto start = [&](std::size_t n) { report.chapters.resize(n); };
    QWL_TRY(for_each_chapter_in_parallel(db, start, [&](std::size_t i, const ChapterView& v) -> Status {
        ChapterReadability r = readability(v.text);
        r.chapter_id = v.chapter.id;
        r.chapter_title = v.chapter.title;
        report.chapters[i] = std::move(r);
        return ok_status();
    }));
    // Runs after every chapter has succeeded, since the sums read all the slots.
    total_readability(report);
    return report;
}

// The spans are assigned to a local outside the callback, because the chapter text is gone once
// with_chapter returns.
Result<std::vector<text_utils::QuotedSpan>> chapter_dialogue(sql::Database& db, std::int64_t chapter_id) {
    std::vector<text_utils::QuotedSpan> out;
    QWL_TRY(with_chapter(db, chapter_id, [&](const ChapterView& v) -> Status {
        out = text_utils::find_dialogue_spans(v.text);
        return ok_status();
    }));
    return out;
}

Result<Json> debug_dialogue_spans(sql::Database& db, std::int64_t chapter_id, std::uint64_t pos) {
    Json out;
    QWL_TRY(with_chapter(db, chapter_id, [&](const ChapterView& v) -> Status {
        out = dialogue_debug_info(v.text, pos);
        return ok_status();
    }));
    return out;
}

// ---- replies -------------------------------------------------------------------------

Json chapter_stats_json(const ChapterStats& s) {
    Json j = Json::object();
    j["chapter_id"] = s.chapter_id;
    j["chapter_title"] = s.chapter_title;
    j["total_words"] = s.total_words;
    j["dialogue_words"] = s.dialogue_words;
    j["narrative_words"] = s.narrative_words;
    j["sentence_count"] = s.sentence_count;
    j["paragraph_count"] = s.paragraph_count;
    j["avg_sentence_length"] = s.avg_sentence_length;
    j["avg_paragraph_length"] = s.avg_paragraph_length;
    j["longest_sentence"] = s.longest_sentence;
    j["shortest_sentence"] = s.shortest_sentence;
    j["unique_words"] = s.unique_words;
    j["vocabulary_density"] = s.vocabulary_density;
    return j;
}

Json paragraph_report_json(const std::vector<ParagraphLengthChapter>& chapters) {
    Json list = Json::array();
    for (const auto& c : chapters) {
        Json ps = Json::array();
        for (const auto& p : c.paragraphs) {
            Json o = Json::object();
            o["word_count"] = p.word_count;
            o["char_start"] = p.char_start;
            o["preview"] = p.preview;
            o["monotonous"] = p.monotonous;
            ps.push_back(std::move(o));
        }
        Json j = Json::object();
        j["chapter_id"] = c.chapter_id;
        j["chapter_title"] = c.chapter_title;
        j["paragraphs"] = std::move(ps);
        j["total_paragraphs"] = c.total_paragraphs;
        j["avg_length"] = c.avg_length;
        j["std_dev"] = c.std_dev;
        j["variation_pct"] = c.variation_pct;
        list.push_back(std::move(j));
    }
    Json out = Json::object();
    out["chapters"] = std::move(list);
    return out;
}

Json pacing_chapter_json(const PacingChapter& p) {
    Json j = Json::object();
    j["chapter_id"] = p.chapter_id;
    j["chapter_title"] = p.chapter_title;
    j["sentence_lengths"] = number_list(p.sentence_lengths);
    j["sentence_starts"] = number_list(p.sentence_starts);
    j["sentence_texts"] = string_list(p.sentence_texts);
    return j;
}

// The nesting of the writer calls is the shape of the reply, so each begin needs its matching end
// and the keys appear in the order written here.
JsonText readability_report_text(const ReadabilityReport& r) {
    // Written straight out: a novel's reply holds every sentence's opening.
    JsonWriter w;
    w.begin_object();
    w.key("manuscript_grade").value(r.manuscript_grade);
    w.key("manuscript_words").value(r.manuscript_words);
    w.key("manuscript_sentences").value(r.manuscript_sentences);
    w.key("manuscript_syllables").value(r.manuscript_syllables);
    w.key("chapters").begin_array();
    for (const auto& c : r.chapters) {
        w.begin_object();
        w.key("chapter_id").value(c.chapter_id);
        w.key("chapter_title").value(c.chapter_title);
        w.key("grade_level").value(c.grade_level);
        w.key("total_words").value(c.total_words);
        w.key("total_sentences").value(c.total_sentences);
        w.key("total_syllables").value(c.total_syllables);
        w.key("avg_words_per_sentence").value(c.avg_words_per_sentence);
        w.key("avg_syllables_per_word").value(c.avg_syllables_per_word);
        w.key("sentence_grades").begin_array();
        // Sentence grades go out unrounded; only the chapter and book figures were rounded.
        for (double g : c.sentence_grades) w.value(g);
        w.end_array();
        w.key("sentence_starts").begin_array();
        for (std::uint64_t p : c.sentence_starts) w.value(p);
        w.end_array();
        w.key("sentence_texts").begin_array();
        for (const auto& t : c.sentence_texts) w.value(std::string_view(t));
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take();
}

// Gives positions only, as character offsets with an exclusive end; the quoted text is not
// repeated in the reply.
Json dialogue_span_json(const text_utils::QuotedSpan& s) {
    Json j = Json::object();
    j["char_start"] = s.start;
    j["char_end"] = s.end;
    return j;
}

}  // namespace qwl::analysis
