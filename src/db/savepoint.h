// A named savepoint: everything written after it opened is rolled back unless
// it is released. Unlike BEGIN it also nests inside a caller's transaction, so
// an operation that must succeed or fail as one can be called alone or as a
// step of a larger write.
#pragma once

#include <string>
#include <utility>

#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

class Savepoint {
public:
    // `name` must be a plain identifier chosen by the caller (never input).
    static Result<Savepoint> open(sql::Database& db, const char* name) {
        QWL_TRY(db.exec(std::string("SAVEPOINT ") + name));
        return Savepoint(db, name);
    }
    Savepoint(Savepoint&& o) noexcept : db_(std::exchange(o.db_, nullptr)), name_(o.name_) {}
    Savepoint& operator=(Savepoint&&) = delete;
    Savepoint(const Savepoint&) = delete;
    ~Savepoint() {
        if (db_) undo(*db_);
    }
    Status release() {
        sql::Database* db = std::exchange(db_, nullptr);
        auto s = db->exec(std::string("RELEASE ") + name_);
        if (!s.ok()) undo(*db);
        return s;
    }

private:
    Savepoint(sql::Database& db, const char* name) : db_(&db), name_(name) {}
    void undo(sql::Database& db) {
        (void)db.exec(std::string("ROLLBACK TO ") + name_ + "; RELEASE " + name_);
    }
    sql::Database* db_;
    const char* name_;
};

}  // namespace qwl::db
