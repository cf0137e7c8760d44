#include "db/journal.h"

namespace qwl::db {

namespace {

bool in_write_ahead_log(sql::Database& db) {
    auto mode = db.query_value<std::string>("PRAGMA journal_mode");
    return mode.ok() && mode.value() == "wal";
}

}  // namespace

void use_write_ahead_log(sql::Database& db) {
    // The pragma answers the mode it ended in; a refusal leaves "delete".
    auto mode = db.query_value<std::string>("PRAGMA journal_mode = WAL");
    if (mode.ok() && mode.value() == "wal") db.return_to_rollback_journal_on_close();
    (void)db.exec("PRAGMA synchronous = FULL");
}

RelaxedSync::RelaxedSync(sql::Database& db) : db_(db) {
    if (in_write_ahead_log(db_)) relaxed_ = db_.exec("PRAGMA synchronous = NORMAL").ok();
}

RelaxedSync::~RelaxedSync() {
    if (relaxed_) (void)db_.exec("PRAGMA synchronous = FULL");
}

}  // namespace qwl::db
