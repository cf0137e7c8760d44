/*
 * Wraps SQLite's C calls in movable owners that release their handle on destruction and report
 * failures as Result values with a message. A Database prepares a Statement, which is bound,
 * stepped to a row and then read column by column. The readers check the stored type before
 * fetching, because SQLite would otherwise convert the value silently. A Statement borrows the raw
 * connection of its Database, while a Transaction points at the Database object itself, which must
 * therefore stay in place until the transaction ends.
 */
#include "util/sqlite.h"

#include <cmath>
#include <limits>

namespace qwl::sql {
namespace {

const char* type_name(int t) {
    switch (t) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

}  // namespace

std::string error_text(int code) { return sqlite3_errstr(code); }

// ---- Statement ----------------------------------------------------------

Statement& Statement::operator=(Statement&& o) noexcept {
    // Without this check a self-assignment would finalize the very statement it is about to keep.
    if (this != &o) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = o.db_;
        stmt_ = std::exchange(o.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

// Must run straight after the bind call, since sqlite3_errmsg describes the connection's most
// recent failure. A default-constructed Statement has no connection, so its text comes from the
// code alone.
static Status bind_result(sqlite3* db, int rc) {
    if (rc == SQLITE_OK) return {};
    return err(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

Status Statement::bind(int index, std::int64_t v) { return bind_result(db_, sqlite3_bind_int64(stmt_, index, v)); }
Status Statement::bind(int index, double v) { return bind_result(db_, sqlite3_bind_double(stmt_, index, v)); }
Status Statement::bind(int index, std::string_view v) {
    // SQLITE_TRANSIENT has SQLite copy the bytes during the call, so the caller's buffer may go
    // away before step().
    return bind_result(db_, sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status Statement::bind(int index, const Blob& v) {
    // A zero-length blob must still be a blob, not NULL.
    static const std::uint8_t empty = 0;
    const void* data = v.empty() ? static_cast<const void*>(&empty) : v.data();
    return bind_result(db_, sqlite3_bind_blob64(stmt_, index, data, v.size(), SQLITE_TRANSIENT));
}
Status Statement::bind(int index, Null) { return bind_result(db_, sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The message is copied first, as later calls on the connection can overwrite it. The reset
    // then leaves the statement ready to be run again.
    std::string msg = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    return err(std::move(msg));
}

Status Statement::reset() {
    // The code returned here only repeats the failure of the last step, which step() has already
    // reported, so it is dropped. Clearing the bindings makes parameters not bound again NULL
    // instead of keeping old values.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return {};
}

std::string Statement::column_name(int i) const {
    const char* n = sqlite3_column_name(stmt_, i);
    return n ? n : "";
}

Error Statement::type_error(int i) const {
    // For a text column "title" read as an integer at 0: "Invalid column type Text at index: 0,
    // name: title".
    return err(std::string("Invalid column type ") + type_name(column_type(i)) + " at index: " + std::to_string(i) +
               ", name: " + column_name(i));
}

Result<std::int64_t> Statement::get_int64(int i) const {
    if (column_type(i) != SQLITE_INTEGER) return type_error(i);
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i));
}

Result<std::int64_t> Statement::get_int64_clamped(int i) const {
    const int t = column_type(i);
    if (t == SQLITE_INTEGER) return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i));
    if (t != SQLITE_FLOAT) return type_error(i);
    const double d = sqlite3_column_double(stmt_, i);
    // 2^63 is the first double past the largest integer; -2^63 is the smallest.
    constexpr double kLimit = 9223372036854775808.0;
    // NaN and out-of-range values are handled before the cast, which is undefined for them. So
    // 1e19 gives the largest integer, and -3.7 reaches the cast and gives -3.
    if (std::isnan(d)) return std::int64_t{0};
    if (d >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (d <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

Result<double> Statement::get_double(int i) const {
    int t = column_type(i);
    if (t == SQLITE_FLOAT || t == SQLITE_INTEGER) return sqlite3_column_double(stmt_, i);
    return type_error(i);
}

Result<std::string> Statement::get_text(int i) const {
    if (column_type(i) != SQLITE_TEXT) return type_error(i);
    const unsigned char* p = sqlite3_column_text(stmt_, i);
    // Asked for after the text pointer, so the count belongs to the UTF-8 form. Using it keeps any
    // NUL bytes inside the text.
    int n = sqlite3_column_bytes(stmt_, i);
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

Result<Blob> Statement::get_blob(int i) const {
    if (column_type(i) != SQLITE_BLOB) return type_error(i);
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
    int n = sqlite3_column_bytes(stmt_, i);
    return Blob(p, p + n);
}

Result<bool> Statement::get_bool(int i) const {
    if (column_type(i) != SQLITE_INTEGER) return type_error(i);
    return sqlite3_column_int64(stmt_, i) != 0;
}

// ---- Database -----------------------------------------------------------

Database& Database::operator=(Database&& o) noexcept {
    if (this != &o) {
        // Closes the connection held so far, including its journal switch if one was asked for,
        // before taking over the other's handle and flag.
        close_handle();
        db_ = std::exchange(o.db_, nullptr);
        rollback_on_close_ = std::exchange(o.rollback_on_close_, false);
    }
    return *this;
}

Database::~Database() { close_handle(); }

void Database::close_handle() noexcept {
    if (!db_) return;
    if (rollback_on_close_) {
        // Copies the log into the file and removes it. Another connection
        // still reading keeps the log; SQLite then takes it up at the next open.
        (void)sqlite3_exec(db_, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    }
    // The v2 close accepts statements that are still unfinalized: SQLite keeps the connection
    // alive until the last of them is finalized, so a Statement may outlive its Database.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

Result<Database> Database::open(const std::string& path, int flags, const char* vfs) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It holds the message, so it
        // is read first, and it must still be closed.
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if (db) sqlite3_close_v2(db);
        return err(std::move(msg));
    }
    sqlite3_extended_result_codes(db, 0);
    return Database(db);
}

Error Database::last_error() const { return err(db_ ? sqlite3_errmsg(db_) : "database is closed"); }

Status Database::exec(std::string_view sql) {
    // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
    std::string text(sql);
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        std::string m = msg ? msg : sqlite3_errmsg(db_);
        sqlite3_free(msg);
        return err(std::move(m));
    }
    return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* st = nullptr;
    // The length is passed, so no terminating NUL is needed. Only the first statement in the text
    // is compiled.
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
    if (rc != SQLITE_OK) {
        if (st) sqlite3_finalize(st);
        return last_error();
    }
    return Statement(db_, st);
}

bool Database::table_exists(std::string_view name) {
    auto r = query_optional<std::int64_t>("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1",
                                          std::string(name));
    // A failed query also answers false.
    return r.ok() && r.value().has_value();
}

Result<Transaction> Database::transaction(bool immediate) {
    // If BEGIN fails, as it does inside an open transaction, the error returns here and no
    // Transaction exists to roll anything back.
    QWL_TRY(exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN"));
    return Transaction(this);
}

// ---- Transaction --------------------------------------------------------

Transaction::~Transaction() {
    if (db_) (void)rollback();
}

Status Transaction::commit() {
    // Clearing the pointer first makes a second commit, a later rollback and the destructor do
    // nothing.
    Database* db = std::exchange(db_, nullptr);
    if (!db) return {};
    auto s = db->exec("COMMIT");
    // A failed COMMIT, for instance on a busy database, can leave the transaction open, so it is
    // rolled back; the caller still gets the COMMIT error.
    if (!s.ok()) (void)db->exec("ROLLBACK");
    return s;
}

Status Transaction::rollback() {
    Database* db = std::exchange(db_, nullptr);
    if (!db) return {};
    // SQLite ends the transaction itself after some errors, such as a full disk, and a ROLLBACK
    // would then fail.
    if (!db->in_transaction()) return {};
    return db->exec("ROLLBACK");
}

}  // namespace qwl::sql
