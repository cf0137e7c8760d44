// Entity scans over the manuscript for the front end: the mentions in a text
// the editor sends, per-chapter mention counts, the reference list of one
// entity, and two diagnostics. All read-only, computed afresh on each call
// from the stored chapter documents, on the caller's connection while it
// holds the project lock.
//
// Whole-book scans read the active book's live chapters in reading order
// (`db::list_chapters`), decode each document and search its plain text. One
// chapter that does not decode fails the whole scan with the decoder's
// message; nothing gathered before it is returned.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/chapters.h"
#include "scanner/mentions.h"
#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"
#include "util/unicode.h"

namespace qwl::scanner {

// ---- records -----------------------------------------------------------------------

struct EntityCount {
    std::int64_t entity_id = 0;
    std::string entity_name;
    std::string color;
    std::uint64_t count = 0;  // names and aliases together
};

struct ChapterEntityScan {
    std::int64_t chapter_id = 0;
    std::vector<EntityCount> entity_counts;  // entities mentioned at least once, first-mentioned first
    std::uint64_t total = 0;                 // all mentions of the chapter
};

struct SearchHighlight {
    std::uint64_t offset = 0;  // from the start of the hit's context, in characters
    std::uint64_t length = 0;  // in characters
    std::string matched_text;
};

// A passage holding one or more nearby mentions.
struct SearchHit {
    std::int64_t chapter_id = 0;
    std::string chapter_title;
    std::string matched_text;  // the first mention's text
    std::string context;
    std::vector<SearchHighlight> highlights;
    std::uint64_t position = 0;    // the first mention's start in the chapter text
    std::uint64_t occurrence = 0;  // earlier mentions in this chapter counted under the first mention's
                                   // lower-cased text (see group_references)
    std::string anchor;            // up to 25 characters before the first mention, then the mention
};

struct ChapterReferences {
    std::int64_t chapter_id = 0;
    std::string chapter_title;
    std::vector<SearchHit> references;
};

struct ReferenceReport {
    std::int64_t entity_id = 0;
    std::string entity_name;
    std::uint64_t total = 0;  // mentions, not passages
    std::vector<ChapterReferences> by_chapter;
};

// ---- the commands' work ------------------------------------------------------------

// Calls `fn` with every live chapter of the active book, in reading order, and
// its plain text; stops at the first loader or decoder failure, or at the
// first failure `fn` returns.
Status for_each_chapter_text(sql::Database& db,
                             const std::function<Status(const db::Chapter&, const std::string&)>& fn);

// Mentions of the visible entities in `text` (no chapter is read).
Result<std::vector<TermMatch>> scan_text(sql::Database& db, std::string_view text);

// Per chapter, mentions of the visible entities counted per entity.
Result<std::vector<ChapterEntityScan>> scan_all_chapters(sql::Database& db);

// Every mention of one entity, hidden or not, by chapter and passage. Fails
// with "Entity not found" before any chapter is read.
Result<ReferenceReport> find_references(sql::Database& db, std::int64_t entity_id);

// One line per term of all entities, hidden ones included: "{name}: {term} ({type})".
Result<std::vector<std::string>> debug_search_terms(sql::Database& db);

// A stretch of any chapter's plain text (trashed chapters and versions too):
// "total_chars={n} snippet[{from}-{to}]={quoted}". Fails with "Chapter not
// found" before decoding.
Result<std::string> debug_stripped_text(sql::Database& db, std::int64_t chapter_id, std::uint64_t start,
                                        std::uint64_t length);

inline constexpr std::string_view kEntityNotFound = "Entity not found";
inline constexpr std::string_view kChapterNotFound = "Chapter not found";

// ---- pure parts ----------------------------------------------------------------------

// Groups one chapter's mentions (ascending start) into passages: a mention
// whose window [start - 150, end + 150) (clamped) begins at or before the end
// of the current passage joins it. The context is the passage cut just after
// the first white space before the first mention and just before the last
// white space after the last mention. `occurrence` counts, per lower-cased
// first-mention text, the mentions of the chapter's earlier passages that
// were counted under it: each passage adds all its mentions to the entry of
// its own first mention's text.
std::vector<SearchHit> group_references(const unicode::CharText& text, const std::vector<TermMatch>& mentions,
                                        std::int64_t chapter_id, const std::string& chapter_title);

// The diagnostic line of debug_stripped_text over a text. The window is
// [start - 30 (0 below 30), min(n, start + length)), with saturating
// arithmetic; a window that ends before it starts gives an empty snippet.
std::string stripped_text_line(const unicode::CharText& text, std::uint64_t start, std::uint64_t length);

// `s` in double quotes with backslash escapes for ", \, tab, CR, LF and NUL,
// and \u{hex} for other control, format, separator (except the space),
// private-use, surrogate and unassigned characters.
std::string quote_for_debug(std::string_view s);

// ---- replies -------------------------------------------------------------------------

Json chapter_entity_scan_json(const ChapterEntityScan& s);
Json reference_report_json(const ReferenceReport& r);

}  // namespace qwl::scanner
