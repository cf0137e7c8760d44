// The open-project state: the path of the one open project file and its
// connection, each behind its own lock. Both are empty until a project is
// opened, and emptied again when it is closed.
#pragma once

#include <optional>
#include <string>

#include "util/guarded.h"
#include "util/sqlite.h"

namespace qwl::db {

struct AppState {
    static constexpr const char* kRegistryName = "app_lib::db::AppState";

    Guarded<std::string> path;                    // empty: no project open
    Guarded<std::optional<sql::Database>> conn;   // empty: no project open
    // Set for a window that only reads a file (the analyse window): opening
    // then never creates, migrates or writes the file (see open_project).
    bool read_only = false;
};

}  // namespace qwl::db
