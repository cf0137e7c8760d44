// The comparison library store: id parsing, the strict row readers and the
// five operations over the two databases. Each operation holds at most one of
// the two locks at any moment.
#include "famous_books/library.h"

#include <algorithm>

#include "manuscript/time_sections.h"
#include "util/unicode.h"

namespace qwl::famous_books {

namespace {

// Serves the works of two databases as one library by giving each row an id that names its
// database. Reads and writes by id go through parse_library_id, whose result picks the connection,
// and the SQL then runs under that connection's lock. Rows come back through read_summary, which
// tags the id again, so an id handed out here leads back to the same row. The column order of the
// two SELECT texts is shared with read_summary and get_library_book, so they must be changed
// together.
constexpr const char* kSummarySelect =
    "SELECT id, title, author, source, word_count, imported_at FROM famous_books";
constexpr const char* kBookSelect =
    "SELECT id, title, author, source, word_count, imported_at, analyses_json FROM famous_books WHERE id = ?1";

const char* tag_of(Db db) { return db == Db::Seed ? "seed" : "user"; }
const char* origin_of(Db db) { return db == Db::Seed ? "bundled" : "user"; }

Guarded<sql::Database>& conn_of(LibraryState& state, Db db) { return db == Db::Seed ? state.seed : state.user; }

std::string tagged(Db db, std::int64_t row) { return std::string(tag_of(db)) + ":" + std::to_string(row); }

// Columns 0-5 of kSummarySelect / kBookSelect, every one strictly typed.
Result<LibraryBookSummary> read_summary(const sql::Statement& st, Db db) {
    // The first column that fails its typed read ends the function with that error, so one bad row
    // fails a whole listing and is not skipped.
    LibraryBookSummary s;
    std::int64_t row = QWL_TRY(st.get_int64(0));
    s.id = tagged(db, row);
    s.origin = origin_of(db);
    s.title = QWL_TRY(st.get_text(1));
    s.author = QWL_TRY(st.get_text(2));
    s.source = QWL_TRY(st.get_text(3));
    s.word_count = QWL_TRY(st.get_int64(4));
    s.imported_at = QWL_TRY(st.get_text(5));
    return s;
}

}  // namespace

// "user:3" gives row 3 of the user database and "12" gives row 12 of the seed database. The split
// is at the first colon and the tag must match exactly, so "User:3" is no id. Number and tag must
// both be good.
std::optional<LibraryId> parse_library_id(std::string_view text) {
    // The row part follows the same signed-decimal rule as other stored ids.
    auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        auto row = manuscript::parse_state_id(text);
        if (!row) return std::nullopt;
        return LibraryId{Db::Seed, *row};
    }
    std::string_view tag = text.substr(0, colon);
    auto row = manuscript::parse_state_id(text.substr(colon + 1));
    if (!row) return std::nullopt;
    if (tag == "seed") return LibraryId{Db::Seed, *row};
    if (tag == "user") return LibraryId{Db::User, *row};
    return std::nullopt;
}

Json to_json(const LibraryBookSummary& s) {
    Json j = Json::object();
    j["id"] = s.id;
    j["origin"] = s.origin;
    j["title"] = s.title;
    j["author"] = s.author;
    j["source"] = s.source;
    j["wordCount"] = s.word_count;
    j["importedAt"] = s.imported_at;
    return j;
}

// Extends the summary's object, so both forms share their keys. The analyses go in as one JSON
// string and are not parsed into nested values.
Json to_json(const LibraryBook& b) {
    Json j = to_json(b.summary);
    j["analysesJson"] = b.analyses_json;
    return j;
}

Result<std::vector<LibraryBookSummary>> list_library_rows(sql::Database& db, Db which) {
    return db.query_map<LibraryBookSummary>(kSummarySelect,
                                            [&](const sql::Statement& st) { return read_summary(st, which); });
}

Result<std::vector<LibraryBookSummary>> list_library_books(LibraryState& state) {
    std::vector<LibraryBookSummary> all;
    // The lock is released at the end of each round, before the other database is locked. The two
    // halves are therefore not one snapshot, and a failure in either database fails the whole
    // list.
    for (Db which : {Db::Seed, Db::User}) {
        auto lock = QWL_TRY(conn_of(state, which).lock());
        auto rows = QWL_TRY(list_library_rows(*lock, which));
        all.insert(all.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    // Keys are lower-cased once; std::string compares bytes, so UTF-8 order.
    struct Keyed {
        // The sort works on lowered copies and an index, so the summaries keep their original
        // spelling. Without lowering, "Zebra" would come before "apple", since capitals have
        // smaller byte values.
        std::string title, author;
        std::size_t index;
    };
    std::vector<Keyed> keys;
    keys.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        keys.push_back({unicode::to_lower(all[i].title), unicode::to_lower(all[i].author), i});
    // Being stable, the sort leaves works with equal title and author in the order they were
    // fetched, so the seed copy comes before the user's.
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        if (a.title != b.title) return a.title < b.title;
        return a.author < b.author;
    });
    std::vector<LibraryBookSummary> out;
    out.reserve(all.size());
    // Each index occurs once in keys, so no summary is moved from twice.
    for (const auto& k : keys) out.push_back(std::move(all[k.index]));
    return out;
}

Result<std::optional<LibraryBook>> get_library_book(LibraryState& state, std::string_view id) {
    auto parsed = parse_library_id(id);
    // A malformed id and a missing row both give an empty result, not an error. Errors are left
    // for locking, SQL and column reads.
    if (!parsed) return std::optional<LibraryBook>{};
    auto lock = QWL_TRY(conn_of(state, parsed->db).lock());
    // Declared after the lock, so the statement is destroyed first, while the connection is still
    // held.
    sql::Statement st = QWL_TRY(lock->prepare(kBookSelect));
    QWL_TRY(st.bind(1, parsed->row));
    if (!QWL_TRY(st.step())) return std::optional<LibraryBook>{};
    LibraryBook book;
    book.summary = QWL_TRY(read_summary(st, parsed->db));
    book.analyses_json = QWL_TRY(st.get_text(6));
    return std::optional<LibraryBook>(std::move(book));
}

// The lookup is what keeps a source to one row, since the table declares no unique constraint on
// it. An empty source is matched like any other value.
Result<std::string> save_library_book(LibraryState& state, const SaveRequest& req) {
    Db which = req.target && *req.target == "seed" ? Db::Seed : Db::User;
    // One lock over the lookup and the write, so two saves of one source
    // cannot both insert.
    auto lock = QWL_TRY(conn_of(state, which).lock());
    sql::Database& db = *lock;
    auto found = db.query_optional<std::int64_t>("SELECT id FROM famous_books WHERE source = ?1", req.source);
    std::int64_t row = 0;
    if (found.ok() && found.value()) {
        // Updating in place keeps the row number, so tagged ids handed out earlier stay valid. The
        // import time is renewed by hand because the column's default applies only to inserts.
        row = *found.value();
        QWL_TRY(db.execute("UPDATE famous_books SET title = ?1, author = ?2, word_count = ?3, analyses_json = ?4, "
                           "imported_at = CURRENT_TIMESTAMP WHERE id = ?5",
                           req.title, req.author, req.word_count, req.analyses_json, row));
    } else {
        // A failed lookup is treated like no row: the insert reports the real fault.
        QWL_TRY(db.execute("INSERT INTO famous_books (title, author, source, word_count, analyses_json) "
                           "VALUES (?1, ?2, ?3, ?4, ?5)",
                           req.title, req.author, req.source, req.word_count, req.analyses_json));
        // Read under the same lock as the insert; otherwise another insert on this connection
        // could change the value first.
        row = db.last_insert_rowid();
    }
    return tagged(which, row);
}

// Changes title and author only, in either database. An id that parses but has no row succeeds and
// changes nothing.
Status update_library_book(LibraryState& state, std::string_view id, const std::string& title,
                           const std::string& author) {
    auto parsed = parse_library_id(id);
    if (!parsed) return err(kInvalidLibraryId);
    auto lock = QWL_TRY(conn_of(state, parsed->db).lock());
    QWL_TRY(lock->execute("UPDATE famous_books SET title = ?1, author = ?2 WHERE id = ?3", title, author,
                          parsed->row));
    return {};
}

Status delete_library_book(LibraryState& state, std::string_view id) {
    auto parsed = parse_library_id(id);
    if (!parsed) return err(kInvalidLibraryId);
    // Seed rows are refused before any lock is taken. A bare number means a seed row, so "7" is
    // refused as well, while "user:7" goes on to the delete. Deleting a row that does not exist
    // succeeds.
    if (parsed->db == Db::Seed) return err(kBundledNotDeletable);
    auto lock = QWL_TRY(state.user.lock());
    QWL_TRY(lock->execute("DELETE FROM famous_books WHERE id = ?1", parsed->row));
    return {};
}

}  // namespace qwl::famous_books
