// Adverbs in dialogue attributions. See adverbs.h.
#include "analysis/adverbs.h"

#include <algorithm>
#include <unordered_set>

#include "analysis/frame.h"
#include "analysis/weak_words.h"
#include "text_utils/text_utils.h"
#include "util/unicode.h"

namespace qwl::analysis {
namespace {

// Finds adverbs that stand near a speech verb in the narration and turns the finds into a sorted
// report and its JSON. adverb_analysis feeds the chapters in book order to one AdverbCounter,
// whose totals grow with each add_chapter call, and then consumes it through report(). Within a
// chapter the narration is split into words once, the speech verbs are marked, and a window of
// that word list is searched for each dialogue span. Positions are character offsets into the
// chapter text, not bytes.
constexpr std::uint64_t kWindowReach = 60;   // around a span: does it have an attribution?
constexpr std::size_t kVerbDistance = 5;     // narrative words between adverb and verb
constexpr std::size_t kAdverbContextReach = 80;
constexpr std::size_t kAdverbSnippetChars = 50;
// The cut plus the three dots of the ellipsis makes 50, so a shortened snippet is no longer than
// the longest uncut one.
constexpr std::size_t kAdverbSnippetCut = 47;
constexpr std::uint64_t kBlockChars = 100;   // adverbs this close count as one attribution

// Dialogue of up to 50 characters is returned whole; one of 60 characters becomes its first 47
// followed by "...".
std::string snippet(std::string_view inner) {
    std::string whole = first_chars(inner, kAdverbSnippetChars);
    // first_chars returns a prefix, so an equal byte length means that nothing was cut off.
    if (whole.size() == inner.size()) return whole;
    return first_chars(inner, kAdverbSnippetCut) + "...";
}

}  // namespace

// Adds one chapter to the running totals. Pass each chapter once: a second call would double the
// span, word and instance counts, while blocks_, being a set, would stay the same.
void AdverbCounter::add_chapter(std::int64_t chapter_id, const std::string& chapter_title, std::string_view text) {
    const unicode::CharText c(text);
    const std::size_t n = c.size();
    const auto spans = text_utils::find_dialogue_spans(c);
    // Counts the spans without an attribution too, so this is the total against which the
    // attributions can be read.
    spans_ += spans.size();

    // The narration: the tokens of the stretches between the spans.
    std::vector<WordToken> tokens;
    // Token positions are compared with span positions below, so they refer to the whole chapter
    // and not to the stretch. Stretches are appended in text order, which keeps the list ascending
    // by start, as the binary searches need.
    auto stretch = [&](std::size_t from, std::size_t to) {
        auto part = tokenize_words(c, from, to);
        std::move(part.begin(), part.end(), std::back_inserter(tokens));
    };
    std::size_t p = 0;
    for (const auto& s : spans) {
        // Leaves out the empty stretch before a span that opens the chapter or directly follows
        // another span.
        if (s.start > p) stretch(p, s.start);
        p = s.end;
    }
    if (p < n) stretch(p, n);
    // Looked up once per token, because the windows of neighbouring spans overlap and would ask
    // for the same words again.
    std::vector<bool> is_verb(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) is_verb[i] = lexicon_.is_speech_verb(tokens[i].lower);

    // Start positions of the adverbs already recorded in this chapter. An adverb between two spans
    // can lie in both windows; it is recorded once, with the dialogue of the earlier span.
    std::unordered_set<std::uint64_t> reported;
    auto by_start = [](const WordToken& t, std::uint64_t v) { return t.start < v; };
    for (const auto& span : spans) {
        // The positions are unsigned, so a span within 60 characters of the chapter start gets 0
        // instead of a wrapped value.
        const std::uint64_t lo = span.start >= kWindowReach ? span.start - kWindowReach : 0;
        const std::uint64_t hi = std::min<std::uint64_t>(span.end + kWindowReach, n);
        // first and last delimit the tokens that start in [lo, hi). For a span at 100 to 120 that
        // is 40 to 180: a word starting at 179 is in, one starting at 180 is out.
        const std::size_t first =
            static_cast<std::size_t>(std::lower_bound(tokens.begin(), tokens.end(), lo, by_start) - tokens.begin());
        const std::size_t last =
            static_cast<std::size_t>(std::lower_bound(tokens.begin(), tokens.end(), hi, by_start) - tokens.begin());
        bool attributed = false;
        for (std::size_t i = first; i < last && !attributed; ++i) attributed = is_verb[i];
        if (!attributed) continue;

        for (std::size_t i = first; i < last; ++i) {
            const WordToken& t = tokens[i];
            if (!lexicon_.is_adverb_candidate(t.lower)) continue;
            if (AdverbLexicon::is_excluded(t.lower)) continue;
            if (reported.count(t.start)) continue;
            // The nearest speech verb among five neighbours either side; the
            // earlier one on equal distance.
            const std::size_t from = i >= kVerbDistance ? i - kVerbDistance : 0;
            // The neighbours are counted over the chapter's whole narration, so the verb found may
            // lie outside the window or beyond another span. Index i exists, so the list is not
            // empty and size() - 1 cannot wrap.
            const std::size_t to = std::min(i + kVerbDistance, tokens.size() - 1);
            // tokens.size() stands for "no verb yet", since no token has that index.
            std::size_t verb = tokens.size();
            std::uint64_t best = 0;
            for (std::size_t k = from; k <= to; ++k) {
                if (k == i || !is_verb[k]) continue;
                // Five words limit the search, but nearness is measured in characters between word
                // starts. In "she said softly, then whispered" softly starts at 9, said at 4 and
                // whispered at 22, so said wins by 5 to 13.
                const std::uint64_t d = tokens[k].start > t.start ? tokens[k].start - t.start : t.start - tokens[k].start;
                if (verb == tokens.size() || d < best) {
                    verb = k;
                    best = d;
                }
            }
            if (verb == tokens.size()) continue;

            // Marked only once a verb is found, so that every recorded position has an instance.
            reported.insert(t.start);
            const WordToken& v = tokens[verb];
            // The values follow the field order of AdverbInstance. The words are shown as written,
            // while the redundancy lookup takes their lower-case forms.
            AdverbInstance inst{t.text,
                                v.text,
                                snippet(span.inner),
                                context_window(c, t.start, t.start + t.length, kAdverbContextReach),
                                chapter_id,
                                chapter_title,
                                t.start,
                                AdverbLexicon::is_redundant(v.lower, t.lower)};
            ++counts_[t.lower];
            // Blocks are fixed slices of the chapter: adverbs at 130 and 180 share block 1 and
            // count as one attribution, while 195 and 205 fall into blocks 1 and 2 and count as
            // two.
            blocks_.emplace(chapter_id, t.start / kBlockChars);
            instances_.push_back(std::move(inst));
        }
    }
}

// Callable only on an expiring counter, because the instances are moved out and not copied.
AdverbReport AdverbCounter::report() && {
    AdverbReport r;
    r.total_dialogue_spans = spans_;
    r.attributions_with_adverbs = blocks_.size();
    r.total_instances = instances_.size();
    for (const auto& i : instances_) r.redundant_count += i.redundant ? 1 : 0;
    // From the word-ordered map, so equal counts stay in word order.
    for (const auto& [word, count] : counts_) r.top_adverbs.push_back({word, count});
    std::stable_sort(r.top_adverbs.begin(), r.top_adverbs.end(),
                     [](const AdverbCount& a, const AdverbCount& b) { return a.count > b.count; });
    // Comes after the size and the redundant count have been taken from instances_, which the move
    // leaves unspecified.
    r.instances = std::move(instances_);
    return r;
}

Result<AdverbReport> adverb_analysis(sql::Database& db) {
    AdverbCounter counter;
    // The view's title and text are references valid for this call; the counter keeps its own
    // strings. A failed chapter returns here, before any report is built.
    QWL_TRY(for_each_chapter(db, [&](const ChapterView& ch) -> Status {
        counter.add_chapter(ch.chapter.id, ch.chapter.title, ch.text);
        return ok_status();
    }));
    return std::move(counter).report();
}

// Instances keep the order in which they were found: by chapter, then by the span whose window
// first reached them.
Json adverb_report_json(const AdverbReport& r) {
    Json top = Json::array();
    for (const auto& a : r.top_adverbs) top.push_back({{"word", a.word}, {"count", a.count}});
    Json instances = Json::array();
    for (const auto& i : r.instances)
        instances.push_back({{"adverb", i.adverb},
                             {"speech_verb", i.speech_verb},
                             {"dialogue_snippet", i.dialogue_snippet},
                             {"context", i.context},
                             {"chapter_id", i.chapter_id},
                             {"chapter_title", i.chapter_title},
                             {"char_position", i.char_position},
                             {"redundant", i.redundant}});
    return Json{{"total_dialogue_spans", r.total_dialogue_spans},
                {"attributions_with_adverbs", r.attributions_with_adverbs},
                {"total_instances", r.total_instances},
                {"redundant_count", r.redundant_count},
                {"top_adverbs", std::move(top)},
                {"instances", std::move(instances)}};
}

}  // namespace qwl::analysis
