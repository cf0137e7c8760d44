// Word counts and repeat clusters. See word_frequency.h.
#include "analysis/word_frequency.h"

#include <algorithm>
#include <charconv>

#include "analysis/frame.h"
#include "text_utils/text_utils.h"
#include "util/unicode.h"
#include "util/saturating.h"

namespace qwl::analysis {
namespace {

// Counts the words of each chapter, finds places where a word recurs closely when a window is set,
// and sorts and serializes the outcome. add_chapter splits a lower-cased copy, maps positions back
// to the original text and groups the occurrences by word. find_clusters then works on one word's
// occurrences while the chapter text is still there for the contexts. words_ gathers the records
// of all chapters, which point into chapters_ by index; result() joins the two and empties the
// counter, so it is called last.
constexpr std::size_t kFrequencyContextReach = 50;

// Occurrences of a word are stored in text order, so `index` rises strictly along the vector; the
// binary searches in find_clusters depend on that. `end` is exclusive.
struct Occurrence {
    std::uint64_t index;  // word index in the chapter
    std::uint64_t start;  // characters of the plain text
    std::uint64_t end;
};

// The clusters of one word in one chapter: every occurrence not yet taken
// opens one when at least `min_count` occurrences (taken ones included) lie
// within `window` word indices of it.
std::vector<RepeatCluster> find_clusters(const std::vector<Occurrence>& occ, const unicode::CharText& text,
                                         std::int64_t chapter_id, const std::string& chapter_title,
                                         std::uint64_t min_count, std::uint64_t window) {
    std::vector<RepeatCluster> out;
    std::vector<bool> taken(occ.size(), false);
    auto by_index = [](const Occurrence& o, std::uint64_t v) { return o.index < v; };
    for (std::size_t s = 0; s < occ.size(); ++s) {
        if (taken[s]) continue;
        // Stops at 0, since the subtraction is unsigned: index 4 with window 10 would otherwise
        // wrap to a huge value.
        const std::uint64_t lo = occ[s].index >= window ? occ[s].index - window : 0;
        const std::uint64_t hi = saturating_add(occ[s].index, window);
        // Both bounds are inclusive, and the search starts from the beginning so that earlier
        // occurrences count as well. With indices 3, 8, 20 and window 10, the occurrence at 3
        // gives the range 0 to 13 and two members.
        const auto first = std::lower_bound(occ.begin(), occ.end(), lo, by_index);
        const auto last = std::upper_bound(occ.begin() + static_cast<std::ptrdiff_t>(s), occ.end(), hi,
                                           [](std::uint64_t v, const Occurrence& o) { return v < o.index; });
        const auto members = static_cast<std::uint64_t>(last - first);
        // A failed attempt marks nothing, so the occurrence can still join a later cluster. With
        // indices 0, 4, 8, window 5 and min_count 3, index 0 reaches only two members, but index 4
        // reaches all three.
        if (members < min_count) continue;
        std::uint64_t char_end = 0;
        for (auto it = first; it != last; ++it) {
            // A taken occurrence opens no cluster of its own but may be counted again. With
            // indices 0, 5, 9, window 5 and min_count 2, the clusters are {0, 5} and {5, 9}.
            taken[static_cast<std::size_t>(it - occ.begin())] = true;
            char_end = std::max(char_end, it->end);
        }
        const std::uint64_t char_start = first->start;
        out.push_back({chapter_id, chapter_title, members, window,
                       context_window(text, char_start, char_end, kFrequencyContextReach), char_start, char_end});
    }
    return out;
}

}  // namespace

void WordFrequencyCounter::add_chapter(std::int64_t chapter_id, const std::string& chapter_title,
                                       std::string_view text) {
    const std::size_t chapter = chapters_.size();
    chapters_.emplace_back(chapter_id, chapter_title);

    const unicode::CharText plain(text);
    const unicode::LowerCased lower(text);
    const unicode::CharText lc(lower.text());
    // A character of the lower-cased copy back to the plain text (rounding
    // up inside a character, as CharText::char_at_byte does). Pieces come in
    // text order and the mapping never decreases, so one cursor walks along.
    std::size_t cursor = 0;
    // The cursor never moves back, so calls must come with non-decreasing `i`. piece() keeps to
    // this: it maps its start before its end, and pieces follow one another in the text.
    auto to_plain = [&](std::size_t i) {
        const std::size_t b = lower.original_offset(lc.byte_offset(i));
        while (cursor < plain.size() && plain.byte_offset(cursor) < b) ++cursor;
        return cursor;
    };

    // The keys are views into the lower-cased text held by the locals above, so this map must not
    // outlive the call; words_ gets its own string copies.
    std::unordered_map<std::string_view, std::vector<Occurrence>> found;
    std::uint64_t next_index = 0;
    auto piece = [&](std::size_t from, std::size_t to) {
        std::size_t a = from, b = to;
        while (a < b && lc[a] == U'\'') ++a;
        while (b > a && lc[b - 1] == U'\'') --b;
        if (a == b) return;
        // The index is taken before the length test, so short words still count as distance. In
        // "the old house and the old barn" with min_length 4, "house" has index 2 and "barn" index
        // 6.
        const std::uint64_t index = next_index++;
        const std::string_view word = lc.slice(a, b);
        if (word.size() < options_.min_length) return;
        // The piece's place (a leading apostrophe included), the word's length.
        found[word].push_back({index, to_plain(from), to_plain(from + (b - a))});
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < lc.size(); ++i) {
        if (text_utils::is_word_char(lc[i])) continue;
        // Two separators in a row give an empty piece, which piece() drops without using up a word
        // index.
        piece(start, i);
        start = i + 1;
    }
    // The last word has no separator after it, so it is handed over here.
    piece(start, lc.size());

    for (auto& [word, occ] : found) {
        ChapterRecord rec{chapter, occ.size(), {}};
        // The window is tested first because it is dereferenced in the call below.
        if (options_.window && occ.size() >= options_.min_count)
            rec.clusters = find_clusters(occ, plain, chapter_id, chapter_title, options_.min_count, *options_.window);
        words_[std::string(word)].push_back(std::move(rec));
    }
}

std::vector<WordFrequencyEntry> WordFrequencyCounter::result() && {
    struct Keyed {
        std::uint64_t largest_cluster;
        WordFrequencyEntry entry;
    };
    std::vector<Keyed> keyed;
    for (auto& [word, records] : words_) {
        std::uint64_t total = 0;
        for (const auto& r : records) total += r.count;
        // The limit applies to the whole book: a word found once in each of two chapters passes a
        // min_count of 2, though neither chapter alone could give it a cluster.
        if (total < options_.min_count) continue;
        WordFrequencyEntry e{word, total, {}, {}};
        std::uint64_t largest = 0;
        for (auto& r : records) {
            e.chapters.push_back({chapters_[r.chapter].first, chapters_[r.chapter].second, r.count});
            for (auto& c : r.clusters) {
                // The largest cluster is kept beside the entry only as a sort key and is not part
                // of the result.
                largest = std::max(largest, c.count);
                e.clusters.push_back(std::move(c));
            }
        }
        if (options_.window && e.clusters.empty()) continue;
        keyed.push_back({largest, std::move(e)});
    }
    const bool clustered = options_.window.has_value();
    // Words are unique map keys, so the last comparison settles every tie, and the hash map's
    // iteration order cannot show in the result.
    std::sort(keyed.begin(), keyed.end(), [clustered](const Keyed& a, const Keyed& b) {
        if (clustered && a.largest_cluster != b.largest_cluster) return a.largest_cluster > b.largest_cluster;
        if (a.entry.total_count != b.entry.total_count) return a.entry.total_count > b.entry.total_count;
        return a.entry.word < b.entry.word;
    });
    std::vector<WordFrequencyEntry> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.entry));
    return out;
}

Result<std::vector<WordFrequencyEntry>> word_frequency(sql::Database& db, const WordFrequencyOptions& options) {
    WordFrequencyCounter counter(options);
    QWL_TRY(for_each_chapter(db, [&](const ChapterView& ch) -> Status {
        counter.add_chapter(ch.chapter.id, ch.chapter.title, ch.text);
        return ok_status();
    }));
    return std::move(counter).result();
}

JsonText word_frequency_json(const std::vector<WordFrequencyEntry>& entries) {
    JsonWriter w;
    // Sized once: a reply with clusters runs to megabytes.
    std::size_t estimate = 2;
    // Only an estimate: JSON escapes and the titles in the chapter lists are not counted, so the
    // text can come out longer.
    for (const auto& e : entries) {
        estimate += 64 + e.word.size() + e.chapters.size() * 64;
        for (const auto& c : e.clusters) estimate += 160 + c.chapter_title.size() + c.context.size();
    }
    w.buffer().reserve(estimate);
    // Counts and positions are unsigned 64-bit; the writer's integers are signed.
    auto number = [&w](std::uint64_t n) {
        // The largest 64-bit value has 20 digits, so the conversion always fits and `ec` needs no
        // check.
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
        w.raw(std::string_view(buf, static_cast<std::size_t>(end - buf)));
    };
    w.begin_array();
    for (const auto& e : entries) {
        // A key is left open here and number() writes its value, so each such key must be followed
        // directly by its number() call.
        w.begin_object().key("word").value(e.word).key("total_count");
        number(e.total_count);
        w.key("chapters").begin_array();
        for (const auto& c : e.chapters) {
            w.begin_object().key("chapter_id").value(c.chapter_id).key("chapter_title").value(c.chapter_title).key("count");
            number(c.count);
            w.end_object();
        }
        w.end_array().key("clusters").begin_array();
        for (const auto& c : e.clusters) {
            w.begin_object().key("chapter_id").value(c.chapter_id).key("chapter_title").value(c.chapter_title).key("count");
            number(c.count);
            w.key("window_words");
            number(c.window_words);
            w.key("context").value(c.context).key("char_start");
            number(c.char_start);
            w.key("char_end");
            number(c.char_end);
            w.end_object();
        }
        w.end_array().end_object();
    }
    w.end_array();
    return w.take();
}

}  // namespace qwl::analysis
