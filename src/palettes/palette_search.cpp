// Palette search: the suffix stripper, the ranking of word groups and the
// entry search. Queries match literally ("%" and "_" are plain characters)
// and ignore case with the same full Unicode lower-casing on both sides, the
// stored words' side through the SQL function unicode_lower.
#include <algorithm>
#include <array>
#include <sqlite3.h>

#include "palettes/palette_rows.h"
#include "util/unicode.h"

namespace qwl::palettes {
namespace {

// Tried in this order, which is the only tie-break: "ful" before "less",
// "ling" before "ing", "ally" and "ily" before "ly".
constexpr std::array<std::string_view, 37> kStemSuffixes = {
    "ness", "ment", "tion", "sion", "ious", "eous", "ible", "able", "ful", "less", "ling", "ally", "ily",
    "ous",  "ive",  "ing",  "ied",  "ier",  "est",  "ity",  "ant",  "ent", "ise",  "ize",  "ely",  "ate",
    "ly",   "ed",   "er",   "en",   "al",   "ic",   "es",   "is",   "ty",  "ry",   "ny"};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

void sql_unicode_lower(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int n = sqlite3_value_bytes(argv[0]);
    if (!p) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    // Every search runs this over every entry: text that is already lower-case
    // ASCII, most of the palette, goes back as it is without a copy of our own.
    bool unchanged = true;
    for (int i = 0; i < n && unchanged; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        unchanged = c < 0x80 && !(c >= 'A' && c <= 'Z');
    }
    if (unchanged) {
        sqlite3_result_text(ctx, p, n, SQLITE_TRANSIENT);
        return;
    }
    std::string lower = unicode::to_lower(std::string_view(p, static_cast<std::size_t>(n)));
    sqlite3_result_text64(ctx, lower.data(), lower.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Group match scores, 5 best; only the highest test that holds counts.
int score(const WordGroup& g, std::string_view q, std::string_view sq, sql::Statement& entry_match) {
    const std::string name = unicode::to_lower(g.name);
    if (name == q) return 5;
    if (contains(name, q)) return 4;
    if (sq.size() >= 4 && contains(name, sq)) return 3;
    if (std::string stem = stem_word(name); stem.size() >= 4 && contains(q, stem)) return 3;
    if (g.description && contains(unicode::to_lower(*g.description), q)) return 2;
    // Any failure of the entry test counts as no match; the ranking goes on.
    bool hit = false;
    if (entry_match.bind_all(g.id, q).ok()) {
        auto row = entry_match.step();
        if (row.ok() && row.value()) {
            auto v = entry_match.get_int64(0);
            hit = v.ok() && v.value() != 0;
        }
    }
    (void)entry_match.reset();
    return hit ? 1 : 0;
}

}  // namespace

Status register_palette_functions(sql::Database& db) {
    int rc = sqlite3_create_function_v2(db.handle(), "unicode_lower", 1,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                        sql_unicode_lower, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return db.last_error();
    return {};
}

std::string stem_word(std::string_view word) {
    std::string w = unicode::to_lower(word);
    for (std::string_view suffix : kStemSuffixes) {
        if (w.size() > suffix.size() + 2 && std::string_view(w).substr(w.size() - suffix.size()) == suffix) {
            w.resize(w.size() - suffix.size());
            return w;
        }
    }
    if (w.size() >= 4 && w.back() == 's' && w[w.size() - 2] != 's') w.pop_back();
    return w;
}

Result<std::vector<WordGroup>> search_word_groups(sql::Database& db, std::string_view query) {
    const std::string q = unicode::to_lower(query);
    const std::string sq = stem_word(q);
    auto groups =
        QWL_TRY(db.query_map<WordGroup>(std::string(rows::kGroupSelect) + rows::kActiveGroups, rows::word_group));

    sql::Statement entry_match;
    if (auto st = db.prepare("SELECT EXISTS(SELECT 1 FROM word_entries WHERE group_id = ?1 AND "
                             "instr(unicode_lower(word), ?2) > 0)");
        st.ok())
        entry_match = std::move(st).take();

    std::vector<std::pair<int, WordGroup>> matched;
    for (auto& g : groups) {
        int s = score(g, q, sq, entry_match);
        if (s > 0) matched.emplace_back(s, std::move(g));
    }
    std::stable_sort(matched.begin(), matched.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second.name < b.second.name;  // byte order: "Zeal" before "anger"
    });
    std::vector<WordGroup> out;
    out.reserve(matched.size());
    for (auto& m : matched) out.push_back(std::move(m.second));
    return out;
}

Result<std::vector<PaletteEntryHit>> search_palette_entries(sql::Database& db, std::string_view query) {
    return db.query_map<PaletteEntryHit>(
        "SELECT e.id, e.group_id, e.word, g.name, s.name FROM word_entries e "
        "JOIN word_groups g ON e.group_id = g.id JOIN palettes p ON g.palette_id = p.id "
        "LEFT JOIN word_sections s ON e.section_id = s.id "
        "WHERE p.is_active = 1 AND instr(unicode_lower(e.word), ?1) > 0 "
        "ORDER BY g.name, s.sort_order, e.sort_order LIMIT 50",
        [](const sql::Statement& st) -> Result<PaletteEntryHit> {
            PaletteEntryHit h;
            h.entry_id = QWL_TRY(st.get_int64(0));
            h.group_id = QWL_TRY(st.get_int64(1));
            h.word = QWL_TRY(rows::text(st, 2));
            h.group_name = QWL_TRY(rows::text(st, 3));
            h.section_name = QWL_TRY(rows::optional_text(st, 4));
            return h;
        },
        unicode::to_lower(query));
}

}  // namespace qwl::palettes
