// The project's word lists that spell checking and name detection consult:
// `custom_words` (the project's own dictionary: words the writer added, source
// "user", and the words of entity names and aliases, source "entity") and
// `ignored_words` (words the writer chose to leave unmarked, also kept out of
// new-name proposals). Words are stored exactly as received and compared byte
// for byte; every list is read in that byte order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "util/sqlite.h"

namespace qwl::db {

struct CustomWord {
    std::int64_t id = 0;
    std::string word;
    std::string source;  // "user" or "entity"; any other stored text is passed through
};

// Every custom word of both sources, ordered by word.
Result<std::vector<std::string>> list_custom_word_strings(sql::Database& db);

// Every custom-word row, ordered by word.
Result<std::vector<CustomWord>> list_custom_words(sql::Database& db);

// Adds a word of the writer's own. A word already stored as an entity word
// becomes the writer's, so it stays once no entity name or alias holds it.
Status insert_user_custom_word(sql::Database& db, std::string_view word);

// Removes the custom word equal to `word`, whatever its source; an absent word
// changes nothing.
Status delete_custom_word(sql::Database& db, std::string_view word);

// Every ignored word as stored, ordered by word (byte order); the first
// unreadable row fails the whole list.
Result<std::vector<std::string>> list_ignored_words(sql::Database& db);

// Adds an ignored word; a word already there changes nothing.
Status insert_ignored_word(sql::Database& db, std::string_view word);

// Removes the ignored word equal to `word`; an absent word changes nothing.
Status delete_ignored_word(sql::Database& db, std::string_view word);

}  // namespace qwl::db
