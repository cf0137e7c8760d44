// The self-update module's pure parts: version order, manifests, minisign
// signatures (fixtures made by tests/fixtures/updater/make_fixtures.sh with
// the minisign tool) and the installation of a package beside a running
// tree. Transfers are checked against a local HTTPS server by
// scripts/test.d/55-updater.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>
#include <zip.h>

#include "updater/fetch.h"
#include "updater/install.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/semver.h"
#include "updater/updater.h"

namespace fs = std::filesystem;
using namespace qwl::updater;
using qwl::Status;

namespace {

// Reads the whole file as raw bytes. A path that cannot be opened gives an empty string, not an
// error, so a missing fixture shows up only as a failed expectation in the calling test.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string fixture(const std::string& name) { return slurp(fs::path(QWL_FIXTURES_DIR) / "updater" / name); }

// The encoded length libsodium reports includes the closing NUL, which the resize drops. "hello"
// (5 bytes) needs 9 bytes of buffer in the padded variant and comes back as 8 characters. The
// variant is a parameter so that a test can also produce unpadded text.
std::string b64(std::string_view text, int variant = sodium_base64_VARIANT_ORIGINAL) {
    std::string out(sodium_base64_ENCODED_LEN(text.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      variant);
    out.resize(out.size() - 1);
    return out;
}

// Reduces the comparison to -1, 0 or 1, so the table below does not depend on the size of what
// compare_versions returns. If either text fails to parse, the expectation has already failed the
// test; 99 then matches no wanted value and the optionals are not dereferenced.
int order(const char* a, const char* b) {
    auto x = parse_version(a), y = parse_version(b);
    EXPECT_TRUE(x && y) << a << " / " << b;
    if (!x || !y) return 99;
    int c = compare_versions(*x, *y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// ---- versions --------------------------------------------------------------------

TEST(UpdaterVersions, OrderByPrecedence) {
    // `want` is the sign for a against b: -1 when a is the older one. The last row has every later
    // number of b above that of a, so it fails if anything but the first number decides.
    struct Case {
        const char *a, *b;
        int want;
    } cases[] = {
        {"0.1.23", "0.1.24", -1},
        {"0.1.24", "0.1.23", 1},
        {"0.1.23", "0.1.23", 0},
        {"0.1.9", "0.1.10", -1},          // numbers, not text
        {"0.2.0-beta.1", "0.1.23", 1},    // a pre-release of a later version is newer
        {"0.2.0-beta.1", "0.2.0", -1},    // but older than its own release
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below alphanumeric
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"0.1.24+build.7", "0.1.24", 0},  // build metadata ignored
        {"0.1.24+a", "0.1.24+b", 0},
        {"v0.1.24", "0.1.24", 0},
        {"10.0.0", "9.99.99", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(order(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(UpdaterVersions, RejectsWhatIsNoVersion) {
    // Each text breaks one rule: too few or too many numbers, a leading zero (also in a numeric
    // pre-release part), a letter for a number, an empty part after "-", "+" or between dots, a
    // space at either end, or a letter outside ASCII. A leading "v" is no such fault, as the table
    // above shows.
    for (const char* bad : {"", "0.1", "0.1.2.3", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                            " 1.2.3", "1.2.3 ", "1.2.3-é"})
        EXPECT_FALSE(parse_version(bad)) << bad;
}

// ---- manifests ---------------------------------------------------------------------

TEST(UpdaterManifest, ReadsTheLinuxEntry) {
    // The Windows entry comes first and has its own url and signature, so a parser that took the
    // first platform would fail here. The signature is expected exactly as written in the
    // manifest, still encoded.
    auto o = parse_manifest(R"({"version":"0.1.24","notes":"Faster export.","pub_date":"2026-12-01T10:00:00Z",
        "platforms":{"windows-x86_64":{"url":"https://x/w.msi","signature":"c2ln"},
                     "linux-x86_64":{"url":"https://x/q.zip","signature":"U0lH"}}})");
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->version, "0.1.24");
    EXPECT_EQ(o->notes.value_or(""), "Faster export.");
    EXPECT_EQ(o->pub_date.value_or(""), "2026-12-01T10:00:00Z");
    EXPECT_EQ(o->url, "https://x/q.zip");
    EXPECT_EQ(o->signature, "U0lH");
    EXPECT_TRUE(o->raw.contains("platforms"));

    // The leading "v" is dropped from the stored version, and absent notes stay unset instead of
    // becoming an empty string.
    auto bare = parse_manifest(R"({"version":"v0.2.0","platforms":{"linux-x86_64":{"url":"https://x","signature":"s"}}})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->version, "0.2.0");
    EXPECT_FALSE(bare->notes);
}

// Each manifest stops at a different requirement, and `says` is the part of the message that names
// it. An empty signature must be refused like an absent one, with the same field named.
TEST(UpdaterManifest, RefusesIncompleteManifests) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"not json", "not a JSON object"},
        {"[1,2]", "not a JSON object"},
        {R"({"platforms":{}})", "version"},
        {R"({"version":"latest","platforms":{}})", "version"},
        {R"({"version":"0.1.24"})", "platforms"},
        {R"({"version":"0.1.24","platforms":{"windows-x86_64":{"url":"https://x","signature":"s"}}})",
         "no entry for platform linux-x86_64"},
        {R"({"version":"0.1.24","platforms":{"linux-x86_64":{"signature":"s"}}})", "`url`"},
        {R"({"version":"0.1.24","platforms":{"linux-x86_64":{"url":"https://x"}}})", "`signature`"},
        {R"({"version":"0.1.24","platforms":{"linux-x86_64":{"url":"https://x","signature":""}}})", "`signature`"},
    };
    for (const auto& c : cases) {
        auto o = parse_manifest(c.text);
        // Must be an ASSERT: the next line reads the error, which is there only when parsing
        // failed.
        ASSERT_FALSE(o) << c.text;
        EXPECT_NE(o.error().find(c.says), std::string::npos) << c.text << " -> " << o.error();
    }
}

TEST(UpdaterCheck, NoEndpointMeansNoUpdateAndHttpIsRefused) {
    Settings s;
    s.current_version = "0.1.23";
    // The result has two layers: the outer one says whether the check itself worked, the inner one
    // whether an update was found. Without an endpoint the check succeeds and the inner value is
    // empty.
    auto none = check(s);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);

    // Asking for the https message, and not just for a failure, tells a refusal by scheme apart
    // from a connection that could not be made.
    s.endpoint = "http://127.0.0.1:9/latest.json";
    auto refused = check(s);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("must use https"), std::string::npos) << refused.error();
    for (const char* url : {"ftp://h/x", "file:///etc/passwd", "https://", "HTTP://h/x"})
        EXPECT_FALSE(require_https(url).ok()) << url;
    EXPECT_TRUE(require_https("https://updates.example/latest.json").ok());
}

// ---- signatures -------------------------------------------------------------------------

TEST(UpdaterSignatures, BothKindsVerifyWithEveryFormOfTheKey) {
    const std::string pub = fixture("a.pub");
    // A minisign public key file is a comment line followed by the key line. That line encodes 42
    // bytes (2 of algorithm, 8 of key id, 32 of key), which makes 42 / 3 * 4 = 56 Base64
    // characters; taking exactly 56 leaves out the line's end.
    const std::string key_line = pub.substr(pub.find('\n') + 1, 56);
    const std::string payload = fixture("payload.txt");
    for (const std::string& setting :
         {b64(pub), b64(pub, sodium_base64_VARIANT_ORIGINAL_NO_PADDING), key_line}) {
        auto key = parse_public_key(setting);
        ASSERT_TRUE(key) << key.error();
        // A prehashed signature covers the BLAKE2b hash of the data and a legacy one the data
        // itself, so the two take different ways through verification. Each is tried on bytes in
        // memory and on the file.
        for (const char* sig : {"prehashed.minisig", "legacy.minisig"}) {
            EXPECT_TRUE(verify_bytes(payload, b64(fixture(sig)), *key).ok()) << sig;
            auto file = verify_file(fs::path(QWL_FIXTURES_DIR) / "updater" / "payload.txt", b64(fixture(sig)), *key);
            EXPECT_TRUE(file.ok()) << sig << ": " << (file.ok() ? "" : file.error());
        }
    }
}

TEST(UpdaterSignatures, TamperingFailsAsAVerificationError) {
    auto key = parse_public_key(b64(fixture("a.pub")));
    ASSERT_TRUE(key);
    const std::string payload = fixture("payload.txt");
    std::string changed = payload;
    // Flips one bit and keeps the length, so only the content can give the change away; the
    // "longer file" case covers the length.
    changed[3] ^= 0x01;
    std::string sig = fixture("prehashed.minisig");
    std::string edited_comment = sig;
    // Both texts are 14 characters long, so the layout of the signature file stays as it was. If
    // the fixture no longer held the old text, find would return npos and replace would throw, so
    // the case cannot pass by leaving the comment unedited.
    edited_comment.replace(edited_comment.find("release 0.1.24"), 14, "release 9.9.99");
    std::string legacy = fixture("legacy.minisig");
    std::string legacy_comment = legacy;
    legacy_comment.replace(legacy_comment.find("release 0.1.24"), 14, "release 9.9.99");

    // In the edited-comment cases the payload still matches its own signature. Only the second
    // signature in the file, which covers the first one and the trusted comment, can fail, so
    // these cases prove that it is checked too.
    struct Case {
        const char* what;
        std::string data, signature, says;
    } cases[] = {
        {"a changed byte", changed, b64(sig), "does not match its signature"},
        {"a changed byte, legacy", changed, b64(legacy), "does not match its signature"},
        {"a longer file", payload + "x", b64(sig), "does not match its signature"},
        {"another key", payload, b64(fixture("other-key.minisig")), "another key"},
        {"an edited trusted comment", payload, b64(edited_comment), "trusted comment"},
        {"an edited trusted comment, legacy", payload, b64(legacy_comment), "trusted comment"},
        {"bad Base64", payload, "@@not base64@@", "not valid Base64"},
        {"Base64 of no signature", payload, b64("hello"), "format"},
        {"empty", payload, "", "not valid Base64"},
    };
    for (const auto& c : cases) {
        Status s = verify_bytes(c.data, c.signature, *key);
        ASSERT_FALSE(s.ok()) << c.what;
        // rfind with position 0 tests for a prefix: whatever the cause, the message starts with
        // kSignatureFailed and the particular reason comes after it.
        EXPECT_EQ(s.error().rfind(kSignatureFailed, 0), 0u) << c.what << ": " << s.error();
        EXPECT_NE(s.error().find(c.says), std::string::npos) << c.what << ": " << s.error();
    }
}

TEST(UpdaterSignatures, BadKeysAreRefused) {
    const std::string pub = fixture("a.pub");
    // The key line starts with "RW", the Base64 of the Ed25519 algorithm mark. Changing the second
    // letter alters that mark and leaves the length right, so only the algorithm check can refuse
    // the key. The search takes the first "RW" in the file, so the comment line above the key must
    // not contain one.
    std::string not_ed = pub;
    not_ed.replace(not_ed.find("RW"), 2, "RX");  // "Ex…": not an Ed25519 key
    // In order: nothing at all, no Base64, a key line that decodes to 3 bytes only, a file without
    // a second line, and the wrong algorithm. The message has to name `pubkey`, the setting at
    // fault.
    for (const std::string& setting : {std::string(), std::string("%%%"), b64("untrusted comment: x\nAAAA\n"),
                                       b64("just one line"), b64(not_ed)}) {
        auto key = parse_public_key(setting);
        ASSERT_FALSE(key) << setting;
        EXPECT_NE(key.error().find("pubkey"), std::string::npos) << key.error();
    }
    // The other key parses, but does not verify the first key's signature.
    auto other = parse_public_key(b64(fixture("b.pub")));
    ASSERT_TRUE(other);
    EXPECT_FALSE(verify_bytes(fixture("payload.txt"), b64(fixture("prehashed.minisig")), *other).ok());
}

// ---- installation ---------------------------------------------------------------------

namespace {

// `mode` is a full Unix mode, file type included, which is how a test puts a link or a folder into
// a package. For a link, `data` is the target; for a name ending in "/" it is not used.
struct Entry {
    std::string name;
    std::string data;
    std::uint32_t mode = S_IFREG | 0644;
};

// Truncating lets one test write package after package to the same path. The ASSERTs leave only
// this helper, not the test that called it, but they still mark the test as failed.
void make_zip(const fs::path& path, const std::vector<Entry>& entries) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    for (const auto& e : entries) {
        zip_int64_t idx;
        if (!e.name.empty() && e.name.back() == '/') {
            idx = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The source refers to the entry's own bytes without copying them (the last 0 means
            // libzip does not free them). They are read when the archive is closed, so `entries`
            // has to stay alive until then.
            zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
            idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        }
        ASSERT_GE(idx, 0) << e.name;
        // Unix modes live in the upper 16 bits of the external attributes. A regular file with
        // 0755 has mode 0x81ED and is stored as 0x81ED0000. Without this call the installer would
        // see neither the execute bit nor that an entry is a link.
        zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, e.mode << 16);
    }
    // libzip writes the archive only on closing, so a failure to write it shows up here and not in
    // the calls that add entries.
    ASSERT_EQ(zip_close(z), 0);
}

// Builds a small installation for each test: a folder named after its version, and a link
// `quirewell` that selects it. The package is placed next to `root`, not inside it, so that
// counting the entries of `root` sees the installation alone.
class UpdaterInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time apart. A folder
        // left by an earlier process with the same id is cleared first.
        root = fs::temp_directory_path() / ("qwl-updater-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "quirewell-0.1.23");
        std::ofstream(root / "quirewell-0.1.23" / "version") << "0.1.23\n";
        std::ofstream(root / "quirewell-0.1.23" / "quirewell") << "old";
        // The target is relative, which is why the tests compare read_symlink with a bare folder
        // name.
        fs::create_symlink("quirewell-0.1.23", root / "quirewell");
        package = root.parent_path() / (root.filename().string() + ".zip");
    }
    void TearDown() override {
        fs::remove_all(root);
        fs::remove(package);
    }
    // The tree as it was before any install: one folder and the link.
    void expect_untouched() {
        // Reads the link itself; the last check of this function goes through it to the old
        // program.
        EXPECT_EQ(fs::read_symlink(root / "quirewell"), "quirewell-0.1.23");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
        // A directory is listed in no particular order. The exact list also catches a
        // half-unpacked folder or temporary link that an install left behind.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"quirewell", "quirewell-0.1.23"}));
        EXPECT_EQ(slurp(root / "quirewell" / "quirewell"), "old");
    }
    fs::path root, package;
};

}  // namespace

TEST_F(UpdaterInstall, UnpacksBesideAndSwitchesTheLink) {
    // The package has no entry for `resources/`, so the installer must create that folder for
    // seed.db by itself. The version file ends in a newline and must still match "0.1.24"; other
    // tests leave the newline out.
    make_zip(package, {{"quirewell-0.1.24/", "", S_IFDIR | 0755},
                       {"quirewell-0.1.24/version", "0.1.24\n"},
                       {"quirewell-0.1.24/quirewell", "#!/bin/sh\necho 0.1.24\n", S_IFREG | 0755},
                       {"quirewell-0.1.24/resources/seed.db", "seed"}});
    Status s = install_package(package, "0.1.24", root);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(fs::read_symlink(root / "quirewell"), "quirewell-0.1.24");
    EXPECT_EQ(slurp(root / "quirewell" / "resources" / "seed.db"), "seed");
    struct stat st {};
    ASSERT_EQ(::stat((root / "quirewell" / "quirewell").c_str(), &st), 0);
    // The mask removes the file type and leaves the permissions. The execute bits have to survive
    // unpacking, or the new program could not be started.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // The old folder stays until the restart: the running program lives there.
    EXPECT_EQ(slurp(root / "quirewell-0.1.23" / "quirewell"), "old");
    // Nothing of the work is left behind.
    std::size_t entries = 0;
    // Three entries: the old folder, the new folder and the link.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root)) ++entries;
    EXPECT_EQ(entries, 3u);

    // A restart of the old program goes through the link to the new one.
    EXPECT_EQ(program_through_link(root / "quirewell-0.1.23" / "quirewell"), root / "quirewell" / "quirewell");
    // The root is found from the program's path inside its version folder. /usr/bin/true is not in
    // such a tree, so its path comes back unchanged and it has no install root.
    EXPECT_EQ(install_root_of(root / "quirewell-0.1.23" / "quirewell"), root);
    EXPECT_EQ(program_through_link("/usr/bin/true"), fs::path("/usr/bin/true"));
    EXPECT_FALSE(install_root_of("/usr/bin/true"));
}

TEST_F(UpdaterInstall, RefusesBadPackagesAndChangesNothing) {
    const std::string v = "quirewell-0.1.24/";
    struct Case {
        // From "a parent step" to "outside its folder" the version file is in order, so the
        // refusal can only come from the entry named in `what`.
        const char* what;
        std::vector<Entry> entries;
        const char* says;
    } cases[] = {
        {"another version inside", {{v + "version", "0.1.25\n"}}, "holds version 0.1.25 but 0.1.24 was offered"},
        {"no version file", {{v + "quirewell", "x"}}, "no version file"},
        {"a parent step", {{v + "version", "0.1.24"}, {v + "../escape", "x"}}, "unsafe entry name"},
        {"an absolute path", {{v + "version", "0.1.24"}, {"/tmp/escape", "x"}}, "unsafe entry name"},
        {"a link", {{v + "version", "0.1.24"}, {v + "lib", "/etc", S_IFLNK | 0777}}, "link or special file"},
        {"outside its folder", {{v + "version", "0.1.24"}, {"other/x", "x"}}, "outside its folder"},
        {"another folder name", {{"quirewell-0.1.25/version", "0.1.24"}}, "outside its folder"},
    };
    // All cases share one tree. That works because each refusal is shown to have left it untouched
    // before the next package is tried.
    for (const auto& c : cases) {
        make_zip(package, c.entries);
        Status s = install_package(package, "0.1.24", root);
        ASSERT_FALSE(s.ok()) << c.what;
        EXPECT_NE(s.error().find(c.says), std::string::npos) << c.what << ": " << s.error();
        expect_untouched();
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // installer opens the file.
    std::ofstream(package, std::ios::trunc) << "not a zip";
    Status s = install_package(package, "0.1.24", root);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().find("not a readable ZIP"), std::string::npos) << s.error();
    expect_untouched();
}

TEST_F(UpdaterInstall, NeedsTheLink) {
    // Removes only the link, not the folder it points to, and puts a real folder in its place. An
    // install switches versions by changing the link, so here it must refuse, and without leaving
    // the new version's folder behind.
    fs::remove(root / "quirewell");
    fs::create_directory(root / "quirewell");
    make_zip(package, {{"quirewell-0.1.24/version", "0.1.24"}});
    Status s = install_package(package, "0.1.24", root);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().find("cannot be updated in place"), std::string::npos) << s.error();
    EXPECT_FALSE(fs::exists(root / "quirewell-0.1.24"));
}

// A folder that cannot be written even by root, where the file system allows
// it: the immutable attribute (root passes every permission bit). Without
// root a plain mode does. Returns how it was locked, or nothing.
namespace {

// True only if the shell ran the command and it ended with status 0. A tool that is not installed
// therefore counts as a failure.
bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Undoes the lock on destruction, in the way it was set. This has to happen before TearDown, which
// could not delete anything from a locked folder. A local owner in the test body ensures it, also
// when an ASSERT or a skip leaves the test early. Held by pointer, since the destructor of any
// copy would unlock the folder too soon.
struct Locked {
    fs::path dir;
    bool immutable = false;
    ~Locked() {
        if (immutable) run_quietly("chattr -i '" + dir.string() + "'");
        else fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    }
};

std::optional<std::string> lock_folder(const fs::path& dir, std::unique_ptr<Locked>& lock) {
    if (::geteuid() != 0) {
        // Only the write bits go: the folder can still be read and entered, so the failure under
        // test is about writing alone.
        fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        lock.reset(new Locked{dir, false});
        return std::nullopt;
    }
    // The lock object is made only after the attribute was set, so when the test is skipped there
    // is nothing to undo.
    if (!run_quietly("chattr +i '" + dir.string() + "'"))
        return "running as root and chattr +i is not available on " + dir.string() +
               ", so no folder here can be made unwritable";
    lock.reset(new Locked{dir, true});
    return std::nullopt;
}

}  // namespace

TEST_F(UpdaterInstall, AnUnwritableInstallFailsClearlyAndChangesNothing) {
    make_zip(package, {{"quirewell-0.1.24/", "", S_IFDIR | 0755},
                       {"quirewell-0.1.24/version", "0.1.24\n"},
                       {"quirewell-0.1.24/quirewell", "new", S_IFREG | 0755}});
    std::unique_ptr<Locked> lock;
    if (auto why = lock_folder(root, lock)) GTEST_SKIP() << *why;
    // Both the early check and the install itself refuse.
    Status checked = check_installable(root);
    ASSERT_FALSE(checked.ok());
    Status s = install_package(package, "0.1.24", root);
    ASSERT_FALSE(s.ok());
    // The early check and the install must start with the same words and name the folder; what
    // follows the bracket is left open.
    for (const std::string& said : {checked.error(), s.error()})
        EXPECT_EQ(said.rfind("cannot install the update: " + root.string() + " is not writable (", 0), 0u) << said;
    // Unlocks now and not at the end of the test, because the second install below has to write to
    // the folder.
    lock.reset();
    expect_untouched();
    // Unlocked again, the same package installs: the refusal was the folder's.
    Status again = install_package(package, "0.1.24", root);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(slurp(root / "quirewell" / "quirewell"), "new");
}
