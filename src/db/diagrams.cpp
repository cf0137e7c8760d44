// Flow charts and family trees. See diagrams.h.
#include "db/diagrams.h"

namespace qwl::db {
namespace {

// Every statement is written out per table: the table name is fixed text, never
// built from anything a caller sends.
struct DiagramSql {
    // The columns must stay in the order in which `read_summary` unpacks them.
    const char* list;
    const char* get;
    // Gives -1 for an empty table, where MAX alone would be NULL, so that adding one yields
    // position 0.
    const char* max_order;
    const char* insert;
    // This and `update_data` bind the new text as ?1 and the id as ?2, while `get` and `remove`
    // bind the id as ?1.
    const char* rename;
    const char* update_data;
    const char* remove;
};

// The initializers fill the fields by position, and every field is a `const char*`, so two swapped
// statements would still compile. Keep the order of the struct, here and in `kFamilyTreeSql`.
constexpr DiagramSql kFlowchartSql{
    "SELECT id, name, sort_order, updated_at FROM flowcharts ORDER BY sort_order ASC, id ASC",
    "SELECT id, name, data, sort_order, created_at, updated_at FROM flowcharts WHERE id = ?1",
    "SELECT COALESCE(MAX(sort_order), -1) FROM flowcharts",
    "INSERT INTO flowcharts (name, sort_order) VALUES (?1, ?2)",
    "UPDATE flowcharts SET name = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2",
    "UPDATE flowcharts SET data = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2",
    "DELETE FROM flowcharts WHERE id = ?1",
};

constexpr DiagramSql kFamilyTreeSql{
    "SELECT id, name, sort_order, updated_at FROM family_trees ORDER BY sort_order ASC, id ASC",
    "SELECT id, name, data, sort_order, created_at, updated_at FROM family_trees WHERE id = ?1",
    "SELECT COALESCE(MAX(sort_order), -1) FROM family_trees",
    "INSERT INTO family_trees (name, sort_order) VALUES (?1, ?2)",
    "UPDATE family_trees SET name = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2",
    "UPDATE family_trees SET data = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2",
    "DELETE FROM family_trees WHERE id = ?1",
};

// Any kind other than `Flowchart` gets the family-tree statements, so a further kind needs its own
// case here. The reference names a constant that lives as long as the program, so callers may hold
// on to it.
const DiagramSql& sql_for(DiagramKind kind) {
    return kind == DiagramKind::Flowchart ? kFlowchartSql : kFamilyTreeSql;
}

Result<DiagramSummary> read_summary(const sql::Statement& st) {
    auto [id, name, order, updated] =
        QWL_TRY((sql::read_row<std::int64_t, std::string, std::int64_t, std::string>(st)));
    return DiagramSummary{id, std::move(name), order, std::move(updated)};
}

}  // namespace

Json diagram_json(const Diagram& d) {
    Json j = Json::object();
    j["id"] = d.id;
    j["name"] = d.name;
    j["data"] = d.data;
    j["sort_order"] = d.sort_order;
    j["created_at"] = d.created_at;
    j["updated_at"] = d.updated_at;
    return j;
}

Json diagram_summary_json(const DiagramSummary& d) {
    Json j = Json::object();
    j["id"] = d.id;
    j["name"] = d.name;
    j["sort_order"] = d.sort_order;
    j["updated_at"] = d.updated_at;
    return j;
}

Result<std::vector<DiagramSummary>> list_diagram_rows(sql::Database& db, DiagramKind kind) {
    return db.query_map<DiagramSummary>(sql_for(kind).list, read_summary);
}

// An id without a row comes back from `query_row` as an error, which is passed on before a
// `Diagram` is built.
Result<Diagram> get_diagram_row(sql::Database& db, DiagramKind kind, std::int64_t id) {
    auto [rid, name, data, order, created, updated] =
        QWL_TRY((db.query_row<std::int64_t, std::string, std::string, std::int64_t, std::string, std::string>(
            sql_for(kind).get, id)));
    return Diagram{rid, std::move(name), std::move(data), order, std::move(created), std::move(updated)};
}

// The new position is one past the highest: with rows at 0 and 2 left after a deletion, the next
// gets 3. Deleting the last row frees its position. The insert does not name `data`, so the
// column's default supplies it.
Result<std::int64_t> insert_diagram(sql::Database& db, DiagramKind kind, std::string_view name) {
    const DiagramSql& q = sql_for(kind);
    std::int64_t m = QWL_TRY(db.query_value<std::int64_t>(q.max_order));
    QWL_TRY(db.execute(q.insert, name, m + 1));
    return db.last_insert_rowid();
}

Status rename_diagram(sql::Database& db, DiagramKind kind, std::int64_t id, std::string_view name) {
    QWL_TRY(db.execute(sql_for(kind).rename, name, id));
    return {};
}

Status update_diagram_data(sql::Database& db, DiagramKind kind, std::int64_t id, std::string_view data) {
    QWL_TRY(db.execute(sql_for(kind).update_data, data, id));
    return {};
}

Status remove_diagram(sql::Database& db, DiagramKind kind, std::int64_t id) {
    QWL_TRY(db.execute(sql_for(kind).remove, id));
    return {};
}

}  // namespace qwl::db
