// The home page's commands on project files by path: covers and titles read
// from files that are not the open project, and deletion limited to project
// files of the projects folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

#include "db/db_test_util.h"
#include "images/image_test_util.h"
#include "support/test_app.h"

namespace qwl::testing {
namespace {

namespace fs = std::filesystem;

// Checks the commands that read a title or cover from a project file by path, and the one that
// deletes such a file, against real files in a temporary directory. SetUp creates the projects
// folder and names it in settings.json, which decides what deletion may touch. Tests make projects
// by opening them, which leaves them open, so those that need a closed file call close_project
// first. Refusals are checked by their exact message and by looking at the disk afterwards.
std::string path_arg(const char* key, const fs::path& p) {
    Json a = Json::object();
    a[key] = p.string();
    return a.dump();
}

// Replaces existing content. The stream closes on return, so the app can read the whole text right
// after the call.
void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

class ProjectFilesTest : public ::testing::Test {
protected:
    // The data folder has to exist before the settings are written, because ofstream creates no
    // directories.
    void SetUp() override {
        folder = dir.path() / "Manuscripts";
        fs::create_directories(folder);
        fs::create_directories(app.data_dir() / "data");
        write_settings(folder.string());
    }
    // Also called in the middle of a test: deletion follows the folder in the file at that moment,
    // so a rewrite takes effect without restarting the app.
    void write_settings(const std::string& projects_dir) {
        Json s = Json::object();
        s["uiScale"] = 1;
        s["projectsDir"] = projects_dir;
        write_text(app.data_dir() / "data" / "settings.json", s.dump(2));
    }
    // Makes a project file by opening it, then runs `fn` on it while open.
    fs::path make_project(const std::string& name) {
        // The project is still open on return, and a later call opens another one in its place.
        fs::path p = folder / name;
        app.ok("open_project", path_arg("filepath", p));
        return p;
    }
    JsonIn title(const fs::path& p) { return app.ok("get_project_book_title_by_path", path_arg("filepath", p)); }
    JsonIn cover(const fs::path& p) { return app.ok("get_project_cover_by_path", path_arg("filepath", p)); }

    // Declared before app so that it is destroyed after it: the app is gone before the directory
    // holding its project files.
    TempDir dir;
    TestApp app;
    fs::path folder;
};

TEST_F(ProjectFilesTest, TitlesComeFromTheActiveBookOrTheSeries) {
    fs::path one = make_project("one.qwl");
    // The spaces around the title are there to be trimmed; the reply must hold "The Long Road"
    // alone.
    app.ok("rename_book", fmt::format(R"({{"bookId":{},"title":"  The Long Road  "}})",
                                      app.ok("get_active_book")["id"].get<std::int64_t>()));
    JsonIn t = title(one);
    EXPECT_EQ(t.dump(), R"({"book_count":1,"title":"The Long Road"})");  // nlohmann sorts; order checked below
    EXPECT_EQ(app.call("get_project_book_title_by_path", path_arg("filepath", one)).text,
              R"({"title":"The Long Road","book_count":1})");

    // Two books: the series title when set, else the active book's title.
    app.ok("create_book", R"({"title":"Book Two"})");
    // The count includes both books, but the new one does not become active, so the title is still
    // that of the first.
    EXPECT_EQ(title(one)["book_count"], 2);
    EXPECT_EQ(title(one)["title"], "The Long Road");
    // A series title of spaces only counts as unset and falls back to the active book.
    app.ok("set_project_setting", R"({"key":"series_title","value":"   "})");
    EXPECT_EQ(title(one)["title"], "The Long Road");
    app.ok("set_project_setting", R"({"key":"series_title","value":" Saga "})");
    EXPECT_EQ(title(one)["title"], "Saga");
    EXPECT_EQ(title(one)["book_count"], 2);

    // The readers work on another file while this one stays open, and a
    // title of spaces only is no title (the page then shows the file name).
    fs::path two = make_project("two.qwl");
    EXPECT_EQ(title(one)["title"], "Saga");
    {
        // Raw SQL puts the blank title in place without going through rename_book. The inner scope
        // closes this connection before the title is read.
        auto raw = open_raw(two);
        ASSERT_TRUE(raw.exec("UPDATE books SET title = '   '").ok());
    }
    EXPECT_TRUE(title(two)["title"].is_null());
    EXPECT_EQ(title(two)["book_count"], 1);
    // Reading other files by path must leave the app's own project open.
    EXPECT_TRUE(app.ok("get_active_book").is_object());
}

TEST_F(ProjectFilesTest, FilesThatAreNotProjectsGiveNoTitleAndNoCover) {
    write_text(folder / "notes.qwl", "just text");
    fs::path legacy = folder / "legacy.qwl";
    // An old layout with no books table: the title can only come from the book_title setting, and
    // it is trimmed too.
    build_from_sql(legacy, "CREATE TABLE project_settings (key TEXT PRIMARY KEY, value TEXT);"
                           "INSERT INTO project_settings VALUES ('book_title', ' Old Title ');");
    // A missing file, a text file and a directory all give the same answer, a null title with a
    // count of 1, rather than an error.
    for (const fs::path& p : {folder / "missing.qwl", folder / "notes.qwl", folder}) {
        SCOPED_TRACE(p.string());
        EXPECT_EQ(app.call("get_project_book_title_by_path", path_arg("filepath", p)).text,
                  R"({"title":null,"book_count":1})");
        EXPECT_TRUE(cover(p).is_null());
    }
    // A relative path is refused, not read against the working folder.
    EXPECT_EQ(app.fail("get_project_book_title_by_path", path_arg("filepath", "relative.qwl")),
              "cannot read relative.qwl: the path is not absolute");
    EXPECT_EQ(app.fail("get_project_cover_by_path", path_arg("filepath", "relative.qwl")),
              "cannot read relative.qwl: the path is not absolute");
    EXPECT_EQ(title(legacy)["title"], "Old Title");
    // Reading changed nothing: no schema step ran on the old file.
    auto db = open_raw(legacy);
    EXPECT_FALSE(db.table_exists("books"));
}

TEST_F(ProjectFilesTest, CoversAreReadFromTheFilesActiveBook) {
    fs::path p = make_project("covered.qwl");
    Bytes jpeg = image_fixture("photo_plain.jpg");
    app.ok("set_book_cover", bytes_args(jpeg, "image/jpeg", "data", "mimeType"));
    // Closed first, so the cover has to come from the file on disk and not from an open project.
    app.ok("close_project");
    JsonIn c = cover(p);
    ASSERT_TRUE(c.is_object());
    // The bytes must come back exactly as uploaded, with no re-encoding.
    EXPECT_EQ(json_to_bytes(c["data"]), jpeg);
    EXPECT_EQ(c["mime_type"], "image/jpeg");
    EXPECT_TRUE(cover(make_project("bare.qwl")).is_null());
}

TEST_F(ProjectFilesTest, DeletesAProjectFileWithItsCompanions) {
    fs::path p = make_project("doomed.qwl");
    app.ok("close_project");
    write_text(p.string() + "-wal", "w");
    write_text(p.string() + "-shm", "s");
    EXPECT_TRUE(app.ok("delete_project_file", path_arg("path", p)).is_null());
    EXPECT_FALSE(fs::exists(p));
    EXPECT_FALSE(fs::exists(p.string() + "-wal"));
    EXPECT_FALSE(fs::exists(p.string() + "-shm"));
    // A missing file counts as deleted.
    EXPECT_TRUE(app.ok("delete_project_file", path_arg("path", p)).is_null());
}

TEST_F(ProjectFilesTest, DeletingTheOpenProjectClosesItFirst) {
    fs::path p = make_project("open.qwl");
    // Another spelling of the same path names the same file.
    std::string spelled = folder.string() + "/./open.qwl";
    EXPECT_TRUE(app.ok("delete_project_file", path_arg("path", fs::path(spelled))).is_null());
    EXPECT_FALSE(fs::exists(p));
    // This error shows that the app let go of the project and did not just remove the file under
    // it.
    EXPECT_EQ(app.fail("list_books"), "No project open");
}

TEST_F(ProjectFilesTest, RefusesAnythingButAProjectFileOfTheProjectsFolder) {
    // A valid target throughout; it is deleted at the very end, which shows that the earlier
    // refusals came from the settings alone.
    fs::path keep = make_project("keep.qwl");
    app.ok("close_project");
    fs::path outside_dir = dir.path() / "Elsewhere";
    fs::create_directories(outside_dir / "sub");
    write_text(outside_dir / "other.qwl", "x");
    write_text(folder / "notes.txt", "x");
    write_text(folder / "NOTES.QWL", "x");
    fs::create_directories(folder / "sub");
    // Only files directly in the projects folder qualify, so a project in a subfolder is refused.
    write_text(folder / "sub" / "nested.qwl", "x");
    fs::create_directories(folder / "dir.qwl");
    // The link lies in the folder but its target does not. It is refused as a link, and both link
    // and target stay.
    fs::create_symlink(outside_dir / "other.qwl", folder / "link.qwl");
    fs::create_directories(folder / "linked");
    struct Case {
        fs::path path;
        std::string reason;
    } cases[] = {
        {outside_dir / "other.qwl", "not in the projects folder"},
        {folder / ".." / "Elsewhere" / "other.qwl", "not in the projects folder"},
        {folder / "sub" / "nested.qwl", "not in the projects folder"},
        {folder / "notes.txt", "not a project file"},
        {folder / "NOTES.QWL", "not a project file"},
        {folder / "", "not a project file"},
        {folder / "dir.qwl", "not a regular file"},
        {folder / "link.qwl", "not a regular file"},
        {fs::path("keep.qwl"), "the path is not absolute"},
    };
    // The path with ".." begins with the projects folder as text but resolves outside it, so a
    // prefix test would not do. Appending "" leaves a trailing separator and an empty file name,
    // hence "not a project file". The extension check is case-sensitive.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // The message repeats the path as the caller spelled it, not in resolved form.
        EXPECT_EQ(app.fail("delete_project_file", path_arg("path", c.path)),
                  fmt::format("failed to delete {}: {}", c.path.string(), c.reason));
    }
    EXPECT_TRUE(fs::exists(outside_dir / "other.qwl"));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "NOTES.QWL"));
    EXPECT_TRUE(fs::exists(folder / "sub" / "nested.qwl"));
    EXPECT_TRUE(fs::is_directory(folder / "dir.qwl"));
    EXPECT_TRUE(fs::is_symlink(folder / "link.qwl"));

    // Without a usable projects folder nothing is deleted at all.
    for (const std::string& settings : {std::string("not json"), std::string("[]"), std::string(R"({"projectsDir":""})"),
                                        std::string(R"({"projectsDir":"relative/dir"})"), std::string(R"({"projectsDir":5})")}) {
        write_text(app.data_dir() / "data" / "settings.json", settings);
        EXPECT_EQ(app.fail("delete_project_file", path_arg("path", keep)),
                  fmt::format("failed to delete {}: no projects folder is set", keep.string()))
            << settings;
    }
    // A missing settings file must give the same refusal as an unusable one.
    fs::remove(app.data_dir() / "data" / "settings.json");
    EXPECT_EQ(app.fail("delete_project_file", path_arg("path", keep)),
              fmt::format("failed to delete {}: no projects folder is set", keep.string()));
    EXPECT_TRUE(fs::exists(keep));

    // A projects folder reached through a link is the same folder.
    fs::create_directory_symlink(folder, dir.path() / "ViaLink");
    // The settings now name the link while keep is spelled through the real folder, so the two
    // match only once both are resolved.
    write_settings((dir.path() / "ViaLink").string());
    EXPECT_TRUE(app.ok("delete_project_file", path_arg("path", keep)).is_null());
    EXPECT_FALSE(fs::exists(keep));
}

TEST_F(ProjectFilesTest, ReportsTheSystemsReasonWhenTheFileCannotGo) {
    // Root bypasses the permission bits, so the deletion would succeed and the test would fail.
    if (::geteuid() == 0) GTEST_SKIP() << "root may delete in a read-only folder";
    fs::path p = make_project("stuck.qwl");
    // Removing a file needs write permission on its folder, not on the file, so mode 0555 on the
    // folder is enough to block it.
    app.ok("close_project");
    ::chmod(folder.c_str(), 0555);
    // The message is kept and checked only after the mode is restored, so the folder is writable
    // again for clean-up whatever the checks find.
    std::string e = app.fail("delete_project_file", path_arg("path", p));
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(e, fmt::format("failed to delete {}: Permission denied", p.string()));
    EXPECT_TRUE(fs::exists(p));
}

}  // namespace
}  // namespace qwl::testing
