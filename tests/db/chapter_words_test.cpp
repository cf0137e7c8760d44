// Word counts of stored chapters, from documents written by the real editor
// library (tests/fixtures/yjs: each .bin with its expected reading in .json),
// and the command script's inline documents checked against those fixtures.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "db/chapter_test_util.h"
#include "util/log.h"

namespace qwl::testing::chapters {
namespace {

// Stores documents in chapters and checks the word counts that the program reports for them.
// Fixture bytes go in through save, and the counts come back for one row, for the whole book or
// inside the versions list, to be compared with the number in the fixture's JSON. Damaged content
// is written by plain SQL, because the save command refuses it. The last test stands apart: it
// opens no project and compares the command script's inline documents with the same kind of
// fixture files.
class Words : public ChapterProjectTest {
protected:
    JsonIn count(std::int64_t id) { return ok("get_chapter_word_count", fmt::format(R"({{"id": {}}})", id)); }
};

TEST_F(Words, EachChapterCountsAsItsFixtureSays) {
    const std::vector<std::string> names = {"emoji", "history", "history-nogc", "tracked-marks", "sep-list",
                                            "note-marker", "other-root", "empty-paragraph"};
    JsonIn expected = JsonIn::array();
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        std::int64_t id = add_chapter(n);
        save(id, fixture_bytes(n));
        EXPECT_EQ(count(id), fixture_words(n));
        // The book-wide reply is a list of [id, words] pairs. Chapters are added in the order of
        // the names, so the pairs are expected in that order too.
        expected.push_back(JsonIn::array({id, fixture_words(n)}));
    }
    EXPECT_EQ(ok("get_all_chapter_word_counts"), expected);
}

TEST_F(Words, EmptyDocumentsCountNothingAndAnEmptyBookGivesAnEmptyList) {
    EXPECT_EQ(ok("get_all_chapter_word_counts"), JsonIn::array());
    std::int64_t id = add_chapter("empty");
    // This chapter has had no save, so its content is whatever add_chapter stores. It must count
    // as 0 and still appear in the book's list as a pair, such as [[1, 0]], instead of being left
    // out.
    EXPECT_EQ(count(id), 0);
    EXPECT_EQ(ok("get_all_chapter_word_counts"), JsonIn::parse(fmt::format("[[{}, 0]]", id)));
}

TEST_F(Words, AnyRowCountsButOnlyTheManuscriptIsListed) {
    std::int64_t live = add_chapter("live");
    save(live, fixture_bytes("emoji"));
    std::int64_t version =
        ok("create_chapter_version", fmt::format(R"({{"chapterId": {}}})", live))["version_id"].get<std::int64_t>();
    // A version's id is accepted by the save command like a chapter's, and the live text stays as
    // it was. The two rows of the family now hold different documents.
    save(version, fixture_bytes("sep-list"));
    std::int64_t trashed = add_chapter("trashed");
    save(trashed, fixture_bytes("history"));
    ok("delete_chapter", fmt::format(R"({{"id": {}}})", trashed));

    EXPECT_EQ(count(version), fixture_words("sep-list"));
    EXPECT_EQ(count(trashed), fixture_words("history"));
    EXPECT_EQ(fail("get_chapter_word_count", R"({"id": 4242})"), "Chapter not found");
    EXPECT_EQ(ok("get_all_chapter_word_counts"),
              JsonIn::parse(fmt::format("[[{}, {}]]", live, fixture_words("emoji"))));
    JsonIn versions = ok("list_chapter_versions", fmt::format(R"({{"chapterId": {}}})", live));
    EXPECT_EQ(versions[0]["word_count"], fixture_words("emoji"));
    EXPECT_EQ(versions[1]["word_count"], fixture_words("sep-list"));
}

TEST_F(Words, AnUnreadableChapterFailsAloneAndCountsZeroInTheBook) {
    std::int64_t a = add_chapter("a");
    std::int64_t bad = add_chapter("bad");
    std::int64_t b = add_chapter("b");
    save(a, fixture_bytes("emoji"));
    // Damaged outside the program: a save of such bytes is refused.
    EXPECT_EQ(fail("update_chapter_content", fmt::format(R"({{"id": {}, "content": [97, 98, 99]}})", bad))
                  .rfind("Failed to decode Y.Doc state: ", 0),
              0u);
    // x'616263' is the same three bytes, 97, 98, 99, that the save above refused. The damaged
    // chapter sits between two good ones, so the book's count has to carry on after the failure:
    // [a, words], [bad, 0], [b, words].
    exec(fmt::format("UPDATE chapters SET content = x'616263' WHERE id = {}", bad));
    save(b, fixture_bytes("sep-list"));

    std::string e = fail("get_chapter_word_count", fmt::format(R"({{"id": {}}})", bad));
    EXPECT_EQ(e.rfind("Failed to decode Y.Doc state: ", 0), 0u) << e;
    // The prefix alone is not enough: the decoder's own reason must follow it.
    EXPECT_GT(e.size(), std::string("Failed to decode Y.Doc state: ").size());

    EXPECT_EQ(ok("get_all_chapter_word_counts"),
              JsonIn::parse(fmt::format("[[{}, {}], [{}, 0], [{}, {}]]", a, fixture_words("emoji"), bad, b,
                                        fixture_words("sep-list"))));
    // The failure is logged, naming the chapter.
    std::string logged;
    // Every file in the log folder is read, so the test does not depend on how log files are
    // named.
    for (const auto& f : std::filesystem::directory_iterator(app_.data_dir() / "data" / "logs"))
        logged += read_file(f.path());
    EXPECT_NE(logged.find(fmt::format("word count of chapter {} failed, counted as 0: Failed to decode Y.Doc state: ", bad)),
              std::string::npos)
        << logged;

    // In the versions list the damaged text counts 0 and the others list as usual.
    std::int64_t v = ok("create_chapter_version", fmt::format(R"({{"chapterId": {}}})", a))["version_id"].get<std::int64_t>();
    // Damaged only after the version was made, since creation copies the live text and the live
    // row must stay readable.
    exec(fmt::format("UPDATE chapters SET content = x'616263' WHERE id = {}", v));
    JsonIn listed = ok("list_chapter_versions", fmt::format(R"({{"chapterId": {}}})", a));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], a);
    EXPECT_EQ(listed[0]["word_count"], fixture_words("emoji"));
    EXPECT_EQ(listed[1]["id"], v);
    EXPECT_EQ(listed[1]["word_count"], 0);
}

// The command script carries its documents inline; they must be the
// fixtures its comments name, with the fixtures' word counts.
TEST(ChapterScript, InlineDocumentsAreTheNamedFixtures) {
    std::ifstream in(std::filesystem::path(QWL_SOURCE_DIR) / "tests" / "commands" / "chapters.jsonl");
    ASSERT_TRUE(in) << "tests/commands/chapters.jsonl";
    // The pending strings carry a path from a marker comment to the next command line, where it is
    // used once and cleared.
    std::string line, pending_content, pending_words;
    int checked = 0;
    while (std::getline(in, line)) {
        // The marker is 12 characters long, so substr(12) leaves just the path; the words marker
        // below has 10. Both tests must come before the line that skips comments, or the markers
        // would be skipped as well.
        if (line.rfind("// content: ", 0) == 0) {
            pending_content = line.substr(12);
            continue;
        }
        if (line.rfind("// words: ", 0) == 0) {
            pending_words = line.substr(10);
            continue;
        }
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        JsonIn step = JsonIn::parse(line);
        if (!pending_content.empty()) {
            std::string bytes = read_file(std::filesystem::path(QWL_SOURCE_DIR) / pending_content);
            EXPECT_EQ(step.at("args").at("content"), JsonIn(std::vector<std::uint8_t>(bytes.begin(), bytes.end())))
                << pending_content;
            pending_content.clear();
            ++checked;
        }
        // A step may have both markers, and each is then checked and counted. The words marker is
        // compared with the reply the step expects, not with its arguments.
        if (!pending_words.empty()) {
            auto meta = JsonIn::parse(read_file(std::filesystem::path(QWL_SOURCE_DIR) / pending_words));
            EXPECT_EQ(step.at("expect").at("ok"), meta.at("words")) << pending_words;
            pending_words.clear();
            ++checked;
        }
    }
    // Without this count, a script whose markers were lost or misspelt would pass with nothing
    // compared. Adding or removing a marker means changing the number.
    EXPECT_EQ(checked, 4);
}

}  // namespace
}  // namespace qwl::testing::chapters
