// Word lists of the project. See word_lists.h.
#include "db/word_lists.h"

namespace qwl::db {

Result<std::vector<std::string>> list_custom_word_strings(sql::Database& db) {
    return db.query_map<std::string>("SELECT word FROM custom_words ORDER BY word ASC",
                                     [](const sql::Statement& st) { return st.get_text(0); });
}

// Columns are read by position, so the SELECT list and the indexes 0, 1 and 2 below must change
// together.
Result<std::vector<CustomWord>> list_custom_words(sql::Database& db) {
    return db.query_map<CustomWord>("SELECT id, word, source FROM custom_words ORDER BY word ASC",
                                    [](const sql::Statement& st) -> Result<CustomWord> {
                                        return CustomWord{QWL_TRY(st.get_int64(0)), QWL_TRY(st.get_text(1)),
                                                          QWL_TRY(st.get_text(2))};
                                    });
}

// A new word is inserted as 'user'. For a word stored as 'entity' the conflict branch changes only
// the source, so the row keeps its id; for one already 'user' the WHERE makes the statement write
// nothing. ON CONFLICT(word) needs a unique index on `word`, or SQLite refuses the statement.
Status insert_user_custom_word(sql::Database& db, std::string_view word) {
    QWL_TRY(db.execute(
        "INSERT INTO custom_words (word, source) VALUES (?1, 'user') "
        "ON CONFLICT(word) DO UPDATE SET source = 'user' WHERE source <> 'user'",
        word));
    return {};
}

Status delete_custom_word(sql::Database& db, std::string_view word) {
    QWL_TRY(db.execute("DELETE FROM custom_words WHERE word = ?1", word));
    return {};
}

Result<std::vector<std::string>> list_ignored_words(sql::Database& db) {
    return db.query_map<std::string>("SELECT word FROM ignored_words ORDER BY word ASC",
                                     [](const sql::Statement& st) { return st.get_text(0); });
}

// With no source column to upgrade, a duplicate can simply be skipped, unlike in
// insert_user_custom_word.
Status insert_ignored_word(sql::Database& db, std::string_view word) {
    QWL_TRY(db.execute("INSERT OR IGNORE INTO ignored_words (word) VALUES (?1)", word));
    return {};
}

// Equality is exact: removing "anna" leaves "Anna" in the list.
Status delete_ignored_word(sql::Database& db, std::string_view word) {
    QWL_TRY(db.execute("DELETE FROM ignored_words WHERE word = ?1", word));
    return {};
}

}  // namespace qwl::db
