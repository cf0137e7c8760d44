// The dispatcher's contract: exact names, strict argument decoding with the
// texts pages receive, and the command table's shape.
#include <fstream>
#include <map>
#include <random>
#include <regex>

#include <gtest/gtest.h>

#include "lib/args.h"
#include "lib/dispatch.h"
#include "util/json_parse.h"
#include "support/test_app.h"

namespace qwl {
namespace {

// The application's rows of the command table (the shell's module commands,
// "plugin:…", are served by the shell and tested there).
JsonIn load_table() {
    std::ifstream f(std::string(QWL_SOURCE_DIR) + "/src/lib/command_table.json");
    JsonIn rows = JsonIn::array();
    // Called with position 0, rfind can match only at the very start, so this is a prefix test:
    // "plugin:fs|read" yields 0 and is dropped, while "get_chapter" yields npos and is kept. The
    // loop keeps the parsed array alive until it ends, and the name is read before the row is
    // moved out, so moving from it is sound.
    for (auto& c : JsonIn::parse(f))
        if (c["name"].get<std::string>().rfind("plugin:", 0) != 0) rows.push_back(std::move(c));
    return rows;
}

// Any command added, removed or given other injected states has to be reflected in these numbers.
// The seven state counts add up to 237, yet only 238 - 6 = 232 rows inject anything, so some rows
// name more than one state.
TEST(CommandTable, CountsAndInjectedStates) {
    JsonIn table = load_table();
    std::map<std::string, int> injected;
    for (const auto& c : table) {
        for (const auto& i : c["inject"]) injected[i.get<std::string>()]++;
    }
    EXPECT_EQ(table.size(), 238u);
    // Indexing the map creates a missing key with 0, so a state renamed in the table shows up here
    // as a wrong count rather than as an exception.
    EXPECT_EQ(injected["AppState"], 197);
    EXPECT_EQ(injected["PaletteState"], 23);
    EXPECT_EQ(injected["LibraryState"], 5);
    EXPECT_EQ(injected["FormatState"], 3);
    EXPECT_EQ(injected["SpellState"], 5);
    EXPECT_EQ(injected["SynonymState"], 1);
    // ensure_app_data_dir; delete_project_file, which reads the projects
    // folder from the settings file in the data folder; export_pdf, which
    // must know every open project so as never to write over one.
    EXPECT_EQ(injected["App"], 3);
    int without = 0;
    // The bool from empty() adds 1 for each row whose inject list is empty.
    for (const auto& c : table) without += c["inject"].empty();
    EXPECT_EQ(without, 6);

    // The dispatcher knows exactly these names, in table order.
    const auto& names = command_names();
    // Must be fatal: the loop below indexes the table by positions taken from names, so the sizes
    // have to agree first.
    ASSERT_EQ(names.size(), table.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], table[i]["name"].get<std::string>());
}

// One application is built before the first test of the suite and shared by them all. Whatever a
// command changes in it is still there for the next case or test, so tests added here must not
// count on a fresh state.
class DispatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app_ = new testing::TestApp(); }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    static testing::TestApp* app_;
};
// A static member that is not inline needs this definition outside the class; without it the suite
// does not link.
testing::TestApp* DispatchTest::app_ = nullptr;

// One call and its expected outcome. The arguments are JSON text passed on as written, so number
// forms such as 5 and 5.0 stay distinct, and a refusal is compared whole, not by prefix.
struct DecodeCase {
    const char* command;
    const char* args;
    const char* refusal;  // nullptr: the arguments are accepted
};

TEST_F(DispatchTest, ArgumentDecodingTable) {
    // The rows also fix the order of decoding, since the first argument that fails is the one
    // named: add_comment given {} reports chapterId, and given a chapterId it reports noteText.
    // The integer rows sit on the limits: 9223372036854775808 is one more than an i64 holds,
    // -9223372036854775808 is the lowest it holds, and 18446744073709551615 is the highest u64.
    const DecodeCase cases[] = {
        // int64 is strict: no fractions, strings or booleans
        {"get_chapter", R"({"id":5})", nullptr},
        {"get_chapter", R"({"id":-9223372036854775808})", nullptr},
        {"get_chapter", R"({"id":5.0})", "invalid args `id` for command `get_chapter`: invalid type: floating point `5.0`, expected i64"},
        {"get_chapter", R"({"id":"5"})", "invalid args `id` for command `get_chapter`: invalid type: string \"5\", expected i64"},
        {"get_chapter", R"({"id":true})", "invalid args `id` for command `get_chapter`: invalid type: boolean `true`, expected i64"},
        {"get_chapter", R"({"id":null})", "invalid args `id` for command `get_chapter`: invalid type: null, expected i64"},
        {"get_chapter", R"({"id":9223372036854775808})", "invalid args `id` for command `get_chapter`: invalid value: integer `9223372036854775808`, expected i64"},
        // a number beyond double range makes the body unreadable as JSON
        {"get_chapter", R"({"id":1e400})", "invalid args `id` for command `get_chapter`: command get_chapter expected a value for key id but the IPC call used a bytes payload"},
        // a missing key names that key; unknown keys are ignored; keys match exactly
        {"get_chapter", R"({})", "invalid args `id` for command `get_chapter`: command get_chapter missing required key id"},
        {"get_chapter", R"({"Id":5})", "invalid args `id` for command `get_chapter`: command get_chapter missing required key id"},
        {"get_chapter", R"({"id":5,"extra":[1,2]})", nullptr},
        {"get_chapter", R"([5])", "invalid args `id` for command `get_chapter`: command get_chapter missing required key id"},
        {"add_comment", R"({"chapterId":5})", "invalid args `noteText` for command `add_comment`: command add_comment missing required key noteText"},
        {"add_comment", R"({})", "invalid args `chapterId` for command `add_comment`: command add_comment missing required key chapterId"},
        // uint64 refuses negatives
        {"debug_stripped_text", R"({"chapterId":1,"start":0,"length":18446744073709551615})", nullptr},
        {"debug_stripped_text", R"({"chapterId":1,"start":-1,"length":0})", "invalid args `start` for command `debug_stripped_text`: invalid value: integer `-1`, expected u64"},
        // bytes: integers 0..255 only
        {"update_chapter_content", R"({"id":1,"content":[0,0]})", nullptr},
        {"update_chapter_content", R"({"id":1,"content":[]})", nullptr},
        {"update_chapter_content", R"({"id":1,"content":[256]})", "invalid args `content` for command `update_chapter_content`: invalid value: integer `256`, expected u8"},
        {"update_chapter_content", R"({"id":1,"content":[1.0]})", "invalid args `content` for command `update_chapter_content`: invalid type: floating point `1.0`, expected u8"},
        {"update_chapter_content", R"({"id":1,"content":[-1]})", "invalid args `content` for command `update_chapter_content`: invalid value: integer `-1`, expected u8"},
        {"update_chapter_content", R"({"id":1,"content":"AAEC"})", "invalid args `content` for command `update_chapter_content`: invalid type: string \"AAEC\", expected a sequence"},
        // double accepts integers
        {"find_similar_phrases", R"({"minSimilarity":6})", nullptr},
        {"add_format_profile", R"({"name":"a","targetType":"print","trimWidthIn":6,"trimHeightIn":9.5})", nullptr},
        {"add_format_profile", R"({"name":"a","targetType":"print","trimWidthIn":"6","trimHeightIn":9})", "invalid args `trimWidthIn` for command `add_format_profile`: invalid type: string \"6\", expected f64"},
        // bool: true or false only
        {"set_entity_visible", R"({"id":1,"visible":false})", nullptr},
        {"set_entity_visible", R"({"id":1,"visible":1})", "invalid args `visible` for command `set_entity_visible`: invalid type: integer `1`, expected a boolean"},
        // optional forms: absent and null give no value, anything else must fit
        {"log_writing_activity", R"({"chapterWords":1,"manuscriptWords":2,"wordsDelta":3})", nullptr},
        {"log_writing_activity", R"({"chapterId":null,"chapterWords":1,"manuscriptWords":2,"wordsDelta":3})", nullptr},
        {"log_writing_activity", R"({"chapterId":"3","chapterWords":1,"manuscriptWords":2,"wordsDelta":3})", "invalid args `chapterId` for command `log_writing_activity`: invalid type: string \"3\", expected i64"},
        // lists
        {"reorder_chapters", R"({"ids":[3,1,2]})", nullptr},
        {"reorder_chapters", R"({"ids":[3,"1"]})", "invalid args `ids` for command `reorder_chapters`: invalid type: string \"1\", expected i64"},
        {"check_spelling", R"({"words":["a",1]})", "invalid args `words` for command `check_spelling`: invalid type: integer `1`, expected a string"},
        // the time-section order takes 4-element arrays of fixed element kinds
        {"save_time_section_order", R"({"entries":[[1,0,"Morning",2]]})", nullptr},
        {"save_time_section_order", R"({"entries":[[1,0,"Morning"]]})", "invalid args `entries` for command `save_time_section_order`: invalid length 3, expected a tuple of size 4"},
        {"save_time_section_order", R"({"entries":[[1,"0","Morning",2]]})", "invalid args `entries` for command `save_time_section_order`: invalid type: string \"0\", expected i64"},
        {"save_time_section_order", R"({"entries":[{"a":1}]})", "invalid args `entries` for command `save_time_section_order`: invalid type: map, expected a tuple of size 4"},
        // JSON value: anything
        {"paste_format_profile_settings", R"({"targetId":1,"settings":[1,{"x":null}]})", nullptr},
        // a record is an object or the array of its fields
        {"export_epub", R"({"request":[]})", "invalid args `request` for command `export_epub`: invalid length 0, expected struct EpubExportRequest with 9 elements"},
        {"export_epub", R"({"request":5})", "invalid args `request` for command `export_epub`: invalid type: integer `5`, expected struct EpubExportRequest"},
    };
    for (const auto& c : cases) {
        Reply r = app_->call(c.command, c.args);
        // Adds the command and its arguments to the failure messages below, as the rows share the
        // same assertions and could not otherwise be told apart.
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        if (c.refusal) {
            // A row that is wrongly accepted ends the whole test here, so the rows after it are
            // not tried; a merely different text is reported and the loop goes on.
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.text, c.refusal);
        } else {
            // Accepted arguments reach the body, which may still fail for its own
            // reasons (no project open, for one).
            EXPECT_TRUE(r.ok() || r.text.rfind("invalid args", 0) != 0) << r.text;
        }
    }
}

TEST_F(DispatchTest, NamesMatchExactly) {
    // Near misses of real names: a trailing space, a capital, a trailing underscore and a bare
    // prefix. The name is echoed unchanged, so the empty one gives "Command  not found" with two
    // spaces. The plugin name is refused too, because the dispatcher does not serve the rows that
    // load_table filters out.
    for (const char* name : {"get_chapters ", "Get_chapters", "get_chapter_", "", "plugin:fs|read", "get"}) {
        EXPECT_EQ(app_->fail(name), "Command " + std::string(name) + " not found");
    }
}

TEST_F(DispatchTest, CommandsWithoutArgumentsIgnoreTheirArgumentValue) {
    // The first call sets the value that the others must repeat. An unrelated object, an array and
    // an empty body all succeed because no argument is ever looked up; the empty body is not even
    // JSON, which matters only to commands that read a key.
    std::string path = app_->ok("ensure_app_data_dir").get<std::string>();
    EXPECT_EQ(path, (app_->data_dir() / "data").string());
    EXPECT_EQ(app_->ok("ensure_app_data_dir", R"({"unrelated":1})"), path);
    EXPECT_EQ(app_->ok("ensure_app_data_dir", "[]"), path);
    EXPECT_EQ(app_->ok("ensure_app_data_dir", ""), path);
}

TEST_F(DispatchTest, BodiesThatAreNotJsonCountAsRawBytes) {
    // An unreadable body is not refused as such. The failure surfaces when the first argument is
    // decoded, which is why the text names id here and title for add_chapter below.
    EXPECT_EQ(app_->fail("get_chapter", "{not json"),
              "invalid args `id` for command `get_chapter`: command get_chapter expected a value for key id but "
              "the IPC call used a bytes payload");
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8. The JSON around them is well formed,
    // so the encoding alone makes this body unreadable.
    std::string invalid_utf8 = "{\"title\":\"\xff\xfe\"}";
    EXPECT_EQ(app_->fail("add_chapter", invalid_utf8),
              "invalid args `title` for command `add_chapter`: command add_chapter expected a value for key title but "
              "the IPC call used a bytes payload");
}

TEST(EnsureAppDataDir, FileInTheWayFailsWithTheSystemText) {
    testing::TempDir dir;
    // Puts a regular file where the command needs a folder. The temporary stream is destroyed at
    // the end of the statement, so the file is closed before the command runs.
    std::ofstream(dir / "data") << "x";
    App app;
    app.paths.data_dir = dir / "data";
    CallContext ctx;
    Reply r = dispatch_body("ensure_app_data_dir", "{}", app, ctx);
    ASSERT_FALSE(r.ok());
    // Only checked for being non-empty, because the wording comes from the system and differs
    // between platforms.
    EXPECT_FALSE(r.text.empty());
    // With no data folder set at all, the command answers with its own fixed text instead of a
    // system error.
    app.paths.data_dir.reset();
    EXPECT_EQ(dispatch_body("ensure_app_data_dir", "{}", app, ctx).text, "unknown path");
}

// Random JSON fed to every argument reader: each answer is an acceptance or one
// of the defined refusal texts, never a crash.
JsonIn random_json(std::mt19937_64& rng, int depth) {
    // Kinds 7 and 8 are the array and the object, the only ones that recurse. Values at depths 0
    // to 3 may nest, and from depth 4 on only the scalar kinds 0 to 6 can be drawn, which is what
    // ends the recursion.
    std::uniform_int_distribution<int> kind(0, depth > 3 ? 6 : 8);
    switch (kind(rng)) {
        case 0: return nullptr;
        case 1: return static_cast<bool>(rng() & 1);
        case 2: return static_cast<std::int64_t>(rng());
        // Covers the whole u64 range, so about half of these values are too large for an i64.
        case 3: return static_cast<std::uint64_t>(rng());
        case 4: return std::uniform_real_distribution<double>(-1e20, 1e20)(rng);
        // Gives -20 to 279, which straddles both ends of the byte range 0 to 255, so the byte
        // reader meets values just inside and just outside it.
        case 5: return static_cast<std::int64_t>(rng() % 300) - 20;
        case 6: {
            std::string s;
            for (int i = 0, n = static_cast<int>(rng() % 6); i < n; ++i) s.push_back(static_cast<char>('a' + rng() % 26));
            return s;
        }
        case 7: {
            JsonIn a = JsonIn::array();
            for (int i = 0, n = static_cast<int>(rng() % 6); i < n; ++i) a.push_back(random_json(rng, depth + 1));
            return a;
        }
        default: {
            JsonIn o = JsonIn::object();
            // Up to three entries share the keys k0 to k2, so a repeated key overwrites the
            // earlier value and the object can end up smaller than n.
            for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i) o["k" + std::to_string(rng() % 3)] = random_json(rng, depth + 1);
            return o;
        }
    }
}

// Decodes one value as T through read_arg. An empty result means the value was accepted; otherwise
// the text has to match the pattern from end to end. Which values are accepted is not checked
// here; the decoding table above does that for chosen cases.
template <class T>
void check_reader(const JsonIn& value, const std::regex& allowed) {
    App app;
    CallContext ctx;
    // The double braces build an object with the single key "arg", so the reader finds its key and
    // only the value's type and range are put to the test.
    JsonIn args = {{"arg", value}};
    Call call{"cmd", CallArgs{&args, false}, app, ctx};
    T out{};
    auto e = read_arg(call, "arg", out);
    if (e) {
        EXPECT_TRUE(std::regex_match(*e, allowed)) << *e;
    }
}

TEST(DecoderProperty, RandomValuesGiveOnlyDefinedTexts) {
    std::mt19937_64 rng(20261216);
    // The prefix repeats the "arg" and "cmd" that check_reader passes, so the two must change
    // together. "invalid length" is tied to three known endings, and a record's element count is a
    // single digit; a new refusal text or a longer record needs a new alternative here.
    const std::regex allowed(
        "invalid args `arg` for command `cmd`: (invalid type: .*, expected .*|invalid value: .*, expected "
        ".*|invalid length [0-9]+, expected (a tuple of size 4|struct Epub[A-Za-z]+ with [0-9] elements|fewer elements in "
        "array)|missing field `[a-z_]+`)");
    for (int i = 0; i < 3000; ++i) {
        // The same value goes through every reader, so one drawn value is tried against scalars,
        // bytes, lists, the optional form, the time-section entries and the export record. A type
        // that gains a reader needs its own line here to be covered.
        JsonIn v = random_json(rng, 0);
        check_reader<std::int64_t>(v, allowed);
        check_reader<std::uint64_t>(v, allowed);
        check_reader<double>(v, allowed);
        check_reader<bool>(v, allowed);
        check_reader<std::string>(v, allowed);
        check_reader<Bytes>(v, allowed);
        check_reader<std::vector<std::int64_t>>(v, allowed);
        check_reader<std::vector<std::string>>(v, allowed);
        check_reader<std::vector<TimeSectionEntry>>(v, allowed);
        check_reader<std::optional<std::int64_t>>(v, allowed);
        check_reader<EpubRequestArg>(v, allowed);
    }
}

TEST(DecoderProperty, RandomBodiesNeverCrashTheDispatcher) {
    testing::TestApp app;
    std::mt19937_64 rng(7);
    const char* names[] = {"get_chapter", "add_comment", "update_chapter_content", "save_time_section_order",
                           "log_writing_activity", "ensure_app_data_dir"};
    for (int i = 0; i < 2000; ++i) {
        std::string body;
        for (int k = 0, n = static_cast<int>(rng() % 40); k < n; ++k) body.push_back(static_cast<char>(rng() % 256));
        // Odd rounds replace the random bytes with well-formed JSON, so half the bodies test the
        // parser and half the decoding. Objects from random_json hold only the keys k0 to k2, so
        // get_chapter, for one, finds its id missing.
        if (i % 2) body = random_json(rng, 0).dump();
        Reply r = app.call(names[rng() % 6], body);
        if (!r.ok()) {
            // This application never opens a project, so a body whose arguments happen to fit may
            // still be refused with exactly that one text.
            EXPECT_TRUE(r.text.rfind("invalid args `", 0) == 0 || r.text == "No project open")
                << r.text;
        }
    }
}

}  // namespace
}  // namespace qwl

namespace qwl {
namespace {

// Byte payloads arrive either as JSON arrays or packed beside the JSON text;
// the command sees the same bytes either way.
TEST(PackedBodies, ReachCommandsAsTheSameBytes) {
    testing::TestApp t;
    std::string file = (t.data_dir() / "packed.qwl").string();
    // The project has to be open before a chapter can be added, and the chapter's id is needed to
    // build both packed bodies below.
    t.ok("open_project", JsonIn({{"filepath", file}}).dump());
    auto id = t.ok("add_chapter", R"({"title":"One"})").get<std::int64_t>();
    // A real content document (content is refused unless it loads).
    std::ifstream doc(std::string(QWL_FIXTURES_DIR) + "/yjs/emoji.bin", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(doc)), std::istreambuf_iterator<char>());
    // Stops the test if the fixture was not found, since a stream that failed to open would give
    // an empty string.
    ASSERT_GT(bytes.size(), 50u);
    // The placeholder's pair is an offset and a length within the bytes that follow the JSON, so
    // [0, size] covers the whole document.
    std::string json = R"({"id":)" + std::to_string(id) + R"(,"content":{"$bytes":[0,)" + std::to_string(bytes.size()) + "]}}";
    std::string body(kPackedArgsMagic);
    // The JSON's length follows the magic as four bytes, lowest first: 300 is 0x12C and goes out
    // as 2C 01 00 00. The receiver needs it to tell where the JSON ends and the raw bytes begin.
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((json.size() >> (8 * i)) & 0xFF));
    body += json + bytes;
    ASSERT_TRUE(t.call("update_chapter_content", body).ok());
    JsonIn stored = t.ok("get_chapter", R"({"id":)" + std::to_string(id) + "}")["content"];
    ASSERT_EQ(stored.size(), bytes.size());
    // The cast matters where char is signed: the byte 0xF0 would otherwise read as -16 and not
    // equal the 240 in the reply.
    for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(stored[i].get<int>(), static_cast<std::uint8_t>(bytes[i]));
    // A placeholder where a list of ids is expected reads as those numbers.
    std::string ids_json = R"({"ids":{"$bytes":[0,1]}})";
    std::string ids_body(kPackedArgsMagic);
    for (int i = 0; i < 4; ++i) ids_body.push_back(static_cast<char>((ids_json.size() >> (8 * i)) & 0xFF));
    // Each packed byte stands for one id, so this works only while the id is at most 255, as it is
    // for the first chapter of a new project.
    ids_body += ids_json + std::string(1, static_cast<char>(id));
    EXPECT_TRUE(t.call("reorder_chapters", ids_body).ok());
}

}  // namespace
}  // namespace qwl
