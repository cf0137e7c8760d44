// A started core with one project open, for the chapter, version, note and
// backup tests: commands go through the real dispatcher, and a second plain
// connection to the same file sets up and inspects rows the commands cannot
// reach.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/app_state.h"
#include "db/backups.h"
#include "db/db_test_util.h"
#include "support/test_app.h"

namespace qwl::testing::chapters {

class ChapterProjectTest : public ::testing::Test {
protected:
    void SetUp() override { open(project_path()); }
    // A save may have started a backup; let it finish before the folder goes.
    void TearDown() override { EXPECT_TRUE(db::wait_for_backups(std::chrono::seconds(30))); }

    std::filesystem::path project_path() const { return dir_ / "Novel.qwl"; }

    void open(const std::filesystem::path& p) {
        app_.ok("open_project", fmt::format(R"({{"filepath": {}}})", JsonIn(p.string()).dump()));
    }

    // Commands with JSON argument text.
    JsonIn ok(const std::string& name, const std::string& args = "{}") { return app_.ok(name, args); }
    std::string fail(const std::string& name, const std::string& args = "{}") { return app_.fail(name, args); }

    std::int64_t add_chapter(const std::string& title) {
        return ok("add_chapter", fmt::format(R"({{"title": {}}})", JsonIn(title).dump())).get<std::int64_t>();
    }
    void save(std::int64_t id, const std::vector<std::uint8_t>& bytes) {
        ok("update_chapter_content", fmt::format(R"({{"id": {}, "content": {}}})", id, JsonIn(bytes).dump()));
    }

    // A fresh plain connection to the project file (no foreign-key checks).
    // It waits, as the program's own connection does, while a backup reads.
    sql::Database raw() {
        auto db = open_raw(project_path());
        db.set_busy_timeout(10'000);
        return db;
    }
    void exec(const std::string& sql) {
        auto db = raw();
        auto s = db.exec(sql);
        ASSERT_TRUE(s.ok()) << sql << ": " << s.error();
    }
    std::vector<std::string> column(const std::string& sql) {
        auto db = raw();
        return strings(db, sql);
    }
    std::string value(const std::string& sql) {
        auto v = column(sql);
        EXPECT_EQ(v.size(), 1u) << sql;
        return v.empty() ? std::string("<none>") : v.front();
    }
    std::string dump_project() {
        auto db = raw();
        return dump(db);
    }

    db::AppState& state() { return *app_.app().states.try_get<db::AppState>(); }

    TempDir dir_;
    TestApp app_;
};

// Content documents written by the real editor library, with their expected
// readings: tests/fixtures/yjs/NAME.bin and NAME.json.
inline std::filesystem::path yjs_fixture(const std::string& name) {
    return std::filesystem::path(QWL_FIXTURES_DIR) / "yjs" / name;
}
inline std::vector<std::uint8_t> fixture_bytes(const std::string& name) {
    std::string s = read_file(yjs_fixture(name + ".bin"));
    return std::vector<std::uint8_t>(s.begin(), s.end());
}
inline std::uint64_t fixture_words(const std::string& name) {
    return JsonIn::parse(read_file(yjs_fixture(name + ".json"))).at("words").get<std::uint64_t>();
}
// Upper-case hexadecimal, as SQLite's hex() writes it.
inline std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (auto b : bytes) out += fmt::format("{:02X}", b);
    return out;
}

// The ids of a list reply, in order.
inline std::vector<std::int64_t> ids_of(const JsonIn& list) {
    std::vector<std::int64_t> out;
    for (const auto& e : list) out.push_back(e.at("id").get<std::int64_t>());
    return out;
}

}  // namespace qwl::testing::chapters
