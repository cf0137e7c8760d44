// The permission check of the shell's module commands and the file-system
// scope: window-label patterns, the allowed and refused commands with their
// exact texts, foreign origins, paths normalised and links resolved before
// matching, and what dialog picks admit for the rest of the run. Then the
// same rules as a page meets them through the bridge, with the loopback
// host's scripted dialogs and recorded windows standing in for the desktop.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "shell/common/loopback_backends.h"
#include "shell/modules/bridge.h"
#include "shell/modules/fs_scope.h"
#include "shell/modules/permissions.h"
#include "support/test_app.h"

namespace qwl::shell {
namespace {

namespace fs = std::filesystem;

// A pattern has to cover the text from its first character to its last, and '*' stands for any
// run, slashes included. In "a*c" against "abcbc" the first 'c' after the star leaves "bc" over,
// so the match must go back and let the star take "bcb" before the last 'c' fits.
TEST(Glob, MatchesTheWholeLabelCaseSensitively) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"analyse*", "analyse", true},            // '*' may stand for nothing
        {"analyse*", "analyse-1700000000000", true},
        {"analyse*", "Analyse-1", false},         // letter case matters
        {"analyse*", "xanalyse", false},          // anchored at the start
        {"main", "main", true},
        {"main", "main-2", false},                // a literal pattern admits only itself
        {"main", "mai", false},
        {"*", "", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"a*c", "abcbc", true},                   // needs back-tracking
        {"http://*", "http://example.org/x", true},
        {"http://*", "https://example.org", false},
        {"mailto:*", "mailto:", true},
    };
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(Authority, AdmitsModuleCommandsByWindowAndName) {
    const Authority& a = Authority::application();
    // The number of patterns is pinned, so a new kind of window has to be added here on purpose,
    // ideally with a row below.
    EXPECT_EQ(a.window_patterns().size(), 11u);
    // A call is admitted only if the window label, the origin and the command all pass. Most
    // refused rows differ from an admitted one in a single point, so a failure shows which of the
    // three went wrong. The last two rows show that neither letter case nor a trailing blank is
    // forgiven in a command name.
    struct Case {
        const char* command;
        const char* label;
        bool app_origin;
        bool admitted;
    } cases[] = {
        {"plugin:event|listen", "main", true, true},
        {"plugin:event|listen", "analyse", true, true},
        {"plugin:event|listen", "analyse-1700000000000", true, true},
        {"plugin:event|listen", "pacing-1700000000000", true, true},
        {"plugin:event|listen", "timeflow-1", true, true},      // allowed although no page opens one
        {"plugin:event|listen", "Analyse-1", true, false},      // patterns are case-sensitive
        {"plugin:event|listen", "main-2", true, false},
        {"plugin:event|listen", "notes-1", true, false},
        {"plugin:event|listen", "main", false, false},          // only the application's own pages
        {"plugin:window|close", "pacing-1", true, true},
        {"plugin:window|minimize", "readability-1", true, true},
        {"plugin:webview|create_webview_window", "main", true, true},
        {"plugin:window|set_title", "main", true, false},       // setters are never granted
        {"plugin:window|set_focus", "main", true, false},
        {"plugin:opener|open_path", "main", true, false},
        {"plugin:fs|rename", "main", true, false},
        {"plugin:fs|copy_file", "main", true, false},
        {"plugin:log|log", "main", true, false},
        {"plugin:fs|remove", "main", true, false},              // narrowed: pages never remove files
        {"plugin:fs|mkdir", "main", true, false},
        {"plugin:fs|open", "main", true, false},
        {"plugin:fs|read_text_file", "main", true, true},
        {"plugin:fs|write_file", "heatmap-5", true, true},
        {"plugin:dialog|message", "main", true, true},
        {"plugin:updater|check", "main", true, true},
        {"plugin:process|restart", "main", true, true},
        {"plugin:app|version", "chapters-9", true, true},
        {"plugin:window|title", "paragraphs-1", true, true},
        {"plugin:Window|title", "main", true, false},
        {"plugin:window|title ", "main", true, false},
    };
    for (const auto& c : cases) {
        CallContext ctx{c.label, c.app_origin};
        Status s = a.check(c.command, ctx);
        EXPECT_EQ(s.ok(), c.admitted) << c.command << " from " << c.label;
        if (!s.ok()) {
            // A refusal reads the same whether the label, the origin or the command was at fault,
            // so the caller does not learn which.
            EXPECT_EQ(s.error(), "Command " + std::string(c.command) + " not allowed by ACL");
        }
    }
}

// The module commands of the command table are exactly what the generated
// dispatch serves, and each is granted to the application's pages: a row
// nothing may call, or a command served outside the table, fails here.
TEST(ModuleCommands, TableRowsAreServedAndGranted) {
    // The table is read from the source tree, so the test needs the checkout it was built from and
    // sees edits to the table without a copy step.
    std::ifstream f(std::string(QWL_SOURCE_DIR) + "/src/lib/command_table.json");
    std::vector<std::string> rows;
    for (const auto& c : JsonIn::parse(f))
        if (is_module_command(c["name"].get<std::string>())) rows.push_back(c["name"].get<std::string>());
    // The fixed count also keeps the loop below from passing on an empty table. Adding or removing
    // a module command means changing it.
    ASSERT_EQ(rows.size(), 30u);
    const auto& served = module_command_names();
    // The sizes must agree before the lists are compared by index, or served[i] could run past its
    // end.
    ASSERT_EQ(served.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The comparison goes position by position, so the served names must also keep the order
        // of the table.
        EXPECT_EQ(served[i], rows[i]);
        EXPECT_TRUE(Authority::application().allowed_commands().count(rows[i])) << rows[i];
    }
}

// A small world of folders: the application's data folder, a home with a
// documents folder, and a folder outside every pattern.
class Scope : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path();
        data = root / "data";
        home = root / "home";
        outside = root / "outside";
        // Parents are made along the way: home exists because home/Documents/deep needs it.
        for (const auto& p : {data, home / "Documents" / "deep", outside / "sub"}) fs::create_directories(p);
        std::ofstream(outside / "secret.txt") << "secret";
        std::ofstream(outside / "sub" / "nested.txt") << "nested";
        std::ofstream(home / "notes.txt") << "notes";
        // The two links let tests tell the written path from the place it leads to: one lies below
        // home but ends outside, the other lies outside but ends in the documents folder.
        fs::create_directory_symlink(outside, home / "escape");          // inside pointing out
        fs::create_directory_symlink(home / "Documents", outside / "in"); // outside pointing in
    }

    // The download folder is left unset on purpose; a row of the read test depends on that. The
    // config folder is named here but not created.
    BaseFolders folders() const {
        BaseFolders b;
        b.app_data = data;
        b.app_local_data = data;
        b.app_config = root / "config";
        b.home = home;
        b.document = home / "Documents";
        return b;
    }

    // The temporary folder lives as long as the fixture, and the paths below it are filled in by
    // SetUp.
    testing::TempDir dir;
    fs::path root, data, home, outside;
};

TEST_F(Scope, ReadsFollowThePatternsAfterResolvingThePath) {
    FsScope scope(folders());
    struct Case {
        // The paths are judged by where they end, not by how they begin:
        // home/../outside/secret.txt starts with home but comes down to outside/secret.txt and is
        // refused. The row with an embedded NUL passes its length of 3, because a string made from
        // the bare literal would stop after the "a".
        std::string path;
        BaseDir base;
        bool admitted;
    } cases[] = {
        {"settings.json", BaseDir::AppData, true},
        {data.string(), BaseDir::None, true},                                 // the app folder itself
        {(data / "a" / "b.txt").string(), BaseDir::None, true},
        {home.string(), BaseDir::None, false},                                // only what lies below home
        {(home / "notes.txt").string(), BaseDir::None, true},
        {"notes.txt", BaseDir::Home, true},
        {(home / "Documents" / "deep").string() + "/", BaseDir::None, true},
        {outside.string(), BaseDir::None, false},
        {(home / ".." / "outside" / "secret.txt").string(), BaseDir::None, false},
        {(home / "Documents" / ".." / ".." / "outside").string(), BaseDir::None, false},
        {"../outside/secret.txt", BaseDir::Home, false},
        {(home / "escape" / "secret.txt").string(), BaseDir::None, false},     // link leads outside
        {(home / "escape").string(), BaseDir::None, false},
        {(outside / "in" / "deep").string(), BaseDir::None, true},             // link leads inside
        {"settings.json", BaseDir::None, false},                              // relative without a base
        {"", BaseDir::AppData, false},
        {std::string("a\0b", 3), BaseDir::AppData, false},
        {"x", BaseDir::Download, false},                                      // a folder the system lacks
    };
    for (const auto& c : cases) {
        // Nearly all these paths are admitted or refused whether or not the file exists;
        // settings.json, for one, has not been created.
        auto r = scope.admit_read(c.path, c.base);
        EXPECT_EQ(r.ok(), c.admitted) << c.path;
    }
}

TEST_F(Scope, RefusalNamesThePathAsGivenAndJoined) {
    FsScope scope(folders());
    EXPECT_EQ(scope.admit_read("/etc", BaseDir::None).error(), "forbidden path: /etc");
    // The refusal repeats the path as the caller wrote it, so the page can match the message to
    // its request.
    std::string climbing = home.string() + "/../../etc/passwd";
    EXPECT_EQ(scope.admit_read(climbing, BaseDir::None).error(), "forbidden path: " + climbing);
    // A relative path is shown joined to its base folder, but its ".." is left standing.
    EXPECT_EQ(scope.admit_read("../x", BaseDir::Home).error(), "forbidden path: " + (home / "../x").string());
}

TEST_F(Scope, DialogPicksAdmitWhatWasPickedForThisRun) {
    FsScope scope(folders());
    // The later checks mean something only if the folder is closed before the pick.
    ASSERT_FALSE(scope.admit_read(outside.string(), BaseDir::None).ok());

    // A folder: itself and its direct entries, not deeper.
    scope.allow_picked_folder(outside, false);
    // Picking a folder opens it and what lies directly in it: secret.txt can be read, while
    // sub/nested.txt one level down cannot, and neither can the parent folder.
    EXPECT_TRUE(scope.admit_read(outside.string(), BaseDir::None).ok());
    EXPECT_TRUE(scope.admit_read((outside / "secret.txt").string(), BaseDir::None).ok());
    EXPECT_FALSE(scope.admit_read((outside / "sub" / "nested.txt").string(), BaseDir::None).ok());
    EXPECT_FALSE(scope.admit_read(root.string(), BaseDir::None).ok());
    // A picked folder gives reading only; writing needs a save dialog.
    EXPECT_FALSE(scope.admit_write((outside / "secret.txt").string(), BaseDir::None).ok());

    // Recursive: everything below.
    FsScope deep(folders());
    deep.allow_picked_folder(outside, true);
    EXPECT_TRUE(deep.admit_read((outside / "sub" / "nested.txt").string(), BaseDir::None).ok());

    // A file from an open dialog: readable, not writable; its neighbours stay closed.
    FsScope file(folders());
    file.allow_picked_file(outside / "sub" / "nested.txt");
    EXPECT_TRUE(file.admit_read((outside / "sub" / "nested.txt").string(), BaseDir::None).ok());
    EXPECT_FALSE(file.admit_read((outside / "secret.txt").string(), BaseDir::None).ok());
    // Choosing a file to open says nothing about replacing it, so the write stays refused.
    EXPECT_FALSE(file.admit_write((outside / "sub" / "nested.txt").string(), BaseDir::None).ok());

    // A fresh scope (the next run) has forgotten every pick.
    EXPECT_FALSE(FsScope(folders()).admit_read(outside.string(), BaseDir::None).ok());
}

TEST_F(Scope, WritesOnlyTheSettingsFileAndSaveTargets) {
    FsScope scope(folders());
    EXPECT_TRUE(scope.admit_write("settings.json", BaseDir::AppData).ok());
    // The same file named by its full path gives the same result as with its base folder.
    EXPECT_TRUE(scope.admit_write((data / "settings.json").string(), BaseDir::None).ok());
    EXPECT_TRUE(scope.admit_write("settings.json.bak", BaseDir::AppData).ok());
    // The data folder is readable throughout, but within it only the settings file and its .bak
    // may be written, matched by their full names: settings.json.tmp is refused in spite of the
    // shared beginning.
    EXPECT_FALSE(scope.admit_write((data / "palettes.db").string(), BaseDir::None).ok());
    EXPECT_FALSE(scope.admit_write("settings.json.tmp", BaseDir::AppData).ok());
    EXPECT_FALSE(scope.admit_write((home / "notes.txt").string(), BaseDir::None).ok());
    // The path comes down to data/palettes.db once ".." is taken out, so a detour through a folder
    // name gains nothing.
    EXPECT_FALSE(scope.admit_write((data / "x" / ".." / "palettes.db").string(), BaseDir::None).ok());

    // The target does not exist yet, as is usual for an export, so the scope must be able to
    // resolve and admit a path with no file behind it.
    fs::path target = outside / "export.epub";
    EXPECT_FALSE(scope.admit_write(target.string(), BaseDir::None).ok());
    scope.allow_save_target(target);
    EXPECT_TRUE(scope.admit_write(target.string(), BaseDir::None).ok());
    // A save target can be read back as well as written.
    EXPECT_TRUE(scope.admit_read(target.string(), BaseDir::None).ok());
    // The same file reached through a link inside home counts as the target.
    EXPECT_TRUE(scope.admit_write((home / "escape" / "export.epub").string(), BaseDir::None).ok());
    // The pick covers that one file; a name that merely begins with the target's name is a
    // different file.
    EXPECT_FALSE(scope.admit_write((outside / "export.epub.bak").string(), BaseDir::None).ok());
}

TEST(ScopeFolders, AFolderThatIsTheRootAdmitsNothing) {
    BaseFolders b;
    // With home at the root, "everything below home" would mean the whole disk, so such a folder
    // must contribute no pattern at all.
    b.home = "/";
    FsScope scope(b);
    EXPECT_FALSE(scope.admit_read("/etc/passwd", BaseDir::None).ok());
}

// ---- through the bridge ---------------------------------------------------------------

class Bridge : public Scope {
protected:
    // The base SetUp has to run first, because folders() uses the paths it fills in.
    void SetUp() override {
        Scope::SetUp();
        // The backends are handed over as pointers to members of this fixture, so those members
        // must outlive the bridge.
        bridge = std::make_unique<ShellBridge>(app.app(), folders(), sinks,
                                               ShellBackends{&dialog_backend, &windows, &opener, &process});
    }

    // Sends one call and returns its reply. The callback writes to local variables by reference,
    // so this helper suits only commands that answer before bridge->call returns.
    Reply call(const std::string& name, const std::string& args, const std::string& label = "main",
               bool app_origin = true) {
        // The preset error makes a call that never answered easy to recognise in the failure
        // output.
        Reply out = Reply::error("no answer");
        bool answered = false;
        bridge->call(name, args, CallContext{label, app_origin}, [&](Reply r) {
            out = std::move(r);
            answered = true;
        });
        // Fails the test if the callback has not run by now.
        EXPECT_TRUE(answered) << name;
        return out;
    }

    // Takes the text of a JSON array; each dialog opened afterwards uses up one entry from the
    // front.
    void answers(const std::string& json) { dialogs.set_answers(JsonIn::parse(json)); }

    testing::TestApp app;
    WindowEvents sinks;
    // The scripted dialogs and the record come before the backends below, which are constructed
    // from them; members are initialised in the order of their declaration.
    ScriptedDialogs dialogs;
    HostRecord record;
    LoopbackDialogs dialog_backend{dialogs};
    LoopbackWindows windows{record};
    LoopbackOpener opener{record};
    LoopbackProcess process{record};
    // Declared last and therefore destroyed first, while the backends, sinks and application it
    // refers to still exist.
    std::unique_ptr<ShellBridge> bridge;
};

// Returns the text with its quotes and escapes, both for building arguments and for the expected
// replies, which are JSON themselves.
std::string json_str(const std::string& s) { return to_json_text(Json(s)); }

TEST_F(Bridge, RefusedCommandsAnswerTheAclTextAndChangeNothing) {
    EXPECT_EQ(call("plugin:window|set_title", R"({"title":"x"})").text,
              "Command plugin:window|set_title not allowed by ACL");
    // A window whose label no pattern admits: module commands refused,
    // application commands answered.
    EXPECT_EQ(call("plugin:event|listen", R"({"event":"projects-changed"})", "Analyse-1").text,
              "Command plugin:event|listen not allowed by ACL");
    // The window patterns guard module commands only, so a label that matches none of them still
    // gets answers from application commands.
    Reply app_command = call("ensure_app_data_dir", "{}", "Analyse-1");
    EXPECT_TRUE(app_command.ok()) << app_command.text;
    // Nothing from a foreign origin, of either kind.
    fs::path target = data / "settings.json";
    // From the application's own page this write would be admitted; the foreign origin is all that
    // is wrong with it. The missing file further down shows that the refusal came before any
    // writing.
    EXPECT_EQ(call("plugin:fs|write_text_file", R"({"path":"settings.json","baseDir":"AppData","contents":"{}"})",
                   "main", false)
                  .text,
              "Command plugin:fs|write_text_file not allowed by ACL");
    // Application commands do not pass through the ACL, so a foreign origin is turned away with a
    // text of its own.
    EXPECT_EQ(call("ensure_app_data_dir", "{}", "main", false).text, kForeignOrigin);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(call("plugin:fs|remove", R"({"path":")" + (home / "notes.txt").string() + "\"}").text,
              "Command plugin:fs|remove not allowed by ACL");
    EXPECT_TRUE(fs::exists(home / "notes.txt"));
}

TEST_F(Bridge, PermittedCommandsNotServedAnswerNotFound) {
    // "Not found" instead of the ACL text shows that the permission check let the command through
    // and that it failed only for want of something to serve it.
    EXPECT_EQ(call("plugin:menu|new", "{}").text, "Command plugin:menu|new not found");
    EXPECT_EQ(call("plugin:updater|download", "{}").text, "Command plugin:updater|download not found");
    EXPECT_EQ(call("plugin:window|inner_size", "{}").text, "Command plugin:window|inner_size not found");
    // A window command still names an existing window first.
    EXPECT_EQ(call("plugin:window|inner_size", R"({"label":"nowhere"})").text, "window not found: nowhere");
    EXPECT_EQ(call("plugin:webview|webview_size", R"({"label":5})").text,
              "invalid args `label` for command `plugin:webview|webview_size`: invalid type: integer `5`, expected a string");

    // A host without dialogs or windows serves none of their commands.
    ShellBridge bare(app.app(), folders(), sinks, ShellBackends{});
    for (const char* name : {"plugin:dialog|open", "plugin:window|title", "plugin:webview|create_webview_window",
                             "plugin:opener|open_url", "plugin:process|exit", "plugin:updater|check"}) {
        Reply out = Reply::error("no answer");
        // A default context gets past the permission check, which is why the reply is "not found"
        // and not the ACL refusal.
        bare.call(name, "{}", CallContext{}, [&](Reply r) { out = std::move(r); });
        EXPECT_EQ(out.text, "Command " + std::string(name) + " not found");
    }
}

TEST_F(Bridge, SettingsFileIsReadAndWrittenWhole) {
    // The page's client groups the base folder under "options" and sends the text as "data".
    EXPECT_TRUE(call("plugin:fs|write_text_file",
                     R"({"path":"settings.json","options":{"baseDir":"AppData"},"data":"{\n  \"uiScale\": 1.1\n}"})")
                    .ok());
    Reply r = call("plugin:fs|read_text_file", R"({"path":"settings.json","baseDir":"AppData"})");
    ASSERT_TRUE(r.ok()) << r.text;
    // The reply is the file's text encoded as one JSON string, so line breaks and quotes come back
    // escaped.
    EXPECT_EQ(r.text, json_str("{\n  \"uiScale\": 1.1\n}"));
    // Written by renaming a finished file into place: no temporary is left.
    int files = 0;
    for (const auto& e : fs::directory_iterator(data))
        if (e.path().filename().string().find("settings") != std::string::npos) ++files;
    // The names are matched loosely, so a leftover temporary with "settings" anywhere in its name
    // would raise the count above one.
    EXPECT_EQ(files, 1);
    EXPECT_EQ(call("plugin:fs|read_text_file", R"({"path":"settings.json","baseDir":"Nowhere"})").text,
              "invalid args `baseDir` for command `plugin:fs|read_text_file`: unknown base folder Nowhere");
}

TEST_F(Bridge, FolderPickedInTheDialogBecomesReadable) {
    std::string list = R"({"path":)" + json_str(outside.string()) + "}";
    // The refusal comes first, to show that the folder opens through the dialog alone.
    EXPECT_EQ(call("plugin:fs|read_dir", list).text, "forbidden path: " + outside.string());
    answers("[" + json_str(outside.string()) + "]");
    Reply picked = call("plugin:dialog|open", R"({"options":{"directory":true}})");
    EXPECT_EQ(picked.text, json_str(outside.string()));
    Reply entries = call("plugin:fs|read_dir", list);
    // Must hold before the reply is parsed, since the text of a refusal is not JSON.
    ASSERT_TRUE(entries.ok()) << entries.text;
    auto names = JsonIn::parse(entries.text);
    // The fixture put exactly these in the folder: a link, a file and a subfolder. The fixed order
    // is what lets the checks below use indexes.
    ASSERT_EQ(names.size(), 3u);  // in, secret.txt, sub — sorted by name
    EXPECT_EQ(names[0]["name"], "in");
    // An entry that is a link is reported as one, even though it leads to a folder.
    EXPECT_EQ(names[0]["isSymlink"], true);
    EXPECT_EQ(names[1]["name"], "secret.txt");
    EXPECT_EQ(names[1]["isFile"], true);
    EXPECT_EQ(names[2]["isDirectory"], true);
    // A cancelled dialog answers null and admits nothing new.
    EXPECT_EQ(call("plugin:dialog|open", "{}").text, "null");
}

TEST_F(Bridge, ProjectsFolderNamedBySettingsIsListableNowAndAfterARestart) {
    std::ofstream(outside / "novel.qwl") << "x";
    std::string list = R"({"path":)" + json_str(outside.string()) + "}";
    std::string novel = R"({"path":)" + json_str((outside / "novel.qwl").string()) + "}";
    std::string secret = R"({"path":)" + json_str((outside / "secret.txt").string()) + "}";
    // The folder matches no pattern and no pick, so only the settings file can open it in what
    // follows.
    EXPECT_FALSE(call("plugin:fs|read_dir", list).ok());
    fs::create_directories(data);
    // Writes the settings file straight to disk, past the bridge, so the bridge has to look at the
    // file itself to learn of the change. The unnamed stream closes at the end of the statement,
    // so the next call finds the file complete.
    const auto name_folder = [&](const fs::path& folder) {
        std::ofstream(data / "settings.json") << "{\n  \"projectsDir\": " << json_str(folder.string()) << "\n}";
    };
    // Named during this run: listable at once.
    name_folder(outside);
    EXPECT_TRUE(call("plugin:fs|read_dir", list).ok());
    // Another folder named: the first one closes again.
    name_folder(home / "elsewhere");
    // The grant follows the current setting and does not add up: naming another folder takes the
    // first one away.
    EXPECT_FALSE(call("plugin:fs|read_dir", list).ok());
    // Names the folder again before the bridge is rebuilt, so the new one starts from the settings
    // file alone with no picks.
    name_folder(outside);
    // A new bridge is what a restarted host builds.
    bridge = std::make_unique<ShellBridge>(app.app(), folders(), sinks,
                                           ShellBackends{&dialog_backend, &windows, &opener, &process});
    EXPECT_TRUE(call("plugin:fs|read_dir", list).ok());
    EXPECT_TRUE(call("plugin:fs|exists", novel).ok());
    EXPECT_TRUE(call("plugin:fs|read_file", novel).ok());
    // Only project files: other files there stay closed, and nothing is writable.
    EXPECT_EQ(call("plugin:fs|read_text_file", secret).text, "forbidden path: " + (outside / "secret.txt").string());
    // Naming a projects folder in the settings gives reading only; even the project file in it
    // cannot be written through the file commands.
    EXPECT_FALSE(call("plugin:fs|write_file", R"({"path":)" + json_str((outside / "novel.qwl").string()) + R"(,"data":[1]})").ok());
}

TEST_F(Bridge, SaveTargetIsWritableWithBytes) {
    fs::path target = outside / "book.epub";
    // The zero and the 255 show that the data goes through as bytes: neither may cut it short or
    // be changed as if it were text.
    std::string args = R"({"path":)" + json_str(target.string()) + R"(,"data":[80,75,3,4,0,255]})";
    // The write is tried before the dialog, so the pick is what makes the identical call succeed
    // later.
    EXPECT_EQ(call("plugin:fs|write_file", args).text, "forbidden path: " + target.string());
    EXPECT_FALSE(fs::exists(target));
    answers("[" + json_str(target.string()) + "]");
    EXPECT_EQ(call("plugin:dialog|save", R"({"title":"Export"})").text, json_str(target.string()));
    ASSERT_TRUE(call("plugin:fs|write_file", args).ok());
    Reply back = call("plugin:fs|read_file", R"({"path":)" + json_str(target.string()) + "}");
    // File contents come back as raw bytes, not as JSON text; the kind is checked first because
    // only then is the bytes field the one to compare.
    ASSERT_EQ(back.kind, Reply::Kind::Bytes);
    EXPECT_EQ(back.bytes, (Bytes{80, 75, 3, 4, 0, 255}));
    // 256 does not fit into a byte. The call must fail and not store a wrapped value of 0.
    EXPECT_EQ(call("plugin:fs|write_file", R"({"path":)" + json_str(target.string()) + R"(,"data":[256]})").ok(), false);
}

// A save dialog may be answered with a project file. No write replaces one,
// however it is reached: the open project (directly, through a link, or its
// write-ahead log), a project open in an import window, or any other
// project. The project stays whole and keeps taking saves; an ordinary file
// picked beside it is written.
TEST_F(Bridge, NoWriteLandsOnAProjectFile) {
    const fs::path project = outside / "Novel.qwl";
    const fs::path imported = outside / "Imported.qwl";
    const fs::path other = outside / "Other.qwl";
    // This goes to the application directly and opens the project of the main window. The import
    // window's project below goes through the bridge under its own label.
    app.ok("open_project", R"({"filepath":)" + json_str(project.string()) + "}");
    app.ok("set_backup_interval", R"({"minutes":0})");
    app.ok("add_chapter", R"({"title":"Kept"})");
    Reply opened = call("open_project", R"({"filepath":)" + json_str(imported.string()) + "}", "import-1");
    ASSERT_TRUE(opened.ok()) << opened.text;
    // The length of 16 keeps the closing NUL, which is part of the SQLite file header. This
    // project is opened by no window, so the refusal cannot rest on a list of open projects.
    std::ofstream(other, std::ios::binary) << std::string("SQLite format 3\0", 16) << std::string(100, '\0');
    // A harmless name that leads to the open project, so judging the target by its name alone
    // would let the write through.
    fs::create_symlink(project, outside / "export.pdf");
    // Without the write-ahead log on disk, the second target below would not test a real file.
    ASSERT_TRUE(fs::exists(project.string() + "-wal"));
    for (const fs::path& target : {project, fs::path(project.string() + "-wal"), outside / "export.pdf", imported,
                                   other, fs::path(other.string() + "-journal")}) {
        SCOPED_TRACE(target.string());
        // Each target is first picked in a save dialog, so the scope admits it. The refusal that
        // follows therefore comes from the check for project files and not from "forbidden path".
        answers("[" + json_str(target.string()) + "]");
        ASSERT_EQ(call("plugin:dialog|save", R"({"title":"Export"})").text, json_str(target.string()));
        EXPECT_EQ(call("plugin:fs|write_file", R"({"path":)" + json_str(target.string()) + R"(,"data":[37,80]})").text,
                  "Cannot export over a project file: " + target.string());
        // Both write commands are tried, since either one could replace the file.
        EXPECT_EQ(call("plugin:fs|write_text_file", R"({"path":)" + json_str(target.string()) + R"(,"contents":"x"})")
                      .text,
                  "Cannot export over a project file: " + target.string());
    }
    // Writing by renaming a finished file into place would have replaced the link itself, so the
    // link must still be one.
    EXPECT_TRUE(fs::is_symlink(outside / "export.pdf"));
    EXPECT_EQ(app.ok("add_chapter", R"({"title":"Later"})"), 2);
    // Both chapters are there, so the refused writes did no harm to the open project.
    EXPECT_EQ(app.ok("get_chapters_meta").size(), 2u);
    // The counterpart: an ordinary file in the same folder goes through the same steps and is
    // written, so the refusals above are not caused by the folder.
    const fs::path pdf = outside / "Novel.pdf";
    answers("[" + json_str(pdf.string()) + "]");
    call("plugin:dialog|save", R"({"title":"Export"})");
    EXPECT_TRUE(call("plugin:fs|write_file", R"({"path":)" + json_str(pdf.string()) + R"(,"data":[37,80]})").ok());
    EXPECT_EQ(fs::file_size(pdf), 2u);
}

TEST_F(Bridge, BadPathsAreForbidden) {
    std::string climbing = home.string() + "/../../etc/passwd";
    EXPECT_EQ(call("plugin:fs|read_text_file", R"({"path":)" + json_str(climbing) + "}").text,
              "forbidden path: " + climbing);
    // The path lies below home but leads outside. The message names the link as the caller wrote
    // it and does not give away where it leads.
    std::string through_link = (home / "escape" / "secret.txt").string();
    EXPECT_EQ(call("plugin:fs|read_text_file", R"({"path":)" + json_str(through_link) + "}").text,
              "forbidden path: " + through_link);
    // Asking whether a file exists needs the same permission as reading it, so the answer does not
    // reveal what lies outside the scope.
    EXPECT_EQ(call("plugin:fs|exists", R"({"path":"/etc/passwd"})").text, "forbidden path: /etc/passwd");
    Reply notes = call("plugin:fs|read_text_file", R"({"path":"notes.txt","baseDir":"Home"})");
    EXPECT_EQ(notes.text, json_str("notes"));
    // The byte E9 is a letter in Latin-1 but opens a longer sequence in UTF-8 that never follows,
    // so the text cannot be returned as a JSON string.
    std::ofstream(home / "latin1.txt") << "caf\xe9";
    EXPECT_EQ(call("plugin:fs|read_text_file", R"({"path":"latin1.txt","baseDir":"Home"})").text,
              "not valid UTF-8 text: " + (home / "latin1.txt").string());
}

// A NUL byte would cut the path short where it reaches the system ("notes.txt\0x"
// names "notes.txt"): every host function that takes a path refuses it with
// the same reason, and nothing is read, written, shown or opened.
TEST_F(Bridge, PathsWithANulByteAreRefusedAndTouchNothing) {
    const std::string notes = (home / "notes.txt").string();
    // The NUL is added as a string of length one, because inside a literal it would end the text
    // there.
    const std::string cut = notes + std::string(1, '\0') + ".txt";
    // Messages show the NUL as a backslash and a zero, so that the text stays readable and is not
    // cut off itself.
    const std::string shown = notes + "\\0.txt";
    const std::string path = json_str(cut);
    const std::string reason = ": the path contains a NUL byte";
    answers("[" + json_str(notes) + "]");  // a dialog that opened would take it
    struct Case {
        const char* command;
        std::string args;
        // The expected wording depends on the command: the file commands say "forbidden path", the
        // reveal says it cannot reveal, and the dialogs report a bad argument. In the row with a
        // base folder the name is 10 characters long, nine of "notes.txt" and the NUL, and it is
        // shown without being joined to home.
        std::string says;
    } cases[] = {
        {"plugin:fs|read_text_file", R"({"path":)" + path + "}", "forbidden path: " + shown + reason},
        {"plugin:fs|exists", R"({"path":)" + path + "}", "forbidden path: " + shown + reason},
        {"plugin:fs|read_dir", R"({"path":)" + json_str(home.string() + std::string(1, '\0')) + "}",
         "forbidden path: " + home.string() + "\\0" + reason},
        {"plugin:fs|read_text_file", R"({"path":)" + json_str(std::string("notes.txt\0", 10)) + R"(,"baseDir":"Home"})",
         "forbidden path: notes.txt\\0" + reason},
        {"plugin:fs|write_text_file", R"({"path":)" + path + R"(,"contents":"gone"})", "forbidden path: " + shown + reason},
        {"plugin:fs|write_file", R"({"path":)" + path + R"(,"data":[1]})", "forbidden path: " + shown + reason},
        {"plugin:opener|reveal_item_in_dir", R"({"path":)" + path + "}", "cannot reveal " + shown + reason},
        {"plugin:dialog|open", R"({"defaultPath":)" + path + "}",
         "invalid args `defaultPath` for command `plugin:dialog|open`: the path contains a NUL byte"},
        {"plugin:dialog|save", R"({"defaultPath":)" + path + "}",
         "invalid args `defaultPath` for command `plugin:dialog|save`: the path contains a NUL byte"},
    };
    for (const auto& c : cases) {
        Reply r = call(c.command, c.args);
        EXPECT_FALSE(r.ok()) << c.command;
        EXPECT_EQ(r.text, c.says) << c.command;
    }
    // No dialog was asked, the queued answer is still waiting, and nothing was handed to the
    // desktop, so each refusal came before any effect.
    EXPECT_EQ(dialogs.asked().size(), 0u);
    EXPECT_EQ(dialogs.pending().size(), 1u);
    EXPECT_EQ(record.all().size(), 0u);
    std::ifstream in(notes);
    // Cut at the NUL, the two write rows would have landed on this very file, so its contents have
    // to be unchanged.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "notes");
}

TEST_F(Bridge, OpenerTakesWebMailAndPhoneAddressesOnly) {
    // The address must begin with one of the allowed schemes in lower case: "HTTPS:" is refused
    // although a browser would treat it like "https:".
    struct Case {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://example.org/download", true}, {"http://example.org", true}, {"mailto:a@example.org", true},
        {"tel:+100", true},                     {"file:///etc/passwd", false}, {"ftp://example.org", false},
        {"javascript:alert(1)", false},         {"HTTPS://example.org", false},
    };
    for (const auto& c : cases) {
        Reply r = call("plugin:opener|open_url", R"({"url":)" + json_str(c.url) + "}");
        EXPECT_EQ(r.ok(), c.opened) << c.url;
        if (!c.opened) {
            EXPECT_EQ(r.text, std::string("Not allowed to open url ") + c.url);
        }
    }
    // Naming a program to open the address with is refused even when the address itself is
    // admitted.
    EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"https://example.org","with":"sh"})").text,
              "Not allowed to open url https://example.org with sh");
    // The table has four admitted rows, so neither the refused addresses nor the call with a
    // program reached the opener.
    EXPECT_EQ(record.all().size(), 4u);  // only the four admitted addresses were handed on
}

TEST_F(Bridge, RevealShowsOnlyExistingAbsolutePaths) {
    std::ofstream(data / "draft.qwl") << "x";
    fs::create_directories(data / "drafts");
    // The drafts folder really exists, so this path is valid on disk as it stands; it serves to
    // show that the desktop gets the shortened form.
    fs::path roundabout = data / "drafts" / ".." / "draft.qwl";
    Reply shown = call("plugin:opener|reveal_item_in_dir", R"({"path":)" + json_str(roundabout.string()) + "}");
    EXPECT_TRUE(shown.ok()) << shown.text;
    // An empty path, a relative one and a missing file all get the same answer. The relative one
    // names a file that does exist in the data folder, but no base folder is assumed for it.
    for (std::string bad : {std::string(""), std::string("draft.qwl"), (data / "missing.qwl").string()}) {
        EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", R"({"path":)" + json_str(bad) + "}").text,
                  "no such file or folder: " + bad);
    }
    // Only the existing file reached the desktop, by its plain path.
    Json all = record.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["action"], "reveal_item_in_dir");
    EXPECT_EQ(all[0]["path"], (data / "draft.qwl").string());
}

TEST_F(Bridge, EventsReachOnlyListeningWindows) {
    std::vector<std::string> got_main, got_pacing;
    // Subscribing only connects the window to the host; events pass through after the page has
    // also called listen, as the next check shows.
    sinks.subscribe("main", [&](const WindowEvent& e) { got_main.push_back(e.name + " " + e.payload_json); });
    sinks.subscribe("pacing-1", [&](const WindowEvent& e) { got_pacing.push_back(e.name + " " + e.payload_json); });

    // Nobody listens yet: nothing is delivered.
    EXPECT_TRUE(call("plugin:event|emit", R"({"event":"library-changed","payload":{"id":"user:1"}})").ok());
    EXPECT_TRUE(got_main.empty());

    Reply id = call("plugin:event|listen", R"({"event":"navigate-to-position","handler":7})");
    // The listener's id is the handler number the page sent, and the page later uses it to stop
    // listening.
    EXPECT_EQ(id.text, "7");
    EXPECT_TRUE(call("plugin:event|emit_to",
                     R"({"target":"main","event":"navigate-to-position","payload":{"chapterId":3,"searchText":"x","charPosition":9}})",
                     "pacing-1")
                    .ok());
    ASSERT_EQ(got_main.size(), 1u);
    // The payload is written anew with sorted keys: "charPosition" was sent last and comes back
    // ahead of "searchText".
    EXPECT_EQ(got_main[0], R"(navigate-to-position {"chapterId":3,"charPosition":9,"searchText":"x"})");
    EXPECT_TRUE(got_pacing.empty());

    // Another window cannot remove main's listener; main can.
    EXPECT_TRUE(call("plugin:event|unlisten", R"({"event":"navigate-to-position","eventId":7})", "pacing-1").ok());
    EXPECT_TRUE(call("plugin:event|emit", R"({"event":"navigate-to-position"})").ok());
    EXPECT_EQ(got_main.size(), 2u);
    EXPECT_TRUE(call("plugin:event|unlisten", R"({"event":"navigate-to-position","eventId":7})").ok());
    EXPECT_TRUE(call("plugin:event|emit", R"({"event":"navigate-to-position"})").ok());
    // Once main itself has removed the listener the count stays at 2.
    EXPECT_EQ(got_main.size(), 2u);
    // An event name with a blank in it is refused.
    EXPECT_FALSE(call("plugin:event|listen", R"({"event":"bad name"})").ok());
}

TEST_F(Bridge, WindowsAreCreatedWithCheckedLabelsAndOwnPagesOnly) {
    std::string pacing = R"({"options":{"label":"pacing-1700000000000","url":"/pacing","title":"Pacing Analysis","width":1200,"height":800,"resizable":true}})";
    EXPECT_TRUE(call("plugin:webview|create_webview_window", pacing).ok());
    // The label is the window's identity, so a second window may not take it while the first is
    // open.
    EXPECT_EQ(call("plugin:webview|create_webview_window", pacing).text,
              "a window with label `pacing-1700000000000` already exists");
    // Only a path on the application's own host may be opened. The double slash is refused because
    // a browser reads it as another host, and "pacing" because it lacks the leading slash.
    for (const char* url : {"https://example.org", "//example.org/x", "file:///etc/passwd", "pacing"}) {
        std::string args = R"({"label":"import-1","url":)" + json_str(url) + "}";
        EXPECT_FALSE(call("plugin:window|create", args).ok()) << url;
    }
    EXPECT_FALSE(call("plugin:window|create", R"({"label":"../x","url":"/"})").ok());
    // Without a label in the arguments, a window command applies to the window that sent it.
    EXPECT_EQ(call("plugin:window|title", "{}", "pacing-1700000000000").text, json_str("Pacing Analysis"));
    EXPECT_TRUE(call("plugin:window|minimize", "{}", "pacing-1700000000000").ok());
    // Here main asks about another window by naming its label.
    EXPECT_EQ(call("plugin:window|is_minimized", R"({"label":"pacing-1700000000000"})").text, "true");
    EXPECT_TRUE(call("plugin:window|close", "{}", "pacing-1700000000000").ok());
    EXPECT_EQ(call("plugin:window|get_all_windows", "{}").text, R"(["main"])");
    auto actions = record.all();
    // Only creating, minimizing and closing are recorded; the questions and the refused windows
    // leave no entry.
    ASSERT_EQ(actions.size(), 3u);
    // The label is added to the page's address as a query, so the page that loads can be told
    // which window it is.
    EXPECT_EQ(actions[0]["page"], "/pacing?qwl_window=pacing-1700000000000");
    EXPECT_EQ(actions[0]["width"], 1200);
    EXPECT_EQ(actions[2]["action"], "close_window");
}

TEST_F(Bridge, AnImportWindowsProjectIsItsOwnAndGoesWithTheWindow) {
    std::string main_file = json_str((home / "main.qwl").string());
    std::string imported = json_str((home / "imported.qwl").string());
    ASSERT_TRUE(call("open_project", R"({"filepath":)" + main_file + "}").ok());
    ASSERT_TRUE(call("add_chapter", R"({"title":"Kept"})").ok());
    // The window is created before a project is opened under its label, so that closing it is a
    // real window closing.
    ASSERT_TRUE(call("plugin:webview|create_webview_window", R"({"label":"import-7","url":"/import"})").ok());
    ASSERT_TRUE(call("open_project", R"({"filepath":)" + imported + "}", "import-7").ok());
    ASSERT_TRUE(call("add_chapter", R"({"title":"New"})", "import-7").ok());
    // The imported project sits in a slot kept under the window's label, apart from the main
    // window's project.
    EXPECT_TRUE(app.app().project_slots.holds("import-7"));

    EXPECT_TRUE(call("plugin:window|close", "{}", "import-7").ok());
    // Closing the window must free the slot, or the project would stay open with nobody left to
    // close it.
    EXPECT_FALSE(app.app().project_slots.holds("import-7"));
    // A later window of the same label starts with nothing open; the main
    // window's project was never replaced.
    EXPECT_EQ(call("get_chapters_meta", "{}", "import-7").text, "No project open");
    Reply main_chapters = call("get_chapters_meta", "{}");
    ASSERT_TRUE(main_chapters.ok()) << main_chapters.text;
    auto list = JsonIn::parse(main_chapters.text);
    // One chapter, and it is the one added through main: "New" went to the imported project alone.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["title"], "Kept");
}

TEST_F(Bridge, MessageDialogAnswersTheChosenLabel) {
    // One answer for each of the first three dialogs: a button label, null for a dialog closed
    // without a choice, and true for the plain confirmation.
    answers(R"(["Update", null, true])");
    std::string question = R"({"message":"Version 2 is available.","title":"Update Available","kind":"info","buttons":{"OkCancelCustom":["Update","Later"]}})";
    EXPECT_EQ(call("plugin:dialog|message", question).text, json_str("Update"));
    // Closing the dialog counts as the cancel button, so the page gets that button's own label and
    // not null.
    EXPECT_EQ(call("plugin:dialog|message", question).text, json_str("Later"));  // closed
    EXPECT_EQ(call("plugin:dialog|message", R"({"message":"Done","buttons":"Ok"})").text, json_str("Ok"));
    // An unknown kind is refused instead of being shown as some default; the next line does the
    // same for a missing message.
    EXPECT_FALSE(call("plugin:dialog|message", R"({"message":"x","kind":"fatal"})").ok());
    EXPECT_FALSE(call("plugin:dialog|message", R"({"title":"no message"})").ok());
}

TEST_F(Bridge, AppModuleReportsTheIdentity) {
    // The values are pinned as exact JSON strings, so the version here has to move together with
    // the application's.
    EXPECT_EQ(call("plugin:app|version", "{}").text, "\"0.1.23\"");
    EXPECT_EQ(call("plugin:app|name", "{}").text, "\"Quirewell\"");
    EXPECT_EQ(call("plugin:app|identifier", "{}").text, "\"com.quirewell.app\"");
    // Permitted but not served by this shell.
    EXPECT_EQ(call("plugin:menu|new", "{}").text, "Command plugin:menu|new not found");
    // The arguments must be an object. An array is valid JSON but has no names to look up, so it
    // is refused as a whole before any single key is checked.
    EXPECT_EQ(call("plugin:fs|read_text_file", "[1]").text,
              "invalid args `args` for command `plugin:fs|read_text_file`: expected a JSON object of arguments");
}

}  // namespace
}  // namespace qwl::shell
