// quirewell-cli doc: the plain text exactly as it is, the blocks as JSON, and
// the loader's error text with exit status 1 for an unreadable document.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "support/test_app.h"
#include "util/json.h"

namespace qwl {
namespace {

// Holds what one run of the command left behind. run_cli fills the fields by position, so their
// order must match its return statement.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the built program through the shell with a fresh data directory for each call, so that no
// run sees another's state. Arguments are wrapped in single quotes and must not contain one
// themselves.
CliRun run_cli(const std::vector<std::string>& args) {
    testing::TempDir tmp;
    std::string cmd = (testing::bin_dir() / "quirewell-cli").string() + " --data-dir " + (tmp.path() / "data").string();
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " >" + (tmp.path() / "out").string() + " 2>" + (tmp.path() / "err").string();
    int rc = std::system(cmd.c_str());
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The status is -1 if the shell did not exit normally. A file that cannot be opened reads as
    // an empty string.
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(tmp.path() / "out"), slurp(tmp.path() / "err")};
}

std::string fixture_path(const std::string& name) { return std::string(QWL_FIXTURES_DIR) + "/yjs/" + name + ".bin"; }

TEST(CliDoc, TextIsWrittenExactlyWithNoNewlineAdded) {
    // The expected text already ends in two newlines, so a newline added by the command would show
    // up as a third.
    CliRun r = run_cli({"doc", "text", fixture_path("sep-trailing-rule")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A\n\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(run_cli({"doc", "text", fixture_path("sep-list")}).out, "A\n\nonetwo\n\nB");
}

TEST(CliDoc, BlocksArePrintedAsJson) {
    CliRun r = run_cli({"doc", "blocks", fixture_path("bullet-one-two")});
    ASSERT_EQ(r.status, 0);
    auto j = JsonIn::parse(r.out);
    // Sizes are asserted, not just expected, so that a short array ends the test before it is
    // indexed. The two list items are two typesetting blocks but a single pdf block.
    ASSERT_EQ(j["typesetting"].size(), 2u);
    EXPECT_EQ(j["typesetting"][0]["type"], "paragraph");
    EXPECT_EQ(j["typesetting"][1]["runs"][0]["text"], "two");
    ASSERT_EQ(j["pdf"].size(), 1u);
    EXPECT_EQ(j["pdf"][0]["type"], "list");
    EXPECT_EQ(j["pdf"][0]["ordered"], false);
    EXPECT_EQ(j["pdf"][0]["items"].size(), 2u);
}

TEST(CliDoc, AnUnreadableDocumentPrintsTheLoaderErrorAndExitsWithOne) {
    testing::TempDir tmp;
    auto bad = tmp.path() / "abc.bin";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the command runs. They read as 97 clients, 98 structs and client 99, and then the clock is
    // missing.
    std::ofstream(bad) << "abc";
    for (const char* what : {"text", "blocks"}) {
        CliRun r = run_cli({"doc", what, bad.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Failed to decode Y.Doc state: Unexpected end of array\n");
    }
    CliRun missing = run_cli({"doc", "text", (tmp.path() / "none.bin").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
}

TEST(CliDoc, EmptyFileIsAnEmptyDocument) {
    testing::TempDir tmp;
    auto empty = tmp.path() / "empty.bin";
    // Zero bytes count as a document with nothing in it, whereas a truncated update is an error.
    std::ofstream(empty).close();
    CliRun r = run_cli({"doc", "text", empty.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(run_cli({"doc", "words", fixture_path("tracked-marks")}).out, "3\n");
}

}  // namespace
}  // namespace qwl
