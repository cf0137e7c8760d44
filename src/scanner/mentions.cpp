// Entity terms and the mention matcher. See mentions.h.
#include "scanner/mentions.h"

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

// The accepted mentions of `terms` (whose lower-cased texts `trie` holds, in
// the same order) in the text `c`.
std::vector<TermMatch> collect_mentions(const PatternTrie& trie, const std::vector<EntityTerm>& terms,
                                        const unicode::CharText& c) {
    std::vector<TermMatch> out;
    if (c.empty() || trie.empty()) return out;
    const unicode::LowerCased lower(c.text());
    const std::string& haystack = lower.text();
    std::size_t pos = 0;
    while (auto m = trie.next(haystack, pos)) {
        pos = m->end;
        // Back to characters of the searched text. A match inside one
        // character's expansion (part of "i\u0307" from "\u0130") comes back
        // empty and is no mention.
        const std::size_t start = c.char_at_byte(lower.original_offset(m->begin));
        const std::size_t end = c.char_at_byte(lower.original_offset(m->end));
        if (start >= end) continue;
        if (start > 0 && text_utils::is_word_char(c[start - 1])) continue;
        if (!right_side_ok(c, end)) continue;
        const EntityTerm& t = terms[m->pattern];
        auto [from, to] = mention_context(c, start, end);
        out.push_back(TermMatch{t.entity_id, t.entity_name, t.entity_type, t.color, std::string(c.slice(start, end)),
                                start, end, std::string(c.slice(from, to))});
    }
    return out;
}

}  // namespace

MentionFinder::MentionFinder(std::vector<EntityTerm> terms)
    : terms_(std::move(terms)), trie_(lowered_terms(terms_)) {}

std::vector<TermMatch> MentionFinder::find(const unicode::CharText& c) const {
    return collect_mentions(trie_, terms_, c);
}

std::vector<TermMatch> MentionFinder::find(std::string_view text) const {
    if (text.empty() || trie_.empty()) return {};
    return find(unicode::CharText(text));
}

std::vector<TermMatch> find_term_matches(std::string_view text, const std::vector<EntityTerm>& terms) {
    if (text.empty() || terms.empty()) return {};
    return collect_mentions(PatternTrie(lowered_terms(terms)), terms, unicode::CharText(text));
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
