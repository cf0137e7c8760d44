// Thin RAII layer over SQLite. It adds nothing SQLite does not do; its job is
// to turn every failure into the message text callers see (SQLite's own
// messages, "Query returned no rows", "Invalid column type ...") and to make
// row reading strict: a column is read only as the type it really holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "util/result.h"

namespace qwl::sql {

inline constexpr const char* kNoRows = "Query returned no rows";
inline constexpr const char* kInvalidParameterName = "Invalid parameter name: ";

inline constexpr int kOpenReadWrite =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
inline constexpr int kOpenReadOnly = SQLITE_OPEN_READONLY;

using Blob = std::vector<std::uint8_t>;

// A column read with Statement::get_int64_clamped (in read_row and query_map).
struct ClampedInt64 {
    std::int64_t value = 0;
};
struct Null {};

class Database;

class Statement {
public:
    Statement() = default;
    Statement(Statement&& o) noexcept : db_(o.db_), stmt_(std::exchange(o.stmt_, nullptr)) {}
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    ~Statement();

    // Binding (1-based index, as SQLite counts).
    Status bind(int index, std::int64_t v);
    Status bind(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
    Status bind(int index, bool v) { return bind(index, static_cast<std::int64_t>(v ? 1 : 0)); }
    Status bind(int index, double v);
    Status bind(int index, std::string_view v);
    Status bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
    Status bind(int index, const char* v) { return bind(index, std::string_view(v)); }
    Status bind(int index, const Blob& v);
    Status bind(int index, Null);
    template <class T>
    Status bind(int index, const std::optional<T>& v) {
        return v ? bind(index, *v) : bind(index, Null{});
    }
    // Binds by name (":name"); an unknown name fails with "Invalid parameter name: :name".
    template <class T>
    Status bind_named(std::string_view name, const T& v) {
        int idx = sqlite3_bind_parameter_index(stmt_, std::string(name).c_str());
        if (idx == 0) return err(std::string(kInvalidParameterName) + std::string(name));
        return bind(idx, v);
    }
    template <class... P>
    Status bind_all(const P&... params) {
        int expected = sqlite3_bind_parameter_count(stmt_);
        if (expected != static_cast<int>(sizeof...(P)))
            return err("Wrong number of parameters passed to query. Got " + std::to_string(sizeof...(P)) +
                       ", needed " + std::to_string(expected));
        int i = 0;
        Status s;
        ((s.ok() ? (void)(s = bind(++i, params)) : (void)0), ...);
        return s;
    }

    // Advances; true when a row is available, false when done.
    Result<bool> step();
    Status reset();

    int column_count() const { return sqlite3_column_count(stmt_); }
    std::string column_name(int i) const;
    int column_type(int i) const { return sqlite3_column_type(stmt_, i); }
    bool is_null(int i) const { return column_type(i) == SQLITE_NULL; }

    // Strict readers (0-based index).
    Result<std::int64_t> get_int64(int i) const;
    // A count that SQLite may have turned into a REAL: its integer arithmetic
    // gives a REAL where a sum overflows, and a column of INTEGER affinity
    // keeps such a value as a REAL. An INTEGER is read as it is, a REAL cut
    // towards zero and held to the 64-bit range; other classes fail as in
    // get_int64.
    Result<std::int64_t> get_int64_clamped(int i) const;
    Result<double> get_double(int i) const;
    Result<std::string> get_text(int i) const;
    Result<Blob> get_blob(int i) const;
    Result<bool> get_bool(int i) const;

    template <class T>
    Result<T> get(int i) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* s) : db_(db), stmt_(s) {}
    Error type_error(int i) const;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

template <>
inline Result<std::int64_t> Statement::get<std::int64_t>(int i) const { return get_int64(i); }
template <>
inline Result<ClampedInt64> Statement::get<ClampedInt64>(int i) const {
    auto r = get_int64_clamped(i);
    if (!r) return std::move(r).take_error();
    return ClampedInt64{r.value()};
}
template <>
inline Result<double> Statement::get<double>(int i) const { return get_double(i); }
template <>
inline Result<std::string> Statement::get<std::string>(int i) const { return get_text(i); }
template <>
inline Result<Blob> Statement::get<Blob>(int i) const { return get_blob(i); }
template <>
inline Result<bool> Statement::get<bool>(int i) const { return get_bool(i); }
template <>
inline Result<std::optional<std::int64_t>> Statement::get<std::optional<std::int64_t>>(int i) const {
    if (is_null(i)) return std::optional<std::int64_t>{};
    auto r = get_int64(i);
    if (!r) return std::move(r).take_error();
    return std::optional<std::int64_t>(r.value());
}
template <>
inline Result<std::optional<double>> Statement::get<std::optional<double>>(int i) const {
    if (is_null(i)) return std::optional<double>{};
    auto r = get_double(i);
    if (!r) return std::move(r).take_error();
    return std::optional<double>(r.value());
}
template <>
inline Result<std::optional<std::string>> Statement::get<std::optional<std::string>>(int i) const {
    if (is_null(i)) return std::optional<std::string>{};
    auto r = get_text(i);
    if (!r) return std::move(r).take_error();
    return std::optional<std::string>(std::move(r).take());
}
template <>
inline Result<std::optional<Blob>> Statement::get<std::optional<Blob>>(int i) const {
    if (is_null(i)) return std::optional<Blob>{};
    auto r = get_blob(i);
    if (!r) return std::move(r).take_error();
    return std::optional<Blob>(std::move(r).take());
}
template <>
inline Result<std::optional<bool>> Statement::get<std::optional<bool>>(int i) const {
    if (is_null(i)) return std::optional<bool>{};
    auto r = get_bool(i);
    if (!r) return std::move(r).take_error();
    return std::optional<bool>(r.value());
}

// Reads the current row as a tuple of the given column types.
template <class... T>
Result<std::tuple<T...>> read_row(const Statement& st) {
    std::tuple<T...> row;
    std::optional<Error> failure;
    int i = 0;
    std::apply(
        [&](auto&... field) {
            ((failure ? (void)++i
                      : (void)[&] {
                            using F = std::decay_t<decltype(field)>;
                            auto r = st.template get<F>(i++);
                            if (!r) failure = std::move(r).take_error();
                            else field = std::move(r).take();
                        }()),
             ...);
        },
        row);
    if (failure) return std::move(*failure);
    return row;
}

class Transaction;

class Database {
public:
    Database() = default;
    Database(Database&& o) noexcept
        : db_(std::exchange(o.db_, nullptr)), rollback_on_close_(std::exchange(o.rollback_on_close_, false)) {}
    Database& operator=(Database&& o) noexcept;
    Database(const Database&) = delete;
    ~Database();

    // Opens `path` with the given flags; the error is SQLite's message. `vfs`
    // names a registered VFS (nullptr: SQLite's default).
    static Result<Database> open(const std::string& path, int flags = kOpenReadWrite, const char* vfs = nullptr);

    explicit operator bool() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }

    // Asks that the file be switched back to a rollback journal (journal_mode
    // DELETE) when this connection closes, however it closes.
    void return_to_rollback_journal_on_close() { rollback_on_close_ = true; }

    // Runs a batch of statements.
    Status exec(std::string_view sql);
    Result<Statement> prepare(std::string_view sql);

    // Runs one statement with parameters; returns the number of changed rows.
    template <class... P>
    Result<std::int64_t> execute(std::string_view sql, const P&... params) {
        Statement st = QWL_TRY(prepare(sql));
        QWL_TRY(st.bind_all(params...));
        QWL_TRY(st.step());
        return static_cast<std::int64_t>(sqlite3_changes64(db_));
    }

    // The first row as a tuple; "Query returned no rows" when there is none.
    template <class... T, class... P>
    Result<std::tuple<T...>> query_row(std::string_view sql, const P&... params) {
        Statement st = QWL_TRY(prepare(sql));
        QWL_TRY(st.bind_all(params...));
        bool has = QWL_TRY(st.step());
        if (!has) return err(kNoRows);
        return read_row<T...>(st);
    }

    // A single value from the first row.
    template <class T, class... P>
    Result<T> query_value(std::string_view sql, const P&... params) {
        auto row = QWL_TRY((query_row<T>(sql, params...)));
        return std::move(std::get<0>(row));
    }

    // Like query_value, but no row gives an empty optional instead of an error.
    template <class T, class... P>
    Result<std::optional<T>> query_optional(std::string_view sql, const P&... params) {
        Statement st = QWL_TRY(prepare(sql));
        QWL_TRY(st.bind_all(params...));
        bool has = QWL_TRY(st.step());
        if (!has) return std::optional<T>{};
        T v = QWL_TRY(st.get<T>(0));
        return std::optional<T>(std::move(v));
    }

    // Every row, each read by `fn(const Statement&) -> Result<R>`.
    template <class R, class Fn, class... P>
    Result<std::vector<R>> query_map(std::string_view sql, Fn&& fn, const P&... params) {
        Statement st = QWL_TRY(prepare(sql));
        QWL_TRY(st.bind_all(params...));
        std::vector<R> out;
        while (QWL_TRY(st.step())) out.push_back(QWL_TRY(fn(static_cast<const Statement&>(st))));
        return out;
    }

    std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
    std::int64_t changes() const { return sqlite3_changes64(db_); }
    void set_busy_timeout(int ms) { sqlite3_busy_timeout(db_, ms); }
    bool table_exists(std::string_view name);
    bool in_transaction() const { return db_ && !sqlite3_get_autocommit(db_); }

    // Starts a transaction ("BEGIN" or "BEGIN IMMEDIATE"); rolled back unless committed.
    Result<Transaction> transaction(bool immediate = false);

    Error last_error() const;

private:
    explicit Database(sqlite3* db) : db_(db) {}
    void close_handle() noexcept;

    sqlite3* db_ = nullptr;
    bool rollback_on_close_ = false;
};

class Transaction {
public:
    Transaction(Transaction&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    Status commit();
    Status rollback();

private:
    friend class Database;
    explicit Transaction(Database* db) : db_(db) {}
    Database* db_;
};

// The name of a VFS that is SQLite's "unix" VFS in every respect but its
// clock: 'now' in SQL reads qwl::clock, so a pinned test clock pins the
// stamps that SQL takes too. Registered on first use (never as the default).
const char* clock_vfs();

// The message SQLite gives for an error code (for codes without a connection).
std::string error_text(int code);

}  // namespace qwl::sql
