// Word lists of the project. See word_lists.h.
#include "db/word_lists.h"

namespace qwl::db {

Result<std::vector<std::string>> list_ignored_words(sql::Database& db) {
    return db.query_map<std::string>("SELECT word FROM ignored_words ORDER BY word ASC",
                                     [](const sql::Statement& st) { return st.get_text(0); });
}

Status insert_ignored_word(sql::Database& db, std::string_view word) {
    QWL_TRY(db.execute("INSERT OR IGNORE INTO ignored_words (word) VALUES (?1)", word));
    return {};
}

}  // namespace qwl::db
