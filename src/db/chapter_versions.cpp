// Chapter versions: listing, creating, renaming, swapping and deleting. See
// chapter_versions.h.
#include "db/chapter_versions.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/versions.h"

namespace qwl::db {
namespace {

// Callers return this directly from both Result and Status functions.
Error refusal(const char* reason) { return err(std::string(sql::kInvalidParameterName) + reason); }

// NULL and the empty string are treated alike. Besides display, swap_chapter_version uses this so
// that an unnamed live text is stored under a real label once it moves to a version row.
std::string display_label(const std::optional<std::string>& stored) {
    return stored && !stored->empty() ? *stored : std::string(kFirstVersionLabel);
}

// Pairs keep the order in which the rows were copied, and a chapter with nothing to copy gives an
// empty array.
Json remaps_json(const std::vector<IdRemap>& remaps) {
    Json a = Json::array();
    for (const auto& r : remaps) {
        Json o = Json::object();
        o["old_id"] = r.old_id;
        o["new_id"] = r.new_id;
        a.push_back(std::move(o));
    }
    return a;
}

// The `version_of` of row `id`: none for a live row, "Query returned no rows"
// when no row has the id.
Result<std::optional<std::int64_t>> read_version_of(sql::Database& db, std::int64_t id) {
    return db.query_value<std::optional<std::int64_t>>("SELECT version_of FROM chapters WHERE id = ?1", id);
}

// The update time is a parameter and not CURRENT_TIMESTAMP, so a swapped text keeps the time of
// its own last edit.
Status write_version_fields(sql::Database& db, std::int64_t id, const Bytes& content,
                            const std::optional<std::string>& label, const std::string& updated_at,
                            const std::optional<std::int64_t>& seq) {
    QWL_TRY(db.execute("UPDATE chapters SET content = ?1, version_label = ?2, updated_at = ?3, version_seq = ?4 "
                       "WHERE id = ?5",
                       content, label, updated_at, seq, id));
    return {};
}

}  // namespace

Json version_created_json(const VersionCreated& v) {
    Json j = Json::object();
    j["version_id"] = v.version_id;
    j["content"] = json_bytes(v.content);
    j["comments"] = remaps_json(v.comments);
    j["state_markers"] = remaps_json(v.state_markers);
    return j;
}

Result<std::vector<VersionRow>> list_version_rows(sql::Database& db, std::int64_t chapter_id) {
    // Versions of versions are refused on creation, so a version's id matches only its own row
    // through the id test. A row with no number sorts as 1, with the id settling ties. A branch
    // setting with an empty value counts as no branch.
    return db.query_map<VersionRow>(
        "SELECT id, version_label, content, updated_at, "
        "EXISTS(SELECT 1 FROM project_settings ps WHERE ps.key = 'branch:' || chapters.id AND ps.value <> ''), "
        "version_of FROM chapters WHERE (id = ?1 OR version_of = ?1) AND COALESCE(deleted, 0) = 0 "
        "ORDER BY COALESCE(version_seq, 1) ASC, id ASC",
        [](const sql::Statement& st) -> Result<VersionRow> {
            auto [id, label, content, updated_at, branch, version_of] =
                QWL_TRY((sql::read_row<std::int64_t, std::optional<std::string>, sql::Blob, std::string, bool,
                                       std::optional<std::int64_t>>(st)));
            return VersionRow{id, display_label(label), !version_of.has_value(), std::move(content),
                              std::move(updated_at), branch};
        },
        chapter_id);
}

// Each of these reads, then writes. Taking the write lock first lets a
// backup's write of its time, on another connection, make this one wait
// instead of failing at once with "database is locked".
Result<VersionCreated> insert_chapter_version(sql::Database& db, std::int64_t chapter_id) {
    auto tx = QWL_TRY(db.transaction(true));

    auto [title, content, sort_order, book_id, version_of] =
        QWL_TRY((db.query_row<std::string, sql::Blob, std::int64_t, std::optional<std::int64_t>,
                              std::optional<std::int64_t>>(
            "SELECT title, content, sort_order, book_id, version_of FROM chapters WHERE id = ?1", chapter_id)));
    // Keeps families one level deep, so a version made here names a live row and the queries never
    // have to follow a chain. Returning here drops the transaction without a commit.
    if (version_of) return refusal(kVersionOfVersion);

    // Runs before the maximum is taken: MAX skips NULL numbers and gives NULL when a family has no
    // others.
    QWL_TRY(renumber_versions(db, chapter_id));
    std::int64_t n = QWL_TRY(db.query_value<std::int64_t>(
        "SELECT MAX(version_seq) + 1 FROM chapters WHERE id = ?1 OR version_of = ?1", chapter_id));

    // The label's number starts at the row's number and skips every label the
    // family already uses, trashed rows included.
    auto labels = QWL_TRY(db.query_map<std::string>(
        "SELECT COALESCE(version_label, '') FROM chapters WHERE id = ?1 OR version_of = ?1",
        [](const sql::Statement& st) { return st.get_text(0); }, chapter_id));
    // With rows numbered 1 and 2, n is 3. If one of them was renamed to "Version 3", the loop
    // moves k to 4; the new row is then labelled "Version 4" but still stores number 3. The label
    // list is finite, so the loop ends.
    std::int64_t k = n;
    while (std::find(labels.begin(), labels.end(), fmt::format("Version {}", k)) != labels.end()) ++k;
    std::string label = fmt::format("Version {}", k);

    // The condition in the WHERE clause leaves a label that is already set untouched.
    QWL_TRY(db.execute("UPDATE chapters SET version_label = ?1 WHERE id = ?2 AND COALESCE(version_label, '') = ''",
                       kFirstVersionLabel, chapter_id));
    // Title, order and book are copied so the row is complete in itself; columns not listed take
    // the table's defaults.
    QWL_TRY(db.execute("INSERT INTO chapters (title, content, sort_order, book_id, version_of, version_label, "
                       "version_seq) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                       title, content, sort_order, book_id, chapter_id, label, n));
    VersionCreated out;
    // Read at once, because the comment and marker inserts below change the last row id.
    out.version_id = db.last_insert_rowid();

    // Comments are copied one at a time, not with INSERT ... SELECT, because each new id has to be
    // paired with its old one. Comments 5 and 9 copied as 20 and 21 are reported as {5, 20} and
    // {9, 21}. The rows are gathered into a vector first, so the loop does not read the table it
    // is adding to.
    struct Comment {
        std::int64_t id;
        std::string text;
    };
    auto comments = QWL_TRY(db.query_map<Comment>(
        "SELECT id, note_text FROM comments WHERE chapter_id = ?1",
        [](const sql::Statement& st) -> Result<Comment> {
            auto [id, text] = QWL_TRY((sql::read_row<std::int64_t, std::string>(st)));
            return Comment{id, std::move(text)};
        },
        chapter_id));
    for (const auto& c : comments) {
        QWL_TRY(db.execute("INSERT INTO comments (chapter_id, note_text) VALUES (?1, ?2)", out.version_id, c.text));
        out.comments.push_back({c.id, db.last_insert_rowid()});
    }

    struct Marker {
        std::int64_t id;
        std::int64_t entity_id;
        std::string note;
    };
    auto markers = QWL_TRY(db.query_map<Marker>(
        "SELECT id, entity_id, note FROM state_markers WHERE chapter_id = ?1",
        [](const sql::Statement& st) -> Result<Marker> {
            auto [id, entity, note] = QWL_TRY((sql::read_row<std::int64_t, std::int64_t, std::string>(st)));
            return Marker{id, entity, std::move(note)};
        },
        chapter_id));
    for (const auto& m : markers) {
        QWL_TRY(db.execute("INSERT INTO state_markers (entity_id, chapter_id, note) VALUES (?1, ?2, ?3)", m.entity_id,
                           out.version_id, m.note));
        // Kept in a variable because inserting the marker's values moves the last row id, while
        // the remap below still needs the marker's own.
        std::int64_t new_marker = db.last_insert_rowid();
        // The ids of the values are not reported to the caller, so one statement copies them all
        // under the new marker.
        QWL_TRY(db.execute("INSERT INTO state_marker_values (marker_id, value_type, fact_key, fact_value, "
                           "ref_entity_id, ref_active) SELECT ?1, value_type, fact_key, fact_value, ref_entity_id, "
                           "ref_active FROM state_marker_values WHERE marker_id = ?2",
                           new_marker, m.id));
        out.state_markers.push_back({m.id, new_marker});
    }

    // The vertical positions carry over unchanged because the new row starts with the same text.
    // No id pairs are returned for these notes.
    QWL_TRY(db.execute("INSERT INTO entity_notes (entity_id, chapter_id, y_start, y_end, sort_order) "
                       "SELECT entity_id, ?1, y_start, y_end, sort_order FROM entity_notes WHERE chapter_id = ?2",
                       out.version_id, chapter_id));
    // Inserts nothing when the live row has no branch setting.
    QWL_TRY(db.execute("INSERT INTO project_settings (key, value) SELECT 'branch:' || ?1, value "
                       "FROM project_settings WHERE key = 'branch:' || ?2",
                       out.version_id, chapter_id));

    QWL_TRY(tx.commit());
    // Moved only now because the insert above still had to bind these bytes.
    out.content = std::move(content);
    return out;
}

Status rename_version_label(sql::Database& db, std::int64_t id, std::string_view label) {
    // An id that names no row succeeds and changes nothing. An empty label is stored as given and
    // shown as "Version 1" by list_version_rows.
    QWL_TRY(db.execute("UPDATE chapters SET version_label = ?1 WHERE id = ?2", label, id));
    return {};
}

Result<std::string> read_branch_value(sql::Database& db, std::int64_t id) {
    return db.query_value<std::string>("SELECT value FROM project_settings WHERE key = 'branch:' || ?1", id);
}

// The label comes back as stored, so NULL stays distinct from text; the fallback name is applied
// by the caller where it is wanted.
Result<VersionFields> read_version_fields(sql::Database& db, std::int64_t id) {
    auto [content, label, updated_at, seq] =
        QWL_TRY((db.query_row<sql::Blob, std::optional<std::string>, std::string, std::optional<std::int64_t>>(
            "SELECT content, version_label, updated_at, version_seq FROM chapters WHERE id = ?1", id)));
    return VersionFields{std::move(content), std::move(label), std::move(updated_at), seq};
}

Result<std::int64_t> swap_chapter_version(sql::Database& db, std::int64_t version_id) {
    auto tx = QWL_TRY(db.transaction(true));

    auto live = QWL_TRY(read_version_of(db, version_id));
    // Nothing has been written yet, so ending the transaction without a commit loses nothing.
    if (!live) return version_id;  // already live: nothing to exchange
    const std::int64_t r = *live;
    const std::int64_t v = version_id;

    // Must come before the two reads, since the numbers read there are written back crosswise.
    QWL_TRY(renumber_versions(db, r));
    // Both rows are read before either is written; otherwise the second read would return fields
    // already overwritten by the first write.
    VersionFields vf = QWL_TRY(read_version_fields(db, v));
    VersionFields rf = QWL_TRY(read_version_fields(db, r));
    // Suppose live row 10 holds text A, "Version 1", number 1, and row 14 holds text B, "Draft",
    // number 2. Afterwards row 10 holds B, "Draft", 2 and row 14 holds A, "Version 1", 1, while
    // version_of is unchanged in both.
    QWL_TRY(write_version_fields(db, r, vf.content, vf.label, vf.updated_at, vf.seq));
    QWL_TRY(write_version_fields(db, v, rf.content, display_label(rf.label), rf.updated_at, rf.seq));

    // One statement moves both sides at once. Two plain updates would merge them: after moving 10
    // to 14, moving 14 to 10 would take every row along. The WHERE clause admits just these two
    // ids, so ELSE can only mean the version. Marker values hang on marker_id and follow without
    // an update.
    for (const char* table : {"comments", "state_markers", "entity_notes"}) {
        QWL_TRY(db.execute(fmt::format("UPDATE {} SET chapter_id = CASE chapter_id WHEN ?1 THEN ?2 ELSE ?1 END "
                                       "WHERE chapter_id IN (?1, ?2)",
                                       table),
                           r, v));
    }

    // Branch settings cross over; a missing or unreadable one counts as absent.
    auto a = read_branch_value(db, r);
    auto b = read_branch_value(db, v);
    // Both values are already in memory. Clearing both keys first means the inserts meet no
    // existing row, and a side that receives nothing ends up without a setting: if only the
    // version had a branch, only the live row has one afterwards.
    QWL_TRY(db.execute("DELETE FROM project_settings WHERE key IN ('branch:' || ?1, 'branch:' || ?2)", r, v));
    const char* put = "INSERT INTO project_settings (key, value) VALUES ('branch:' || ?1, ?2)";
    if (b.ok()) QWL_TRY(db.execute(put, r, b.value()));
    if (a.ok()) QWL_TRY(db.execute(put, v, a.value()));

    QWL_TRY(tx.commit());
    return r;
}

Status remove_chapter_version(sql::Database& db, std::int64_t version_id) {
    auto tx = QWL_TRY(db.transaction(true));
    auto live = QWL_TRY(read_version_of(db, version_id));
    // Deleting the live row would leave its versions naming a chapter that no longer exists.
    if (!live) return refusal(kDeleteLiveVersion);
    QWL_TRY(db.execute("DELETE FROM comments WHERE chapter_id = ?1", version_id));
    QWL_TRY(db.execute("DELETE FROM state_markers WHERE chapter_id = ?1", version_id));
    QWL_TRY(db.execute("DELETE FROM entity_notes WHERE chapter_id = ?1", version_id));
    QWL_TRY(db.execute("DELETE FROM project_settings WHERE key = 'branch:' || ?1", version_id));
    QWL_TRY(db.execute("DELETE FROM chapters WHERE id = ?1", version_id));
    QWL_TRY(tx.commit());
    return {};
}

}  // namespace qwl::db
