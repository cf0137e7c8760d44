// Flow charts and family trees: named diagrams whose document is one JSON text
// owned by the page that draws it. The store never parses, checks or rewrites
// that text, and it holds no size limit. Both kinds live in tables of the same
// shape (`flowcharts`, `family_trees`) and are read and written by the same
// functions, told apart by `DiagramKind`; a family tree is never read from the
// flow-chart table nor the reverse.
//
// A new diagram goes after the highest `sort_order` of its own table (0 for the
// first). Nothing reorders diagrams, so the list is creation order with the
// gaps deletions leave; rows with equal positions list by id. Writes to an id
// that names no row succeed and change nothing; reading one diagram by such an
// id fails with "Query returned no rows". All functions run on the caller's
// connection under the project lock; none opens a transaction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

enum class DiagramKind { Flowchart, FamilyTree };

struct Diagram {
    std::int64_t id = 0;
    std::string name;
    std::string data;  // the stored document, as sent
    std::int64_t sort_order = 0;
    std::string created_at;
    std::string updated_at;
};

struct DiagramSummary {
    std::int64_t id = 0;
    std::string name;
    std::int64_t sort_order = 0;
    std::string updated_at;
};

// {id, name, data, sort_order, created_at, updated_at}; `data` stays a string.
Json diagram_json(const Diagram& d);
// {id, name, sort_order, updated_at}.
Json diagram_summary_json(const DiagramSummary& d);

// Every diagram of the kind by sort_order, then id.
Result<std::vector<DiagramSummary>> list_diagram_rows(sql::Database& db, DiagramKind kind);
// One diagram; "Query returned no rows" when the id names none.
Result<Diagram> get_diagram_row(sql::Database& db, DiagramKind kind, std::int64_t id);
// Appends a diagram with the name as sent and the empty document; returns its
// id. Two statements, no transaction: a failed read of the highest position
// returns before the insert.
Result<std::int64_t> insert_diagram(sql::Database& db, DiagramKind kind, std::string_view name);
// Each of these moves `updated_at` to the current time.
Status rename_diagram(sql::Database& db, DiagramKind kind, std::int64_t id, std::string_view name);
Status update_diagram_data(sql::Database& db, DiagramKind kind, std::int64_t id, std::string_view data);
Status remove_diagram(sql::Database& db, DiagramKind kind, std::int64_t id);

}  // namespace qwl::db
