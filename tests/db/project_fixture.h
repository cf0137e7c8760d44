// A started core with a project file open, for tests that go through the real
// commands and then look into the file on the same connection.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "db/app_state.h"
#include "db/db_test_util.h"
#include "db/project.h"
#include "support/test_app.h"

namespace qwl::testing {

// Starts a fresh core for each test and opens Project.qwl in a temporary directory through the
// real open_project command. Tests change data with commands sent through app(), then look at the
// result with the SQL helpers, which all go through with_db and so see the same connection as the
// commands.
class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<TestApp>();
        file_ = (dir_ / "Project.qwl").string();
        app_->ok("open_project", open_args(file_));
    }

    static std::string open_args(const std::string& path) {
        Json a = Json::object();
        a["filepath"] = path;
        return a.dump();
    }

    TestApp& app() { return *app_; }
    db::AppState& state() { return *app_->app().states.try_get<db::AppState>(); }

    // Runs `fn(sql::Database&)` on the open project's own connection.
    template <class Fn>
    void with_db(Fn&& fn) {
        auto r = db::with_project(state(), [&](sql::Database& d) -> Result<int> {
            fn(d);
            return 0;
        });
        ASSERT_TRUE(r.ok()) << r.error();
    }
    void exec(const std::string& sql) {
        with_db([&](sql::Database& d) {
            auto s = d.exec(sql);
            ASSERT_TRUE(s.ok()) << sql << ": " << s.error();
        });
    }
    std::int64_t count(const std::string& sql) {
        // Stays -1 if with_db fails before the query runs. COUNT(*) cannot return that, so a
        // failed lookup is not mistaken for an empty table.
        std::int64_t n = -1;
        with_db([&](sql::Database& d) { n = testing::count(d, sql); });
        return n;
    }
    std::vector<std::string> strings(const std::string& sql) {
        std::vector<std::string> out;
        with_db([&](sql::Database& d) { out = testing::strings(d, sql); });
        return out;
    }
    std::string dump() {
        std::string out;
        with_db([&](sql::Database& d) { out = testing::dump(d); });
        return out;
    }
    std::optional<std::string> setting(const std::string& key) {
        auto v = strings(fmt::format("SELECT value FROM project_settings WHERE key = '{}'", key));
        if (v.empty()) return std::nullopt;
        return v.front();
    }

    // Declared before app_ because members are destroyed in reverse order: the core goes first,
    // and the directory is removed after it.
    TempDir dir_;
    std::unique_ptr<TestApp> app_;
    std::string file_;
};

}  // namespace qwl::testing
