// The word-palette database connection, locked for the whole of each palette
// command.
#pragma once

#include <string>

#include "util/guarded.h"
#include "util/sqlite.h"

namespace qwl::palettes {

struct PaletteState {
    static constexpr const char* kRegistryName = "app_lib::palettes::PaletteState";
    explicit PaletteState(sql::Database db) : conn(std::move(db)) {}
    Guarded<sql::Database> conn;
};

// Opens palettes.db read-write (created when missing) and prepares it.
Result<sql::Database> init_palettes_db(const std::string& path);

}  // namespace qwl::palettes
