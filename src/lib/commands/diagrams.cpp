// Commands of the flow charts and family trees. The two kinds share their db
// functions; each body names its kind, runs inside the project frame and
// encodes.
#include "commands_gen.h"
#include "db/diagrams.h"
#include "db/project.h"

namespace qwl::cmd {
namespace {

using db::DiagramKind;

// Serves two sorts of diagram through one set of helpers. A public command adds its DiagramKind
// and forwards its arguments; the helper enters the project frame, makes the db call with that
// kind and encodes the reply. Both sorts therefore answer in the same shapes and fail in the same
// way, and a change to a helper affects both. Lists carry summaries, while a single read carries
// the full diagram.
Result<Json> list_kind(db::AppState& state, DiagramKind kind) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        Json out = Json::array();
        for (const auto& d : QWL_TRY(db::list_diagram_rows(conn, kind))) out.push_back(db::diagram_summary_json(d));
        return out;
    });
}

Result<Json> get_kind(db::AppState& state, DiagramKind kind, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // There is no null branch here as there is in get_chapter: the row is encoded directly,
        // and a failure from get_diagram_row becomes the reply.
        return db::diagram_json(QWL_TRY(db::get_diagram_row(conn, kind, id)));
    });
}

// The name is taken by reference, which is enough because the command holding the string does not
// return until the helper has.
Result<Json> create_kind(db::AppState& state, DiagramKind kind, const std::string& name) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        return Json(QWL_TRY(db::insert_diagram(conn, kind, name)));
    });
}

Result<Json> rename_kind(db::AppState& state, DiagramKind kind, std::int64_t id, const std::string& name) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        QWL_TRY(db::rename_diagram(conn, kind, id, name));
        return Json(nullptr);
    });
}

Result<Json> update_kind_data(db::AppState& state, DiagramKind kind, std::int64_t id, const std::string& data) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The diagram's data is an opaque string at this level: it is neither parsed nor checked
        // before it is stored, and it replaces the data in one piece, apart from the name.
        QWL_TRY(db::update_diagram_data(conn, kind, id, data));
        return Json(nullptr);
    });
}

Result<Json> delete_kind(db::AppState& state, DiagramKind kind, std::int64_t id) {
    return db::with_project(state, [&](sql::Database& conn) -> Result<Json> {
        // The kind travels with the id, so the db call knows which sort of diagram the id belongs
        // to.
        QWL_TRY(db::remove_diagram(conn, kind, id));
        return Json(nullptr);
    });
}

}  // namespace

// ---- flow charts --------------------------------------------------------------------------

Result<Json> list_flowcharts(db::AppState& state) { return list_kind(state, DiagramKind::Flowchart); }
// The kind is the only thing that sets this apart from get_family_tree. The signatures match, so a
// wrong constant in one of these forwarders would compile and address the other sort of diagram.
Result<Json> get_flowchart(db::AppState& state, std::int64_t id) { return get_kind(state, DiagramKind::Flowchart, id); }
Result<Json> create_flowchart(db::AppState& state, std::string name) {
    return create_kind(state, DiagramKind::Flowchart, name);
}
Result<Json> rename_flowchart(db::AppState& state, std::int64_t id, std::string name) {
    return rename_kind(state, DiagramKind::Flowchart, id, name);
}
Result<Json> update_flowchart_data(db::AppState& state, std::int64_t id, std::string data) {
    // Argument order is kind, id, data; the name has its own path through rename_flowchart, so
    // saving the drawing does not touch it.
    return update_kind_data(state, DiagramKind::Flowchart, id, data);
}
Result<Json> delete_flowchart(db::AppState& state, std::int64_t id) {
    return delete_kind(state, DiagramKind::Flowchart, id);
}

// ---- family trees -------------------------------------------------------------------------

Result<Json> list_family_trees(db::AppState& state) { return list_kind(state, DiagramKind::FamilyTree); }
Result<Json> get_family_tree(db::AppState& state, std::int64_t id) {
    return get_kind(state, DiagramKind::FamilyTree, id);
}
Result<Json> create_family_tree(db::AppState& state, std::string name) {
    // Replies with the value insert_diagram returns, the same as create_flowchart.
    return create_kind(state, DiagramKind::FamilyTree, name);
}
Result<Json> rename_family_tree(db::AppState& state, std::int64_t id, std::string name) {
    return rename_kind(state, DiagramKind::FamilyTree, id, name);
}
Result<Json> update_family_tree_data(db::AppState& state, std::int64_t id, std::string data) {
    return update_kind_data(state, DiagramKind::FamilyTree, id, data);
}
Result<Json> delete_family_tree(db::AppState& state, std::int64_t id) {
    return delete_kind(state, DiagramKind::FamilyTree, id);
}

}  // namespace qwl::cmd
