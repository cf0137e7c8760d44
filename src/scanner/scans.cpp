// Entity scans over the manuscript. See scans.h.
#include "scanner/scans.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "db/entities.h"
#include "manuscript/content_doc.h"
#include "util/saturating.h"

namespace qwl::scanner {
namespace {

// Counted in characters on both sides of a mention, so two neighbouring mentions share a passage
// when the gap between them is at most 300.
constexpr std::size_t kPassageReach = 150;
constexpr std::size_t kScanAnchorReach = 25;
constexpr std::uint64_t kDebugLeadIn = 30;

// Builds one SearchHit from the mentions [first, last] of a passage that
// spans [a0, b0).
SearchHit make_hit(const unicode::CharText& c, const std::vector<TermMatch>& ms, std::size_t first, std::size_t last,
                   std::size_t a0, std::size_t b0, std::int64_t chapter_id, const std::string& title) {
    const std::size_t n = c.size();
    const TermMatch& m1 = ms[first];
    const std::size_t s1 = m1.start;
    const std::size_t e_last = ms[last].end;
    std::size_t from = a0;
    // A window that starts at 0 cuts no word, so it is kept whole. Otherwise the start moves past
    // the first white space: with a0 = 100, a mention at 250 and a space at 104, the context
    // begins at 105. The search stops at s1, so the mention itself is never trimmed, and with no
    // white space found the context begins at a0, perhaps inside a word.
    if (a0 != 0) {
        for (std::size_t k = a0; k < s1; ++k)
            if (unicode::is_white_space(c[k])) {
                from = k + 1;
                break;
            }
    }
    std::size_t to = b0;
    if (b0 != n) {
        // Walks back from b0 - 1 down to and including e_last, the first character after the last
        // mention. The test comes before the decrement takes effect in the body, so b0 == e_last
        // runs no step and the unsigned index is never used after wrapping.
        for (std::size_t k = b0; k-- > e_last;)
            if (unicode::is_white_space(c[k])) {
                to = k;
                break;
            }
    }
    SearchHit hit;
    hit.chapter_id = chapter_id;
    hit.chapter_title = title;
    hit.matched_text = m1.matched_text;
    hit.context = std::string(c.slice(from, to));
    for (std::size_t k = first; k <= last; ++k) {
        const TermMatch& m = ms[k];
        // Highlights count from the context's start, not the chapter's: with from = 105, a mention
        // at 250 gets offset 145. The comparison keeps the unsigned subtraction from wrapping.
        hit.highlights.push_back({m.start > from ? m.start - from : 0, m.end - m.start, m.matched_text});
    }
    hit.position = s1;
    // Clamped at the start of the text: a mention at 10 gets an anchor that begins at 0.
    hit.anchor = std::string(c.slice(s1 > kScanAnchorReach ? s1 - kScanAnchorReach : 0, m1.end));
    return hit;
}

bool is_debug_escaped(char32_t c) {
    // Decides by Unicode general category, so characters that would be invisible or ambiguous in a
    // log line show up as escapes.
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        // The plain space stays readable, while look-alikes such as the no-break space U+00A0 are
        // escaped.
        case U_SPACE_SEPARATOR:
            return c != U' ';
        default:
            return false;
    }
}

Json entity_count_json(const EntityCount& e) {
    Json j = Json::object();
    j["entity_id"] = e.entity_id;
    j["entity_name"] = e.entity_name;
    j["color"] = e.color;
    j["count"] = e.count;
    return j;
}

Json search_hit_json(const SearchHit& h) {
    Json highlights = Json::array();
    for (const auto& x : h.highlights) {
        Json j = Json::object();
        j["offset"] = x.offset;
        j["length"] = x.length;
        j["matched_text"] = x.matched_text;
        highlights.push_back(std::move(j));
    }
    Json j = Json::object();
    j["chapter_id"] = h.chapter_id;
    j["chapter_title"] = h.chapter_title;
    j["matched_text"] = h.matched_text;
    j["context"] = h.context;
    j["highlights"] = std::move(highlights);
    j["position"] = h.position;
    j["occurrence"] = h.occurrence;
    j["anchor"] = h.anchor;
    return j;
}

}  // namespace

// The chapter list is loaded in full before the first call of `fn`, but texts are decoded one at a
// time. A text lives for one call, so `fn` must copy whatever it wants to keep.
Status for_each_chapter_text(sql::Database& db,
                             const std::function<Status(const db::Chapter&, const std::string&)>& fn) {
    auto chapters = QWL_TRY(db::list_chapters(db));
    for (const db::Chapter& ch : chapters) {
        std::string text = QWL_TRY(manuscript::chapter_plain_text(ch.content));
        QWL_TRY(fn(ch, text));
    }
    return ok_status();
}

Result<std::vector<TermMatch>> scan_text(sql::Database& db, std::string_view text) {
    auto entities = QWL_TRY(db::list_entities(db));
    return find_term_matches(text, build_entity_terms(entities, true));
}

Result<std::vector<ChapterEntityScan>> scan_all_chapters(sql::Database& db) {
    auto entities = QWL_TRY(db::list_entities(db));
    // Built once and shared by all chapters, since the terms do not change during the scan.
    const MentionFinder finder(build_entity_terms(entities, true));
    std::vector<ChapterEntityScan> out;
    QWL_TRY(for_each_chapter_text(db, [&](const db::Chapter& ch, const std::string& text) -> Status {
        // A chapter without mentions still gets a record, with no counts and a total of 0;
        // find_references leaves such chapters out.
        ChapterEntityScan scan;
        scan.chapter_id = ch.id;
        std::unordered_map<std::int64_t, std::size_t> slot;  // entity id -> index in entity_counts
        for (const TermMatch& m : finder.find(text)) {
            // The current size is the index the new entry will get, so it has to be taken before
            // the push_back. Mentions of entities 7, 3, 7 give the entries 7 (count 2) and 3
            // (count 1), in that order.
            auto [it, fresh] = slot.try_emplace(m.entity_id, scan.entity_counts.size());
            if (fresh) scan.entity_counts.push_back({m.entity_id, m.entity_name, m.color, 0});
            ++scan.entity_counts[it->second].count;
            ++scan.total;
        }
        out.push_back(std::move(scan));
        return ok_status();
    }));
    return out;
}

std::vector<SearchHit> group_references(const unicode::CharText& c, const std::vector<TermMatch>& ms,
                                        std::int64_t chapter_id, const std::string& title) {
    std::vector<SearchHit> hits;
    // The code below reads ms[0] and ms.size() - 1, so an empty list must leave here.
    if (ms.empty()) return hits;
    const std::size_t n = c.size();
    std::unordered_map<std::string, std::uint64_t> running;  // lower-cased first-mention text -> mentions so far
    std::size_t first = 0;
    std::size_t a0 = ms[0].start > kPassageReach ? ms[0].start - kPassageReach : 0;
    std::size_t b0 = std::min<std::size_t>(n, ms[0].end + kPassageReach);
    // Reads `first`, `a0` and `b0` by reference, so it must run before they are set for the next
    // passage.
    auto close = [&](std::size_t last) {
        SearchHit hit = make_hit(c, ms, first, last, a0, b0, chapter_id, title);
        // The count is read before this passage is added. If passages open with "Ann" (3
        // mentions), "Smith" (2) and "ann" (1), their occurrences are 0, 0 and 3.
        std::uint64_t& count = running[unicode::to_lower(ms[first].matched_text)];
        hit.occurrence = count;
        count += last - first + 1;
        hits.push_back(std::move(hit));
    };
    for (std::size_t k = 1; k < ms.size(); ++k) {
        const std::size_t ws = ms[k].start > kPassageReach ? ms[k].start - kPassageReach : 0;
        const std::size_t we = std::min<std::size_t>(n, ms[k].end + kPassageReach);
        // Touching windows join: after a mention ending at 200, b0 is 350 in a long enough text,
        // so a mention at 500 (ws = 350) joins and one at 501 opens a new passage. Ascending
        // starts mean a0 never has to move left.
        if (ws <= b0) {
            b0 = std::max(b0, we);
            continue;
        }
        close(k - 1);
        first = k;
        a0 = ws;
        b0 = we;
    }
    // The loop closes a passage when a later one opens, so the last is still open here.
    close(ms.size() - 1);
    return hits;
}

Result<ReferenceReport> find_references(sql::Database& db, std::int64_t entity_id) {
    auto entities = QWL_TRY(db::list_entities(db));
    auto it = std::find_if(entities.begin(), entities.end(), [&](const db::Entity& e) { return e.id == entity_id; });
    if (it == entities.end()) return err(std::string(kEntityNotFound));
    ReferenceReport report;
    report.entity_id = it->id;
    report.entity_name = it->name;
    // Holds this entity's terms alone; names of other entities are not searched for.
    const MentionFinder finder(entity_terms_as_stored(*it));
    QWL_TRY(for_each_chapter_text(db, [&](const db::Chapter& ch, const std::string& text) -> Status {
        // Finding and grouping use the same CharText, so the mention positions index the very
        // characters that the contexts are cut from.
        const unicode::CharText chars(text);
        auto mentions = finder.find(chars);
        if (mentions.empty()) return ok_status();
        report.total += mentions.size();
        report.by_chapter.push_back({ch.id, ch.title, group_references(chars, mentions, ch.id, ch.title)});
        return ok_status();
    }));
    return report;
}

Result<std::vector<std::string>> debug_search_terms(sql::Database& db) {
    auto entities = QWL_TRY(db::list_entities(db));
    std::vector<std::string> lines;
    for (const EntityTerm& t : build_entity_terms(entities, false))
        lines.push_back(fmt::format("{}: {} ({})", t.entity_name, t.term, t.entity_type));
    return lines;
}

std::string stripped_text_line(const unicode::CharText& c, std::uint64_t start, std::uint64_t length) {
    const std::uint64_t n = c.size();
    // A plain sum could wrap for a huge `length` and give a small end. With n = 1000, start = 100
    // and length = 50, the window is 70 to 150.
    const std::uint64_t to = std::min(n, saturating_add(start, length));
    const std::uint64_t from = start < kDebugLeadIn ? 0 : start - kDebugLeadIn;
    // A start far beyond the text gives from > to, for example 4970 and 1000 for start = 5000 and
    // n = 1000. The slice is then skipped, but both numbers are still printed as computed.
    std::string_view snippet = from < to ? c.slice(from, to) : std::string_view();
    return fmt::format("total_chars={} snippet[{}-{}]={}", n, from, to, quote_for_debug(snippet));
}

Result<std::string> debug_stripped_text(sql::Database& db, std::int64_t chapter_id, std::uint64_t start,
                                        std::uint64_t length) {
    auto row = QWL_TRY(db::get_chapter_row(db, chapter_id));
    if (!row) return err(std::string(kChapterNotFound));
    std::string text = QWL_TRY(manuscript::chapter_plain_text(row->content));
    return stripped_text_line(unicode::CharText(text), start, length);
}

std::string quote_for_debug(std::string_view s) {
    std::string out = "\"";
    const unicode::CharText chars(s);
    for (char32_t ch : chars.chars()) {
        switch (ch) {
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            case U'\t': out += "\\t"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\0': out += "\\0"; continue;
            default: break;
        }
        if (is_debug_escaped(ch))
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(ch));
        else
            unicode::append_utf8(ch, out);
    }
    out += '"';
    return out;
}

Json chapter_entity_scan_json(const ChapterEntityScan& s) {
    Json counts = Json::array();
    for (const auto& e : s.entity_counts) counts.push_back(entity_count_json(e));
    Json j = Json::object();
    j["chapter_id"] = s.chapter_id;
    j["entity_counts"] = std::move(counts);
    j["total"] = s.total;
    return j;
}

// Nested from passages to chapters to the report. `total` equals the number of highlights over all
// passages, since grouping puts each mention into exactly one. With no mentions, `by_chapter` is
// an empty array, not null.
Json reference_report_json(const ReferenceReport& r) {
    Json chapters = Json::array();
    for (const auto& ch : r.by_chapter) {
        Json refs = Json::array();
        for (const auto& h : ch.references) refs.push_back(search_hit_json(h));
        Json j = Json::object();
        j["chapter_id"] = ch.chapter_id;
        j["chapter_title"] = ch.chapter_title;
        j["references"] = std::move(refs);
        chapters.push_back(std::move(j));
    }
    Json j = Json::object();
    j["entity_id"] = r.entity_id;
    j["entity_name"] = r.entity_name;
    j["total"] = r.total;
    j["by_chapter"] = std::move(chapters);
    return j;
}

}  // namespace qwl::scanner
