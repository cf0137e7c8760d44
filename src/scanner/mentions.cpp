// Entity terms and the mention matcher. See mentions.h.
#include "scanner/mentions.h"

#include <utility>

#include "text_utils/text_utils.h"

namespace qwl::scanner {
namespace {

constexpr std::size_t kContextReach = 150;

EntityTerm term_of(const db::Entity& e, std::string text) {
    return EntityTerm{std::move(text), e.id, e.name, e.entity_type, e.color};
}

std::vector<std::string> lowered_terms(const std::vector<EntityTerm>& terms) {
    std::vector<std::string> out;
    out.reserve(terms.size());
    for (const auto& t : terms) out.push_back(unicode::to_lower(t.term));
    return out;
}

bool is_s(char32_t c) { return c == U's' || c == U'S'; }

// Whether the character at `end` lets a match end there: none, a non-word
// character, or a possessive "'s" / plural "s" that is itself followed by
// none.
bool right_side_ok(const unicode::CharText& c, std::size_t end) {
    const std::size_t n = c.size();
    auto no_word_at = [&](std::size_t k) { return k >= n || !text_utils::is_word_char(c[k]); };
    if (no_word_at(end)) return true;
    if (c[end] == U'\'' && end + 1 < n && is_s(c[end + 1]) && no_word_at(end + 2)) return true;
    return is_s(c[end]) && no_word_at(end + 1);
}

}  // namespace

std::vector<EntityTerm> build_entity_terms(const std::vector<db::Entity>& entities, bool visible_only) {
    std::vector<EntityTerm> terms;
    for (const auto& e : entities) {
        if (visible_only && !e.visible) continue;
        terms.push_back(term_of(e, e.name));
        for (const auto& alias : e.aliases) {
            std::string_view trimmed = unicode::trim_white_space(alias);
            if (!trimmed.empty()) terms.push_back(term_of(e, std::string(trimmed)));
        }
    }
    return terms;
}

std::vector<EntityTerm> entity_terms_as_stored(const db::Entity& entity) {
    std::vector<EntityTerm> terms;
    terms.push_back(term_of(entity, entity.name));
    for (const auto& alias : entity.aliases) terms.push_back(term_of(entity, alias));
    return terms;
}

std::string strip_possessive(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    for (std::size_t i = 0; i < word.size(); ++i) {
        // U+2018 and U+2019 are E2 80 98 and E2 80 99.
        if (i + 2 < word.size() && word[i] == '\xE2' && word[i + 1] == '\x80' &&
            (word[i + 2] == '\x98' || word[i + 2] == '\x99')) {
            out.push_back('\'');
            i += 2;
        } else {
            out.push_back(word[i]);
        }
    }
    if (out.size() >= 2 && out[out.size() - 2] == '\'' && (out.back() == 's' || out.back() == 'S'))
        out.resize(out.size() - 2);
    return out;
}

std::pair<std::size_t, std::size_t> cut_context(const unicode::CharText& c, std::size_t start, std::size_t end,
                                               std::size_t before, std::size_t after) {
    const std::size_t n = c.size();
    std::size_t from = 0;
    if (start > before) {
        from = start - before;
        for (std::size_t k = start - before; k < start; ++k)
            if (unicode::is_white_space(c[k])) {
                from = k + 1;
                break;
            }
    }
    std::size_t to = n;
    if (end + after < n) {
        to = end + after;
        for (std::size_t k = end + after; k-- > end;)
            if (unicode::is_white_space(c[k])) {
                to = k;
                break;
            }
    }
    return {from, to};
}

std::pair<std::size_t, std::size_t> mention_context(const unicode::CharText& c, std::size_t start,
                                                    std::size_t end) {
    return cut_context(c, start, end, kContextReach, kContextReach);
}

namespace {

// The accepted mentions among the automaton's matches over the lower-cased
// copy of `c`, as character ranges of `c`. The matches ascend and so do
// their places in `c` (the mapping back never decreases), so one cursor
// walks the characters for all of them.
std::vector<MentionSpan> accepted_spans(const unicode::CharText& c, const unicode::LowerCased& lower,
                                        const std::vector<PatternAutomaton::Match>& matches,
                                        const std::vector<std::size_t>* term_of_pattern) {
    std::vector<MentionSpan> out;
    out.reserve(matches.size());
    std::size_t ci = 0;
    // The index of the character that begins at byte b, or the next one (as
    // CharText::char_at_byte), for b not below the last one asked.
    auto char_at = [&](std::size_t b) {
        while (ci < c.size() && c.byte_offset(ci) < b) ++ci;
        return ci;
    };
    for (const auto& m : matches) {
        // A match inside one character's expansion (part of "i\u0307" from
        // "\u0130") comes back empty and is no mention.
        const std::size_t start = char_at(lower.original_offset(m.begin));
        const std::size_t end = char_at(lower.original_offset(m.end));
        if (start >= end) continue;
        if (start > 0 && text_utils::is_word_char(c[start - 1])) continue;
        if (!right_side_ok(c, end)) continue;
        out.push_back({start, end, term_of_pattern ? (*term_of_pattern)[m.pattern] : m.pattern});
    }
    return out;
}

std::vector<TermMatch> term_matches(const std::vector<EntityTerm>& terms, const unicode::CharText& c,
                                    const std::vector<MentionSpan>& spans) {
    std::vector<TermMatch> out;
    out.reserve(spans.size());
    for (const MentionSpan& s : spans) {
        const EntityTerm& t = terms[s.term];
        auto [from, to] = mention_context(c, s.start, s.end);
        out.push_back(TermMatch{t.entity_id, t.entity_name, t.entity_type, t.color, std::string(c.slice(s.start, s.end)),
                                s.start, s.end, std::string(c.slice(from, to))});
    }
    return out;
}

}  // namespace

MentionFinder::MentionFinder(std::vector<EntityTerm> terms)
    : terms_(std::move(terms)), automaton_(lowered_terms(terms_)) {}

std::vector<MentionSpan> MentionFinder::spans(const unicode::CharText& c) const {
    if (c.empty() || automaton_.empty()) return {};
    const unicode::LowerCased lower(c.text());
    return accepted_spans(c, lower, automaton_.matches(lower.text()), nullptr);
}

std::vector<TermMatch> MentionFinder::find(const unicode::CharText& c) const {
    return term_matches(terms_, c, spans(c));
}

std::vector<TermMatch> MentionFinder::find(std::string_view text) const {
    if (text.empty() || automaton_.empty()) return {};
    return find(unicode::CharText(text));
}

namespace {

// All lists' lower-cased terms as one list of patterns, each in its list's
// group; `term_in_list` gets each pattern's index within its list.
PatternAutomaton set_automaton(const std::vector<std::vector<EntityTerm>>& lists,
                               std::vector<std::size_t>& term_in_list) {
    std::vector<std::string> patterns;
    std::vector<std::uint32_t> groups;
    for (std::size_t g = 0; g < lists.size(); ++g)
        for (std::size_t k = 0; k < lists[g].size(); ++k) {
            patterns.push_back(unicode::to_lower(lists[g][k].term));
            groups.push_back(static_cast<std::uint32_t>(g));
            term_in_list.push_back(k);
        }
    return PatternAutomaton(patterns, groups);
}

}  // namespace

MentionFinderSet::MentionFinderSet(const std::vector<std::vector<EntityTerm>>& lists)
    : lists_(lists.size()), automaton_(set_automaton(lists, term_in_list_)) {}

std::vector<std::vector<MentionSpan>> MentionFinderSet::spans(const unicode::CharText& c) const {
    std::vector<std::vector<MentionSpan>> out(lists_);
    if (c.empty() || automaton_.empty()) return out;
    const unicode::LowerCased lower(c.text());
    auto by_group = automaton_.matches_by_group(lower.text());
    for (std::size_t g = 0; g < lists_ && g < by_group.size(); ++g)
        out[g] = accepted_spans(c, lower, by_group[g], &term_in_list_);
    return out;
}

std::vector<TermMatch> find_term_matches(std::string_view text, const std::vector<EntityTerm>& terms) {
    if (text.empty() || terms.empty()) return {};
    const PatternAutomaton automaton(lowered_terms(terms));
    if (automaton.empty()) return {};
    const unicode::CharText c(text);
    const unicode::LowerCased lower(c.text());
    return term_matches(terms, c, accepted_spans(c, lower, automaton.matches(lower.text()), nullptr));
}

Json term_match_json(const TermMatch& m) {
    Json j = Json::object();
    j["entity_id"] = m.entity_id;
    j["entity_name"] = m.entity_name;
    j["entity_type"] = m.entity_type;
    j["color"] = m.color;
    j["matched_text"] = m.matched_text;
    j["start"] = m.start;
    j["end"] = m.end;
    j["context"] = m.context;
    return j;
}

}  // namespace qwl::scanner
