// Editing palettes.db: palettes, groups, sections and entries. Single
// statements commit by themselves; every command that writes more than one row
// runs in one transaction (BEGIN IMMEDIATE, so the busy timeout also covers
// its first write), so a failure leaves nothing half done.
#include <unordered_map>
#include <unordered_set>

#include "palettes/palette_rows.h"
#include "util/unicode.h"

namespace qwl::palettes {
namespace {

// Binds every parameter, runs the statement once and makes it ready again.
template <class... P>
Status run(sql::Statement& st, const P&... params) {
    // A failed bind returns before the step, so the statement never runs with parameters left over
    // from an earlier call.
    QWL_TRY(st.bind_all(params...));
    QWL_TRY(st.step());
    // The reset is what lets loops call this again with the same statement: SQLite refuses new
    // bindings on a statement that has been stepped and not reset.
    return st.reset();
}

// MAX over an empty table is NULL, which COALESCE turns into -1, so the first palette gets 0. Gaps
// aren't refilled: with orders 0, 1 and 5 the result is 6.
Result<std::int64_t> next_palette_order(sql::Database& db) {
    return QWL_TRY(db.query_value<std::int64_t>("SELECT COALESCE(MAX(sort_order), -1) FROM palettes")) + 1;
}

// Counted within one group, so two groups can both have a section numbered 0. A group without
// sections yields 0.
Result<std::int64_t> next_section_order(sql::Database& db, std::int64_t group_id) {
    return QWL_TRY(db.query_value<std::int64_t>(
               "SELECT COALESCE(MAX(sort_order), -1) FROM word_sections WHERE group_id = ?1", group_id)) +
           1;
}

// Sections and unsectioned entries of a group share one sequence.
Result<std::int64_t> next_entry_order(sql::Database& db, std::int64_t group_id) {
    // The query doesn't look at section_id: with entries 0 and 1 in one section and 2 outside any,
    // the next entry gets 3 wherever it goes. Rows of word_sections have their own numbering and
    // don't count here.
    return QWL_TRY(db.query_value<std::int64_t>(
               "SELECT COALESCE(MAX(sort_order), -1) FROM word_entries WHERE group_id = ?1", group_id)) +
           1;
}

// A word_groups row held in memory while it is copied. The id is the source group's and serves
// only to find its sections and entries; the copy gets a fresh one.
struct SourceGroup {
    std::int64_t id;
    std::string name;
    std::optional<std::string> description;
    std::int64_t sort_order;
};

// Copies one group of the source into palette `palette_id`: its sections
// first, then its entries, each keeping its order. An entry whose section is
// not one of its own group's sections lands unsectioned.
struct GroupCopier {
    // Prepared once by copy_palette and reused for each group. The struct is filled by position,
    // so the order of these members must match the order of the initializers there.
    sql::Statement insert_group, read_sections, insert_section, read_entries, insert_entry;

    // Opens no transaction of its own: a failure midway leaves rows behind that only the caller's
    // rollback removes. The group row has to come first because its new id goes into every section
    // and entry.
    Status copy(sql::Database& db, std::int64_t palette_id, const SourceGroup& g) {
        QWL_TRY(run(insert_group, palette_id, g.name, g.description, g.sort_order));
        // Taken at once, because the section inserts below change the last inserted rowid.
        const std::int64_t new_group = db.last_insert_rowid();

        // Maps old section ids to new ones for this group only. If old section 7 became 31, an
        // entry with section 7 is written with 31, while an entry naming a section of some other
        // group finds nothing here.
        std::unordered_map<std::int64_t, std::int64_t> section_ids;
        struct Section {
            std::int64_t id;
            std::string name;
            std::int64_t sort_order;
        };
        // All rows are gathered before the first insert, so the SELECT is finished and reset by
        // the time its table is written to.
        std::vector<Section> sections;
        QWL_TRY(read_sections.bind(1, g.id));
        while (QWL_TRY(read_sections.step()))
            sections.push_back({QWL_TRY(read_sections.get_int64(0)), QWL_TRY(rows::text(read_sections, 1)),
                                QWL_TRY(read_sections.get_int64(2))});
        // Needed before the next group binds its id to this same statement.
        QWL_TRY(read_sections.reset());
        for (const auto& s : sections) {
            // The source's sort_order is written as it stands, so gaps in the numbering carry over
            // to the copy.
            QWL_TRY(run(insert_section, new_group, s.name, s.sort_order));
            section_ids[s.id] = db.last_insert_rowid();
        }

        struct Entry {
            std::optional<std::int64_t> section_id;
            std::string word;
            std::int64_t sort_order;
        };
        std::vector<Entry> entries;
        QWL_TRY(read_entries.bind(1, g.id));
        while (QWL_TRY(read_entries.step()))
            entries.push_back({QWL_TRY(read_entries.get<std::optional<std::int64_t>>(0)),
                               QWL_TRY(rows::text(read_entries, 1)), QWL_TRY(read_entries.get_int64(2))});
        QWL_TRY(read_entries.reset());
        for (const auto& e : entries) {
            // Stays empty, and so is stored as NULL, both for an entry that had no section and for
            // one whose section isn't in the map.
            std::optional<std::int64_t> section;
            if (e.section_id)
                if (auto it = section_ids.find(*e.section_id); it != section_ids.end()) section = it->second;
            QWL_TRY(run(insert_entry, new_group, section, e.word, e.sort_order));
        }
        return {};
    }
};

}  // namespace

// ---- palettes -----------------------------------------------------------------------------

Result<Palette> create_palette(sql::Database& db, const std::string& name,
                               const std::optional<std::string>& description) {
    // is_system and is_active aren't named in the insert below, so they take the defaults of the
    // schema.
    const std::int64_t order = QWL_TRY(next_palette_order(db));
    QWL_TRY(db.execute("INSERT INTO palettes (name, description, sort_order) VALUES (?1, ?2, ?3)", name, description,
                       order));
    // Read back rather than built from the arguments, since the creation time and the counts come
    // from the database.
    return rows::palette_by_id(db, db.last_insert_rowid());
}

// The is_system condition protects built-in palettes without reporting it: for one of those, or
// for an unknown id, no row matches and the call still succeeds. An absent description overwrites
// the old one with NULL.
Status update_palette(sql::Database& db, std::int64_t id, const std::string& name,
                      const std::optional<std::string>& description) {
    QWL_TRY(db.execute("UPDATE palettes SET name = ?1, description = ?2 WHERE id = ?3 AND is_system = 0", name,
                       description, id));
    return {};
}

Status delete_palette(sql::Database& db, std::int64_t id) {
    // The groups, sections and entries go with it through the schema's cascades.
    QWL_TRY(db.execute("DELETE FROM palettes WHERE id = ?1 AND is_system = 0", id));
    return {};
}

// Sets the given state rather than flipping the stored one, so repeating a call changes nothing.
// Built-in palettes can be switched too, as there is no is_system condition here.
Status toggle_palette(sql::Database& db, std::int64_t id, bool active) {
    QWL_TRY(db.execute("UPDATE palettes SET is_active = ?1 WHERE id = ?2", static_cast<std::int64_t>(active), id));
    return {};
}

// The source may be a built-in palette; the copy is always an ordinary, active one, and so can be
// edited. It goes to the end of the palette list, while the groups, sections and entries inside
// keep their source order numbers.
Result<Palette> copy_palette(sql::Database& db, std::int64_t source_id, const std::string& new_name) {
    sql::Transaction tx = QWL_TRY(db.transaction(true));
    auto description =
        QWL_TRY(db.query_value<std::optional<std::string>>("SELECT description FROM palettes WHERE id = ?1", source_id));
    const std::int64_t order = QWL_TRY(next_palette_order(db));
    QWL_TRY(db.execute(
        "INSERT INTO palettes (name, description, is_system, is_active, sort_order) VALUES (?1, ?2, 0, 1, ?3)",
        new_name, description, order));
    // Kept in a variable because the inserts made for each group move the last inserted rowid on.
    const std::int64_t copy_id = db.last_insert_rowid();

    auto groups = QWL_TRY(db.query_map<SourceGroup>(
        "SELECT id, name, description, sort_order FROM word_groups WHERE palette_id = ?1 ORDER BY sort_order ASC",
        [](const sql::Statement& st) -> Result<SourceGroup> {
            return SourceGroup{QWL_TRY(st.get_int64(0)), QWL_TRY(rows::text(st, 1)),
                               QWL_TRY(rows::optional_text(st, 2)), QWL_TRY(st.get_int64(3))};
        },
        source_id));
    // The initializers follow the member order of GroupCopier. All but the two SELECTs take their
    // parameters in the order in which copy passes them to run.
    GroupCopier copier{
        QWL_TRY(db.prepare("INSERT INTO word_groups (palette_id, name, description, sort_order) VALUES (?1, ?2, ?3, ?4)")),
        QWL_TRY(db.prepare("SELECT id, name, sort_order FROM word_sections WHERE group_id = ?1 ORDER BY sort_order ASC")),
        QWL_TRY(db.prepare("INSERT INTO word_sections (group_id, name, sort_order) VALUES (?1, ?2, ?3)")),
        QWL_TRY(db.prepare(
            "SELECT section_id, word, sort_order FROM word_entries WHERE group_id = ?1 ORDER BY sort_order ASC")),
        QWL_TRY(db.prepare(
            "INSERT INTO word_entries (group_id, section_id, word, sort_order) VALUES (?1, ?2, ?3, ?4)")),
    };
    for (const auto& g : groups) QWL_TRY(copier.copy(db, copy_id, g));

    // Read before the commit: the same connection already sees its own new rows, so the counts
    // include the copied groups, and a failed read still drops the whole copy.
    Palette copy = QWL_TRY(rows::palette_by_id(db, copy_id));
    QWL_TRY(tx.commit());
    return copy;
}

// ---- groups -------------------------------------------------------------------------------

Result<WordGroup> create_word_group(sql::Database& db, std::int64_t palette_id, const std::string& name,
                                    const std::optional<std::string>& description) {
    // Read first so that a built-in palette is refused with an error, where update_palette would
    // silently change nothing.
    const std::int64_t is_system =
        QWL_TRY(db.query_value<std::int64_t>("SELECT is_system FROM palettes WHERE id = ?1", palette_id));
    if (is_system != 0) return err(kCannotModifySystemPalette);
    const std::int64_t order = QWL_TRY(db.query_value<std::int64_t>(
                                   "SELECT COALESCE(MAX(sort_order), -1) FROM word_groups WHERE palette_id = ?1",
                                   palette_id)) +
                               1;
    QWL_TRY(db.execute("INSERT INTO word_groups (palette_id, name, description, sort_order) VALUES (?1, ?2, ?3, ?4)",
                       palette_id, name, description, order));
    return rows::group_by_id(db, db.last_insert_rowid());
}

// Both columns are written on each call, so a caller that only renames the group must pass the
// current description along or it is lost.
Status update_word_group(sql::Database& db, std::int64_t id, const std::string& name,
                         const std::optional<std::string>& description) {
    QWL_TRY(db.execute("UPDATE word_groups SET name = ?1, description = ?2 WHERE id = ?3", name, description, id));
    return {};
}

// Works from the bottom up: entries refer to sections and to the group, sections to the group, so
// no step leaves a row pointing at a deleted one.
Status delete_word_group(sql::Database& db, std::int64_t id) {
    sql::Transaction tx = QWL_TRY(db.transaction(false));
    QWL_TRY(db.execute("DELETE FROM word_entries WHERE group_id = ?1", id));
    QWL_TRY(db.execute("DELETE FROM word_sections WHERE group_id = ?1", id));
    QWL_TRY(db.execute("DELETE FROM word_groups WHERE id = ?1", id));
    return tx.commit();
}

// ---- sections -----------------------------------------------------------------------------

Result<WordSection> add_section(sql::Database& db, std::int64_t group_id, const std::string& name) {
    // The name isn't compared with those already in the group, unlike in add_all_sections, so a
    // second section of the same name can be added.
    const std::int64_t order = QWL_TRY(next_section_order(db, group_id));
    QWL_TRY(db.execute("INSERT INTO word_sections (group_id, name, sort_order) VALUES (?1, ?2, ?3)", group_id, name,
                       order));
    // Built from the values just written, which saves reading the row back.
    return WordSection{db.last_insert_rowid(), group_id, name, order};
}

Status rename_section(sql::Database& db, std::int64_t id, const std::string& name) {
    QWL_TRY(db.execute("UPDATE word_sections SET name = ?1 WHERE id = ?2", name, id));
    return {};
}

// The entries outlive their section. They must be detached before the delete, while section_id
// still finds them, and they keep their sort_order, which stays valid because numbering runs
// across the whole group.
Status delete_section(sql::Database& db, std::int64_t id) {
    sql::Transaction tx = QWL_TRY(db.transaction(true));
    QWL_TRY(db.execute("UPDATE word_entries SET section_id = NULL WHERE section_id = ?1", id));
    QWL_TRY(db.execute("DELETE FROM word_sections WHERE id = ?1", id));
    return tx.commit();
}

Status add_all_sections(sql::Database& db, std::int64_t group_id, const std::vector<std::string>& names) {
    sql::Transaction tx = QWL_TRY(db.transaction(true));
    // Only the group's own names count: a name repeated in the list is added
    // each time (the set is not extended).
    auto existing = QWL_TRY(db.query_map<std::string>("SELECT name FROM word_sections WHERE group_id = ?1",
                                                      [](const sql::Statement& st) { return rows::text(st, 0); },
                                                      group_id));
    // Names are compared exactly, without trimming or case folding. With "Sky" stored, the list
    // "Sky", "sky", "Sea" adds the last two.
    const std::unordered_set<std::string> present(existing.begin(), existing.end());
    // Read once and then counted on in memory. If the highest order is 4, the added sections get
    // 5, 6 and so on; skipped names use up no number.
    std::int64_t order = QWL_TRY(next_section_order(db, group_id));
    sql::Statement insert =
        QWL_TRY(db.prepare("INSERT INTO word_sections (group_id, name, sort_order) VALUES (?1, ?2, ?3)"));
    for (const auto& name : names) {
        if (present.count(name)) continue;
        QWL_TRY(run(insert, group_id, name, order));
        ++order;
    }
    return tx.commit();
}

// ---- entries ------------------------------------------------------------------------------

Result<WordEntry> add_word_entry(sql::Database& db, std::int64_t group_id, std::optional<std::int64_t> section_id,
                                 const std::string& word) {
    // The word is stored exactly as given; trimming and the duplicate check belong to
    // add_word_entries alone.
    const std::int64_t order = QWL_TRY(next_entry_order(db, group_id));
    QWL_TRY(db.execute("INSERT INTO word_entries (group_id, section_id, word, sort_order) VALUES (?1, ?2, ?3, ?4)",
                       group_id, section_id, word, order));
    return WordEntry{db.last_insert_rowid(), group_id, section_id, word, order};
}

Status add_word_entries(sql::Database& db, std::int64_t group_id, std::optional<std::int64_t> section_id,
                        const std::vector<std::string>& words) {
    sql::Transaction tx = QWL_TRY(db.transaction(true));
    // The words already standing in the same place, lower-cased with the same
    // full Unicode rule as the new ones, so "Éclair" stops "éclair". Only the
    // stored words count: repeats and case variants within the list are all
    // added. A stored word that is no text can't equal one and is passed over.
    std::unordered_set<std::string> present;
    {
        // AND binds tighter than OR, so there are two cases: no section given and none stored, or
        // both equal. The first is needed because NULL = NULL isn't true in SQL. The parameter ?2
        // appears three times but is bound once.
        sql::Statement st = QWL_TRY(db.prepare(
            "SELECT word FROM word_entries WHERE group_id = ?1 AND (?2 IS NULL AND section_id IS NULL OR section_id = ?2)"));
        QWL_TRY(st.bind_all(group_id, section_id));
        while (QWL_TRY(st.step()))
            if (auto w = st.get_text(0); w.ok()) present.insert(unicode::to_lower(w.value()));
    }
    // Counts over the whole group even when a section is given: if section A holds 0 to 2 and
    // section B 3 to 5, new words in A start at 6.
    std::int64_t order = QWL_TRY(next_entry_order(db, group_id));
    sql::Statement insert = QWL_TRY(
        db.prepare("INSERT INTO word_entries (group_id, section_id, word, sort_order) VALUES (?1, ?2, ?3, ?4)"));
    for (const auto& raw : words) {
        std::string_view word = unicode::trim_white_space(raw);
        // Lower case serves only the comparison; the trimmed word is stored in its own case. With
        // "dawn" stored, the list " Dawn ", "  ", "Dusk" adds just "Dusk".
        if (word.empty() || present.count(unicode::to_lower(word))) continue;
        QWL_TRY(run(insert, group_id, section_id, word, order));
        ++order;
    }
    return tx.commit();
}

// Replaces the text only, so the entry keeps its section and its place in the order.
Status update_word_entry(sql::Database& db, std::int64_t id, const std::string& word) {
    QWL_TRY(db.execute("UPDATE word_entries SET word = ?1 WHERE id = ?2", word, id));
    return {};
}

// The other entries aren't renumbered. After removing 1 from 0, 1, 2 the next new entry gets 3;
// after removing 2 instead, it gets 2 again.
Status remove_word_entry(sql::Database& db, std::int64_t id) {
    QWL_TRY(db.execute("DELETE FROM word_entries WHERE id = ?1", id));
    return {};
}

}  // namespace qwl::palettes
