// The comparison library store over two in-memory databases: id parsing,
// the listing order and the one-lock-at-a-time rule.
#include "famous_books/library.h"

#include <gtest/gtest.h>

namespace qwl::famous_books {
namespace {

// Exercises the store of comparison books, which spreads over a seed and a user database, each
// created in memory with the library table. Every store test builds a fresh LibraryState from two
// such databases, then goes through the store functions or writes rows directly under a database's
// lock. Ids join the database name and the row number, as in "user:1", and are what the listing,
// reading and deleting tests compare. A lock taken by a test has to be released before a store
// function needs the same one.
sql::Database library_db() {
    auto db = sql::Database::open(":memory:").take();
    EXPECT_TRUE(db.exec(kFamousBooksTableSql).ok());
    return db;
}

TEST(ParseLibraryId, TableOfCases) {
    struct Case {
        const char* text;
        std::optional<LibraryId> want;
    };
    // A bare number means the seed database, and the prefixes are matched with their exact case.
    // Digits are decimal even with a leading zero, so "seed:012" is 12. One sign is allowed, and
    // the whole text has to be used up, which is why a trailing space or letter gives no id.
    const Case cases[] = {
        {"12", LibraryId{Db::Seed, 12}},
        {"+12", LibraryId{Db::Seed, 12}},
        {"-3", LibraryId{Db::Seed, -3}},
        {"seed:012", LibraryId{Db::Seed, 12}},
        {"user:3", LibraryId{Db::User, 3}},
        {"user:-1", LibraryId{Db::User, -1}},
        {"user:9223372036854775807", LibraryId{Db::User, INT64_MAX}},
        {"user:-9223372036854775808", LibraryId{Db::User, INT64_MIN}},
        {"user:9223372036854775808", std::nullopt},  // past the 64-bit range
        {"bundled:12", std::nullopt},
        {"Seed:12", std::nullopt},
        {"USER:1", std::nullopt},
        {"user:", std::nullopt},
        {"user:+", std::nullopt},
        {"user:++1", std::nullopt},
        {"user:12a", std::nullopt},
        {"user:1:2", std::nullopt},
        {" user:1", std::nullopt},
        {"user:1 ", std::nullopt},
        {":1", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"user:\xd9\xa3", std::nullopt},  // an Arabic-Indic digit is no ASCII digit
    };
    for (const auto& c : cases) EXPECT_EQ(parse_library_id(c.text), c.want) << c.text;
}

TEST(LibraryList, SortsByLowerCasedTitleThenAuthorKeepingReadOrder) {
    LibraryState state(library_db(), library_db());
    {
        // The inner braces end this lock's life before the store functions below run, as they lock
        // the databases themselves.
        auto seed = state.seed.lock().take();
        ASSERT_TRUE(seed->exec("INSERT INTO famous_books(title, author) VALUES ('Zebra',''),('apple','b'),"
                               "('\xc3\x89t\xc3\xa9','')")
                        .ok());
    }
    for (const char* t : {"Apple", "APPLE", "apple pie", "\xc3\xa9t\xc3\xa9", "Eve"}) {
        // Only "Apple" has a lower-case p in second place, so it alone gets author "a"; "APPLE"
        // gets "b" like the others. The source is the title itself, so the five saves stay five
        // separate rows, user:1 to user:5 in loop order.
        SaveRequest r{std::nullopt, t, t[0] == 'A' && t[1] == 'p' ? "a" : "b", t, 1, "{}"};
        ASSERT_TRUE(save_library_book(state, r).ok());
    }
    auto list = list_library_books(state);
    ASSERT_TRUE(list.ok()) << list.error();
    std::vector<std::string> ids;
    for (const auto& b : list.value()) ids.push_back(b.id);
    // "Apple"/"a" before the seed "apple"/"b"; "APPLE"/"b" ties with the seed
    // row and follows it; a prefix sorts first; "é" (U+00E9) after every ASCII
    // letter, and "Été" lower-cases to the same key as "été".
    EXPECT_EQ(ids, (std::vector<std::string>{"user:1", "seed:2", "user:2", "user:3", "user:5", "seed:1", "seed:3",
                                             "user:4"}));
    // Row 1 is seed:2: the id carries the prefix "seed" while the origin reads "bundled".
    EXPECT_EQ(list.value()[1].origin, "bundled");
    EXPECT_EQ(list.value()[0].origin, "user");
}

TEST(LibraryStore, PoisonedLockFailsWithoutPartialList) {
    LibraryState state(library_db(), library_db());
    try {
        // The exception has to leave while `held` is alive, because unwinding through the held
        // lock is what poisons it.
        auto held = state.user.lock().take();
        throw std::runtime_error("fail inside");
    } catch (const std::runtime_error&) {
    }
    auto list = list_library_books(state);
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.error(), kPoisonedLock);
    // The seed side still answers reads and refuses deletes before any lock.
    EXPECT_TRUE(get_library_book(state, "seed:1").ok());
    EXPECT_EQ(delete_library_book(state, "seed:1").error(), kBundledNotDeletable);
    // An empty request names no target, so it goes to the user database and meets the poisoned
    // lock.
    EXPECT_EQ(save_library_book(state, SaveRequest{}).error(), kPoisonedLock);
}

TEST(LibraryStore, SaveIntoSeedWhenWritableAndUpsertBySource) {
    LibraryState state(library_db(), library_db());
    SaveRequest r{std::string("seed"), "T", "A", "src", 10, "{\"k\":1}"};
    EXPECT_EQ(save_library_book(state, r).value(), "seed:1");
    r.title = "T2";
    // The title differs but the source "src" is the same, so the save updates the existing row and
    // answers the same id instead of adding seed:2.
    EXPECT_EQ(save_library_book(state, r).value(), "seed:1");
    // The id without a prefix also reaches the seed row.
    auto book = get_library_book(state, "1").take();
    ASSERT_TRUE(book);
    EXPECT_EQ(book->summary.id, "seed:1");
    EXPECT_EQ(book->summary.title, "T2");
    // Comparing the dumped text pins the key order as well as the values. imported_at is copied
    // from the result since the test cannot know it beforehand, and analysesJson stays a string,
    // so its inner quotes are escaped.
    EXPECT_EQ(to_json(*book).dump(),
              "{\"id\":\"seed:1\",\"origin\":\"bundled\",\"title\":\"T2\",\"author\":\"A\",\"source\":\"src\","
              "\"wordCount\":10,\"importedAt\":\"" + book->summary.imported_at + "\",\"analysesJson\":\"{\\\"k\\\":1}\"}");
    // The user database holds nothing from these saves.
    EXPECT_TRUE(list_library_rows(*state.user.lock().take(), Db::User).value().empty());
}

TEST(LibraryStore, RealNumberOfWordsIsAColumnTypeError) {
    LibraryState state(library_db(), library_db());
    // SQLite keeps 1.5 as a real even in a column that prefers integers, so reading the row has to
    // fail instead of rounding the count.
    ASSERT_TRUE(state.user.lock().take()->exec("INSERT INTO famous_books(title, word_count) VALUES ('x', 1.5)").ok());
    auto book = get_library_book(state, "user:1");
    ASSERT_FALSE(book.ok());
    EXPECT_NE(book.error().find("Invalid column type Real"), std::string::npos) << book.error();
}

}  // namespace
}  // namespace qwl::famous_books
