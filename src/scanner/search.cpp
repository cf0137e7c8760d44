// Text, dialogue and relationship searches. See search.h.
#include "scanner/search.h"

#include <algorithm>

#include "db/chapters.h"
#include "db/entities.h"
#include "manuscript/content_doc.h"
#include "scanner/mentions.h"
#include "text_utils/text_utils.h"
#include "wordlists/wordlists.h"
#include "util/saturating.h"

namespace qwl::scanner {
namespace {

// The distance is measured from the end of the last hit in a row to the start of the next: after a
// hit ending at 200, one starting at 350 still joins and one at 351 opens a new row.
constexpr std::size_t kMergeGap = 150;
constexpr std::size_t kRowReach = 150;
constexpr std::size_t kSearchAnchorReach = 25;
constexpr std::size_t kDialogueBefore = 80;
constexpr std::size_t kDialogueAfter = 40;
constexpr std::size_t kNearReach = 100;
constexpr std::size_t kWithoutReach = 150;

// Characters of a fuzzy term below which it is taken literally.
constexpr std::size_t kFuzzyMinChars = 3;

Error invalid_pattern(Error e) { return err(std::string(kInvalidPattern) + std::move(e).message); }

// An error of the engine while searching: the budget's own when it ran out,
// else a limit of the engine reached on this text, which the writer sees as
// a fault of the pattern.
Error search_failed(Error e, const regex::Budget* budget) {
    // The budget is asked first because running out of time also arrives here as an engine error.
    // With a null budget there is no time limit to blame, so whatever the engine reports goes to
    // the pattern.
    if (budget && budget->stopped()) return search_took_too_long(*budget);
    return invalid_pattern(std::move(e));
}

}  // namespace

Error search_took_too_long(const regex::Budget& budget) {
    const auto ms = budget.limit().count();
    std::string span;
    // Whole seconds are written as such and everything else in milliseconds: 2000 gives "2
    // seconds", 1000 gives "1 second", 1500 gives "1500 ms".
    if (ms % 1000 == 0)
        span = std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    else
        span = std::to_string(ms) + " ms";
    return err(std::string(kTakesTooLong) + "stopped after " + span);
}

std::string fuzzy_term_pattern(std::string_view term) {
    const unicode::CharText c(term);
    // Edits of so short a term would match almost any text: the deletions of "ab" alone are "b"
    // and "a".
    if (c.size() < kFuzzyMinChars) return regex::escape(term);
    std::vector<std::string> ch;
    ch.reserve(c.size());
    // Each entry is one whole character, already escaped, so leaving out or replacing entry i
    // below can split neither an escape nor a multi-byte character.
    for (std::size_t i = 0; i < c.size(); ++i) ch.push_back(regex::escape(c.slice(i, i + 1)));
    auto join = [&](std::size_t from, std::size_t to, std::string& out) {
        for (std::size_t k = from; k < to; ++k) out += ch[k];
    };
    // For "cat" the result is (?:cat|.at|at|c.at|c.t|ct|ca.t|ca.|ca|cat.), ten variants, which is
    // 3 * 3 + 1. No variant adds a character before the first one.
    std::string out = "(?:";
    join(0, ch.size(), out);
    for (std::size_t i = 0; i < ch.size(); ++i) {
        out += '|';  // substitution
        join(0, i, out);
        out += '.';
        join(i + 1, ch.size(), out);
        out += '|';  // deletion
        join(0, i, out);
        join(i + 1, ch.size(), out);
        out += '|';  // insertion after i
        join(0, i + 1, out);
        out += '.';
        join(i + 1, ch.size(), out);
    }
    out += ')';
    return out;
}

Result<std::string> search_pattern_text(std::string_view query, const SearchOptions& o) {
    if (o.fuzzy)
        for (std::string_view term : unicode::split_white_space(query)) {
            if (term.size() <= kFuzzyWordMaxChars) continue;  // bytes bound characters from above
            const std::size_t chars = unicode::CharText(term).size();
            // A word with a placeholder is exempt because it gets no edit variants further down.
            // At the limit of 64 characters a word yields 193 variants; a word of 65 is refused.
            if (chars > kFuzzyWordMaxChars && !wordlists::expand_for_engine(term).expanded())
                return err(std::string(kInvalidPattern) + "a fuzzy search word may have at most " +
                           std::to_string(kFuzzyWordMaxChars) + " characters; this one has " + std::to_string(chars));
        }
    // The whole query is expanded in every mode, even when the fuzzy branch builds its body word
    // by word: its definitions are appended at the end, and a placeholder anywhere turns the word
    // boundaries on.
    const wordlists::EngineExpansion ex = wordlists::expand_for_engine(query);
    std::string body;
    if (o.fuzzy) {
        // Placeholders hold no white space, so the words of the query are
        // those of its expansion. A word holding a placeholder keeps the
        // list's alternation unfuzzed: the edit variants of an 18,000
        // character alternation would be a pattern of about a billion.
        bool first = true;
        // Words are joined by \s+, so a fuzzy query of two words also matches where a line break
        // or several spaces stand between them in the chapter.
        for (std::string_view term : unicode::split_white_space(query)) {
            if (!first) body += "\\s+";
            first = false;
            // Only the text of this expansion is used. The definitions come once from the
            // expansion of the whole query, so they are not repeated for each word.
            const wordlists::EngineExpansion t = wordlists::expand_for_engine(term);
            body += t.expanded() ? t.text : fuzzy_term_pattern(term);
        }
    } else if (o.use_regex || ex.expanded()) {
        // Fuzzy has precedence over use_regex, so this branch is reached only with fuzzy off. A
        // placeholder brings a query here even when use_regex is off.
        body = ex.text;
    } else {
        body = regex::escape(query);
    }
    // Grouped, so that both boundaries hold for every alternative of a
    // writer's top-level alternation.
    if (o.whole_word || ex.expanded()) body = "\\b(?:" + body + ")\\b";
    // The definitions stay outside the group and after the closing boundary, so \b wraps the body
    // alone. Without the group, \bcat|dog\b would tie each boundary to one alternative and find
    // "cat" in "category".
    return body + ex.definitions;
}

Result<regex::Regex> build_search_pattern(std::string_view query, const SearchOptions& o) {
    // A refusal from search_pattern_text already starts with kInvalidPattern and is passed on as
    // it is; only the compile error below still needs the prefix.
    const std::string pattern = QWL_TRY(search_pattern_text(query, o));
    // The second argument asks for caseless matching, hence the negation.
    auto re = regex::Regex::compile(pattern, !o.case_sensitive);
    if (!re) return invalid_pattern(std::move(re).take_error());
    return re;
}

Result<std::vector<RawHit>> collect_regex_hits(const unicode::CharText& c, const regex::Regex& re,
                                               regex::Budget* budget) {
    auto subject = regex::Subject::make(c.text());
    // A failure to prepare the chapter's text is returned unchanged, since the pattern has no part
    // in it.
    if (!subject) return std::move(subject).take_error();
    auto ranges = re.find_all(*subject, budget);
    if (!ranges) return search_failed(std::move(ranges).take_error(), budget);
    std::vector<RawHit> hits;
    hits.reserve(ranges->size());
    std::size_t ci = 0;  // the byte offsets rise, so the character index only moves on
    for (const regex::ByteRange& r : *ranges) {
        while (c.byte_offset(ci) < r.start) ++ci;
        // The engine reports bytes while hits count characters. In "é cat" the match "cat" covers
        // bytes 3 to 6, because é takes two, and becomes characters 2 to 5. The index ci stays at
        // the start of the match, from where the next search goes on; an empty match gives s equal
        // to e.
        const std::size_t s = ci;
        std::size_t e = s;
        while (c.byte_offset(e) < r.end) ++e;
        hits.push_back(RawHit{s, e, std::string(c.slice(s, e))});
    }
    return hits;
}

std::vector<MergedSearchHit> merge_hits(const unicode::CharText& c, const std::vector<RawHit>& hits, bool merge,
                                        std::int64_t chapter_id, const std::string& title) {
    std::vector<MergedSearchHit> rows;
    // Expects the hits in text order, as collect_regex_hits delivers them. Each pass makes one row
    // from hits i to j - 1 and goes on at j; without merging, j stays at i + 1 and every hit gets
    // its own row.
    for (std::size_t i = 0; i < hits.size();) {
        const RawHit& first = hits[i];
        // The reach moves on with each hit taken in, so a chain of close hits can make a row far
        // longer than the gap. With hits at 10-20, 160-170 and 400-405, the second joins (160 <=
        // 170) and moves the reach to 170; the third starts past 320 and opens a new row.
        std::uint64_t reach = first.end;
        std::size_t j = i + 1;
        if (merge)
            for (; j < hits.size() && hits[j].start <= reach + kMergeGap; ++j) reach = hits[j].end;
        auto [from, to] = cut_context(c, first.start, reach, kRowReach, kRowReach);
        // The positions are unsigned, so a hit near the start is clamped instead of wrapping: a
        // start of 10 gives 0, a start of 40 gives 15.
        const std::size_t anchor_from = first.start > kSearchAnchorReach ? first.start - kSearchAnchorReach : 0;
        // The context spans the whole row, but the matched text, anchor and position describe its
        // first hit only. The count is the chapter's and repeats on each of its rows, so adding it
        // up over rows counts hits more than once.
        rows.push_back(MergedSearchHit{chapter_id, title, first.text, std::string(c.slice(from, to)),
                                       std::string(c.slice(anchor_from, first.end)), first.start, hits.size()});
        i = j;
    }
    return rows;
}

Result<TextSearchResult> text_search(sql::Database& db, std::string_view query, const SearchOptions& o,
                                     bool merge_nearby, std::chrono::milliseconds budget_limit) {
    regex::Budget budget(budget_limit);
    auto chapters = QWL_TRY(db::list_chapters(db));
    TextSearchResult out;
    // An empty query stops here, before it could become a pattern that matches at every position.
    // The chapters are listed first, so a database error is reported even then.
    if (query.empty()) return out;
    const regex::Regex re = QWL_TRY(build_search_pattern(query, o));
    for (const db::Chapter& ch : chapters) {
        const std::string text = QWL_TRY(manuscript::chapter_plain_text(ch.content));
        const unicode::CharText c(text);
        const auto hits = QWL_TRY(collect_regex_hits(c, re, &budget));
        if (hits.empty()) continue;
        // Counts raw hits, not rows: three hits merged into one row add three here and one to the
        // results.
        out.total_matches += hits.size();
        for (auto& row : merge_hits(c, hits, merge_nearby, ch.id, ch.title)) out.results.push_back(std::move(row));
    }
    return out;
}

Result<std::vector<DialogueSearchHit>> dialogue_search(sql::Database& db, std::string_view query,
                                                       const SearchOptions& o, std::chrono::milliseconds budget_limit) {
    regex::Budget budget(budget_limit);
    auto chapters = QWL_TRY(db::list_chapters(db));
    std::vector<DialogueSearchHit> out;
    if (query.empty()) return out;
    const regex::Regex re = QWL_TRY(build_search_pattern(query, o));
    for (const db::Chapter& ch : chapters) {
        const std::string text = QWL_TRY(manuscript::chapter_plain_text(ch.content));
        const unicode::CharText c(text);
        for (const text_utils::QuotedSpan& span : text_utils::find_dialogue_spans(c)) {
            // The passage's inner text is the whole subject, so a match cannot run over the quotes
            // into the narration, and ^ or \b at its edges see the passage as if it stood alone.
            auto subject = regex::Subject::make(span.inner);
            if (!subject) return std::move(subject).take_error();
            // Only the first match is looked for, so a passage gives at most one row however often
            // the query occurs in it.
            auto m = re.find(*subject, 0, &budget);
            if (!m) return search_failed(std::move(m).take_error(), &budget);
            if (!*m) continue;
            auto [from, to] = cut_context(c, span.start, span.end, kDialogueBefore, kDialogueAfter);
            // The match offsets are bytes within the inner text and fit substr directly, whereas
            // the span's own positions are characters of the chapter and go through CharText.
            out.push_back(DialogueSearchHit{ch.id, ch.title, span.text,
                                            span.inner.substr((*m)->start, (*m)->end - (*m)->start),
                                            std::string(c.slice(from, to)), span.start});
        }
    }
    return out;
}

namespace {

// Characters between two mentions that do not overlap, or none when they do.
std::optional<std::uint64_t> gap(const TermMatch& earlier, const TermMatch& later) {
    // Touching mentions are 0 apart: 5-8 and 8-12 give 0, while 5-8 and 7-12 overlap and give
    // nothing. Mentions passed in the wrong order also give nothing, so the caller can try both
    // orders.
    if (later.start >= earlier.end) return later.start - earlier.end;
    return std::nullopt;
}

// Here e is the mention that comes first in the text and l the later one, while a and b keep the
// roles of the two entities whatever their order. The caller must have checked that e and l do not
// overlap, or l.start - e.end would wrap.
RelationshipHit near_hit(const unicode::CharText& c, const db::Chapter& ch, const TermMatch& e, const TermMatch& l,
                         const TermMatch& a, const TermMatch& b) {
    const std::size_t lead_from = cut_context(c, e.start, e.start, kNearReach, 0).first;
    // Up to 100 characters apart, the lead-in runs right up to the later mention and the middle is
    // empty: with e.end at 500 and l.start at 560, g is 560. With l.start at 750, the lead-in is
    // cut near 600 and the middle holds the rest, so the three pieces join without a hole.
    const std::size_t g = e.end + kNearReach >= l.start ? l.start : cut_context(c, e.end, e.end, 0, kNearReach).second;
    const std::size_t out_to = cut_context(c, l.end, l.end, 0, kNearReach).second;
    return RelationshipHit{ch.id,
                           ch.title,
                           std::string(c.slice(lead_from, g)),
                           std::string(c.slice(g, l.start)),
                           std::string(c.slice(l.start, out_to)),
                           a.matched_text,
                           b.matched_text,
                           l.start - e.end,
                           e.start};
}

// The first mention of `bs` that can lie within `d` characters of `a`: the
// first whose end reaches a.start - d. Mentions of one finder never overlap,
// so their starts and their ends both ascend, and every mention of B near a
// lies from there up to the last one starting at most d after a's end.
std::size_t first_near(const std::vector<TermMatch>& bs, const TermMatch& a, std::uint64_t d) {
    // The binary search needs the predicate to hold for a leading run of bs, which the ascending
    // ends guarantee. The distance is added to b.end because a.start - d could wrap below zero.
    // With a.start at 500 and d at 100, a mention ending at 399 is skipped and one ending at 400
    // is kept; if none qualifies, the result is bs.size().
    return static_cast<std::size_t>(
        std::partition_point(bs.begin(), bs.end(), [&](const TermMatch& b) { return saturating_add(b.end, d) < a.start; }) -
        bs.begin());
}

}  // namespace

Result<std::vector<RelationshipHit>> relationship_search(sql::Database& db, std::int64_t entity_a,
                                                         std::int64_t entity_b, std::string_view search_type,
                                                         std::uint64_t max_distance,
                                                         std::chrono::milliseconds budget_limit) {
    regex::Budget budget(budget_limit);
    const auto entities = QWL_TRY(db::list_entities(db));
    // Returns a pointer into `entities`, which therefore has to stay alive and unchanged while a
    // and b are in use.
    auto find = [&](std::int64_t id) -> const db::Entity* {
        for (const db::Entity& e : entities)
            if (e.id == id) return &e;
        return nullptr;
    };
    const db::Entity* a = find(entity_a);
    if (!a) return err(std::string(kEntityANotFound));
    const db::Entity* b = find(entity_b);
    if (!b) return err(std::string(kEntityBNotFound));
    const auto chapters = QWL_TRY(db::list_chapters(db));
    // Each entity has its own finder, so a mention of A may overlap one of B; the two search types
    // below treat that case differently.
    const MentionFinder finder_a(build_entity_terms({*a}, false));
    const MentionFinder finder_b(build_entity_terms({*b}, false));
    std::vector<RelationshipHit> out;
    // The pairs can be many (every mention of A with every one of B nearby):
    // the clock is read every few thousand of them.
    std::uint64_t pairs = 0;
    // The mask lets one call in 4096 read the clock. The counter lives outside the chapter loop,
    // so many chapters with few pairs each still add up to a check.
    auto out_of_time = [&] { return (++pairs & 0xFFF) == 0 && budget.spent(); };
    auto stopped = [&]() -> Error {
        (void)budget.stop();
        return search_took_too_long(budget);
    };
    for (const db::Chapter& ch : chapters) {
        // The finders are not given the budget, so the clock is also read before each chapter's
        // text is loaded and scanned.
        if (budget.spent()) return stopped();
        const std::string text = QWL_TRY(manuscript::chapter_plain_text(ch.content));
        const unicode::CharText c(text);
        const auto ms_a = finder_a.find(c);
        // Both search types start from mentions of A, so a chapter without one has nothing to
        // give. Mentions of B may be missing: for "without", that is exactly when every mention of
        // A counts.
        if (ms_a.empty()) continue;
        const auto ms_b = finder_b.find(c);
        if (search_type == "near") {
            for (const TermMatch& ma : ms_a) {
                // Saturating, so that a huge max_distance means "no limit" instead of wrapping to
                // a small reach. For a mention at 500-505 and a distance of 100, the loop visits
                // mentions of B that end at 400 or later and start at 605 or earlier.
                const std::uint64_t reach = saturating_add(ma.end, max_distance);
                for (std::size_t k = first_near(ms_b, ma, max_distance); k < ms_b.size() && ms_b[k].start <= reach; ++k) {
                    if (out_of_time()) return stopped();
                    const TermMatch& mb = ms_b[k];
                    // The order in the text is found by trying both. An overlapping pair has no
                    // gap either way and gives no hit here, although "without" counts such a B as
                    // near.
                    if (auto d = gap(ma, mb); d && *d <= max_distance)
                        out.push_back(near_hit(c, ch, ma, mb, ma, mb));
                    else if (auto d2 = gap(mb, ma); d2 && *d2 <= max_distance)
                        out.push_back(near_hit(c, ch, mb, ma, ma, mb));
                }
            }
        } else if (search_type == "without") {
            for (const TermMatch& ma : ms_a) {
                if (out_of_time()) return stopped();
                // Only the first candidate can tell: it lies before a within
                // the distance, overlaps a (distance 0), or is the nearest
                // mention after a.
                const std::size_t k = first_near(ms_b, ma, max_distance);
                // The subtraction is reached only when B starts at or after the end of A, so it
                // cannot wrap.
                const bool near_b =
                    k < ms_b.size() && (ms_b[k].start < ma.end || ms_b[k].start - ma.end <= max_distance);
                if (near_b) continue;
                auto [from, to] = cut_context(c, ma.start, ma.end, kWithoutReach, kWithoutReach);
                // With no B to show, the whole context goes into the lead-in, and the fields about
                // B and the distance stay empty or 0.
                out.push_back(
                    RelationshipHit{ch.id, ch.title, std::string(c.slice(from, to)), "", "", ma.matched_text, "", 0,
                                    ma.start});
            }
        }
    }
    // Pairs of equal distance keep the order in which they were found. Every "without" hit has
    // distance 0, so those stay in chapter and text order.
    std::stable_sort(out.begin(), out.end(),
                     [](const RelationshipHit& x, const RelationshipHit& y) { return x.distance < y.distance; });
    return out;
}

Json text_search_result_json(const TextSearchResult& r) {
    // Starts as an array so that a search without hits gives "results": [] and not null.
    Json rows = Json::array();
    for (const MergedSearchHit& h : r.results) {
        Json j = Json::object();
        j["chapter_id"] = h.chapter_id;
        j["chapter_title"] = h.chapter_title;
        j["matched_text"] = h.matched_text;
        j["context"] = h.context;
        j["anchor"] = h.anchor;
        j["char_position"] = h.char_position;
        j["match_count"] = h.match_count;
        rows.push_back(std::move(j));
    }
    Json j = Json::object();
    j["total_matches"] = r.total_matches;
    j["results"] = std::move(rows);
    return j;
}

Json dialogue_search_hit_json(const DialogueSearchHit& h) {
    Json j = Json::object();
    j["chapter_id"] = h.chapter_id;
    j["chapter_title"] = h.chapter_title;
    j["dialogue"] = h.dialogue;
    j["matched_text"] = h.matched_text;
    j["context"] = h.context;
    j["char_position"] = h.char_position;
    return j;
}

// Both search types give the same keys: a "without" hit writes its middle, lead-out and B match as
// empty strings.
Json relationship_hit_json(const RelationshipHit& h) {
    Json j = Json::object();
    j["chapter_id"] = h.chapter_id;
    j["chapter_title"] = h.chapter_title;
    j["lead_in"] = h.lead_in;
    j["middle"] = h.middle;
    j["lead_out"] = h.lead_out;
    j["entity_a_match"] = h.entity_a_match;
    j["entity_b_match"] = h.entity_b_match;
    j["distance"] = h.distance;
    j["char_position"] = h.char_position;
    return j;
}

}  // namespace qwl::scanner
