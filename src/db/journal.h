// How a project file's commits reach the disk.
//
// While a project is open its connection writes ahead to a log beside the
// file: a commit appends to the log and syncs once, where a rollback journal
// syncs three or four times. On close the file goes back to a rollback
// journal, so that a closed project is again one self-contained file that can
// be copied, mailed or opened from read-only media.
//
// Every commit syncs fully (the writer's text is on the disk when its save
// answers), except those made under `RelaxedSync`: bookkeeping written often
// and worth less than a sync, whose last few commits a power cut may undo.
// In the write-ahead log such a commit can be lost but never damages the
// file; the next full commit syncs it along with its own.
#pragma once

#include "util/sqlite.h"

namespace qwl::db {

// Switches an open read-write project connection to the write-ahead log, with
// full syncs, and has the file return to a rollback journal when the
// connection closes. A file system that cannot hold the log's shared index
// keeps the rollback journal, and so does a file another program holds open:
// neither is an error.
void use_write_ahead_log(sql::Database& db);

// Lowers the sync level for the commits made while it lives, when the file is
// in the write-ahead log (where a lowered level risks the last commits, not the
// file); under a rollback journal it changes nothing.
class RelaxedSync {
public:
    explicit RelaxedSync(sql::Database& db);
    ~RelaxedSync();
    RelaxedSync(const RelaxedSync&) = delete;
    RelaxedSync& operator=(const RelaxedSync&) = delete;

private:
    sql::Database& db_;
    bool relaxed_ = false;
};

}  // namespace qwl::db
