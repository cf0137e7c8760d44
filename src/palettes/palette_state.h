// The word-palette database (palettes.db in the application data folder,
// shared by every project): its schema, the refresh of the built-in palette
// at every start, and the connection that every palette command locks for
// its whole body.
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

// Creates whatever of the four tables and their indexes is missing; runs at
// every open (there is no schema version).
extern const char* const kPaletteSchema;

// Opens palettes.db read-write (created when missing), registers the SQL
// functions the palette commands use (unicode_lower), runs the schema and
// rewrites every system palette in one transaction, keeping each one's on/off
// state by name. Any failure is returned unchanged; the refresh is then rolled
// back and the connection closed.
Result<sql::Database> init_palettes_db(const std::string& path);

// init_palettes_db, for the start of the application: when the file turns out
// to be damaged (not a database, malformed, tables without the schema's
// columns, a stored on/off state that is no integer) it is moved aside with
// its journal files as "<name>.damaged-YYYYMMDD-HHMMSS", a warning is logged
// and a new file is made. Every other failure is returned as it is.
Result<sql::Database> open_palettes_db(const std::string& path);

// Writes the built-in palette depth first inside the caller's open
// transaction; stops at the first failing INSERT and returns its error.
Status seed_system_palette(sql::Database& db);

}  // namespace qwl::palettes
