// The project's word lists that spell checking and name detection consult:
// `ignored_words` (words the writer chose to leave unmarked, also kept out of
// new-name proposals). Words are stored exactly as received and compared byte
// for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

// Every ignored word as stored, ordered by word (byte order); the first
// unreadable row fails the whole list.
Result<std::vector<std::string>> list_ignored_words(sql::Database& db);

// Adds an ignored word; a word already there changes nothing.
Status insert_ignored_word(sql::Database& db, std::string_view word);

}  // namespace qwl::db
