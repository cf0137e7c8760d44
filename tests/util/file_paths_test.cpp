// The path checks on their own: which paths a command refuses and why, how a
// path is shown in a message, the folder comparison, and what counts as an
// SQLite database file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "util/file_paths.h"

namespace qwl::files {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(FilePaths, CheckFilePathRefusesNulRelativeAndUriPaths) {
    // The path is a std::string and its literals carry the `s` suffix where they contain a NUL. As
    // plain C strings they would end at that byte and the case would test a different path.
    struct Case {
        std::string path;
        const char* reason;  // nullptr: accepted
    };
    const Case cases[] = {
        {"/p/notes.qwl", nullptr},
        {"/", nullptr},
        {"/p/notes.txt\0.qwl"s, kPathHasNul},
        {"file:/p/notes.qwl", kPathIsUri},
        {"file:notes.qwl?mode=memory", kPathIsUri},
        // A NUL byte is named before the URI form.
        {"file:/p\0x"s, kPathHasNul},
        {"notes.qwl", kPathNotAbsolute},
        {"./notes.qwl", kPathNotAbsolute},
        {"", kPathNotAbsolute},
    };
    for (const Case& c : cases) {
        // Names the failing case with the NUL made visible, which would otherwise be lost or cut
        // the text short.
        SCOPED_TRACE(printable_path(c.path));
        Status s = check_file_path(c.path);
        if (!c.reason) EXPECT_TRUE(s.ok()) << s.error();
        else {
            ASSERT_FALSE(s.ok());
            EXPECT_EQ(s.error(), c.reason);
        }
    }
}

TEST(FilePaths, PrintablePathShowsNulBytes) {
    EXPECT_EQ(printable_path("/p/a.txt"), "/p/a.txt");
    EXPECT_EQ(printable_path("/p/a.txt\0.qwl"s), "/p/a.txt\\0.qwl");
    // Each NUL becomes the two characters backslash and 0, so two bytes turn into four.
    EXPECT_EQ(printable_path("\0\0"s), "\\0\\0");
}

TEST(FilePaths, StrictlyBelowComparesWholeNames) {
    EXPECT_TRUE(strictly_below("/a/b/c", "/a/b"));
    EXPECT_TRUE(strictly_below("/a/b/c/d", "/a"));
    EXPECT_FALSE(strictly_below("/a/b", "/a/b"));
    // "/a/bc" starts with the text "/a/b" but lies beside that folder; a plain prefix comparison
    // would get this wrong.
    EXPECT_FALSE(strictly_below("/a/bc", "/a/b"));
    EXPECT_FALSE(strictly_below("/a", "/a/b"));
}

class FilePathsOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // The name holds only the process id, so the tests of one process use the same folder one
        // after the other. TearDown has to empty it between them.
        dir_ = fs::temp_directory_path() / ("qwl-file-paths-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
    fs::path dir_;
};

TEST_F(FilePathsOnDisk, ResolvedOrNormalFollowsLinksAndNormalises) {
    fs::create_directories(dir_ / "real");
    fs::create_directory_symlink(dir_ / "real", dir_ / "link");
    // The temporary folder may itself be reached through a link, so the expected paths start from
    // the canonical form.
    const fs::path real = fs::canonical(dir_ / "real");
    // new.txt does not exist, and neither does `x` below: links in the existing part are followed
    // and the missing rest is only normalised.
    EXPECT_EQ(resolved_or_normal(dir_ / "link" / "new.txt"), real / "new.txt");
    EXPECT_EQ(resolved_or_normal(dir_ / "real" / "x" / ".." / "y"), real / "y");
}

TEST_F(FilePathsOnDisk, IsSqliteDatabaseReadsTheHeaderOfRegularFilesOnly) {
    // The SQLite header is 16 bytes long, its closing NUL included. "short" ends after 11 of them,
    // and "text" differs at the digit.
    write(dir_ / "db", std::string("SQLite format 3\0"s) + std::string(100, 'x'));
    write(dir_ / "short", "SQLite form");
    write(dir_ / "text", "SQLite format 4 and more text");
    fs::create_directories(dir_ / "folder");
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    EXPECT_TRUE(is_sqlite_database((dir_ / "db").string()));
    EXPECT_FALSE(is_sqlite_database((dir_ / "short").string()));
    EXPECT_FALSE(is_sqlite_database((dir_ / "text").string()));
    EXPECT_FALSE(is_sqlite_database((dir_ / "folder").string()));
    EXPECT_FALSE(is_sqlite_database((dir_ / "pipe").string()));  // and does not wait for a writer
    EXPECT_FALSE(is_sqlite_database((dir_ / "missing").string()));
}

}  // namespace
}  // namespace qwl::files
