// Package storage: specifications, our own downloader against a registry on
// the loopback interface, unpacking checks, and packages reaching the engine.
#include <gtest/gtest.h>

#include "format/engine/compile.h"
#include "format/engine/packages.h"
#include "support/format_engine.h"
#include "support/test_app.h"

namespace qwl::format {
namespace {

namespace fs = std::filesystem;
using qwl::testing::droplet_archive;
using qwl::testing::make_tar_gz;
using qwl::testing::RegistryServer;
using qwl::testing::TempDir;

// Takes package specifications from text to files on disk, with a registry server that runs inside
// the test. PackageStorage::prepare downloads the archive, unpacks it and leaves the package under
// preview, name and version in its root; compile_document reaches the same storage through the
// state. Tests that need a registry start their own server and temporary folder, so request counts
// begin at zero and no cached package carries over. Failures are told apart by the stage named in
// the error: prepare, download or unpack.
constexpr const char* kDropletPath = "/preview/droplet-0.3.1.tar.gz";
constexpr const char* kDropletMarkup = "#import \"@preview/droplet:0.3.1\": dropcap\n#dropcap[Once upon a time]\n";

TEST(PackageSpecs, ValidAndRefused) {
    // Name and version become folder names in the cache, so slashes and dots in the name must not
    // parse. A name may hold digits, "_" and "-" but not start with "-", and a version is exactly
    // three numbers.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"@preview/droplet:0.3.1", true},
        {"@preview/my_pkg-2:10.0.12", true},
        {"@local/droplet:0.3.1", false},       // only the public registry's namespace
        {"@preview/Droplet:0.3.1", false},     // names are lower case
        {"@preview/../x:0.3.1", false},
        {"@preview/dro/plet:0.3.1", false},
        {"@preview/droplet:0.3", false},
        {"@preview/droplet:0.3.1.2", false},
        {"@preview/droplet:0.3.x", false},
        {"@preview/-droplet:0.3.1", false},
        {"@preview/droplet", false},
        {"preview/droplet:0.3.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_package_spec(c.text).ok(), c.ok) << c.text;
    // This search looks anywhere in the text, comments included, unlike find_import_specs below.
    // It reports a repeated package once, in order of first appearance, and skips malformed ones
    // such as "@preview/bad:1".
    auto found = find_package_specs(
        "#import \"@preview/droplet:0.3.1\": x\n// @preview/droplet:0.3.1 again\n#import \"@preview/other:1.2.3\"\n"
        "#import \"@preview/bad:1\"\n@preview/../../x:1.0.0");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].text(), "@preview/droplet:0.3.1");
    EXPECT_EQ(found[1].text(), "@preview/other:1.2.3");
}

// Only the import lines the program writes name packages to fetch: a
// package name in a quoted string of a profile (a font family), in a
// writer's text or anywhere but at the start of an import line fetches
// nothing.
TEST(PackageSpecs, OnlyImportLinesOfTheMarkupNamePackages) {
    // Only two packages qualify. The indented import does not start its line, "/qwl/dropcap.typ"
    // is a path rather than a package, the second droplet line is a duplicate, and the last import
    // counts although no line feed ends it.
    const std::string markup =
        "#let qwl-size = 11pt\n"
        "#import \"@preview/droplet:0.3.1\": dropcap\n"
        "#set text(font: \"@preview/x:1.0.0\")\n"
        "#text(font: \"#import \\\"@preview/y:1.0.0\\\"\")[a]\n"
        "  #import \"@preview/indented:1.0.0\"\n"
        "Text about \\@preview/z:1.0.0 and \\#import \"@preview/w:1.0.0\"\n"
        "// #import \"@preview/commented:1.0.0\"\n"
        "#import \"@preview/droplet:0.3.1\": dropcap\n"
        "#import \"/qwl/dropcap.typ\": dropcap\n"
        "#import \"@preview/last:2.0.0\"";
    std::vector<std::string> found;
    for (const auto& s : find_import_specs(markup)) found.push_back(s.text());
    EXPECT_EQ(found, (std::vector<std::string>{"@preview/droplet:0.3.1", "@preview/last:2.0.0"}));
}

TEST(PackageStorage, AFontNamedLikeAPackageFetchesNothing) {
    TempDir dir;
    RegistryServer server;
    // The registry really offers this package, so a mistaken fetch would succeed and show up in
    // the counters and on disk instead of hiding behind a download error.
    server.serve("/preview/x-1.0.0.tar.gz", droplet_archive());
    auto state = qwl::testing::make_format_state(dir.path(), server.address());
    auto r = compile_document(*state, "#set text(font: \"@preview/x:1.0.0\")\nText in a font \\@preview/x:1.0.0.\n", {});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(server.requests(), 0);
    EXPECT_EQ(state->packages->downloads(), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "qwl" / "typst-packages" / "preview" / "x"));
}

TEST(PackageStorage, DownloadsOnceWithItsUserAgentAndAgainOnlyWhenAFileIsGone) {
    TempDir dir;
    RegistryServer server;
    server.serve(kDropletPath, droplet_archive());
    auto state = qwl::testing::make_format_state(dir.path(), server.address());

    auto first = compile_document(*state, kDropletMarkup, {});
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(server.requests(), 1);
    ASSERT_EQ(server.user_agents().size(), 1u);
    EXPECT_EQ(server.user_agents()[0], "qwl/0.1.0");
    fs::path pkg = dir.path() / "qwl" / "typst-packages" / "preview" / "droplet" / "0.3.1";
    EXPECT_TRUE(fs::is_regular_file(pkg / "src" / "lib.typ"));

    ASSERT_TRUE(compile_document(*state, kDropletMarkup, {}).ok());
    EXPECT_EQ(server.requests(), 1) << "a cached package is not fetched again";

    // The version folder still exists after this, so its presence alone must not count as a
    // complete copy. The next compile has to notice the lost file and fetch the package again.
    fs::remove(pkg / "src" / "lib.typ");
    auto again = compile_document(*state, kDropletMarkup, {});
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(server.requests(), 2) << "a damaged copy is fetched once more";
    EXPECT_TRUE(fs::is_regular_file(pkg / "src" / "lib.typ"));
    // Nothing is left over from unpacking.
    for (const auto& e : fs::directory_iterator(pkg.parent_path()))
        EXPECT_EQ(e.path().filename(), "0.3.1") << e.path();
}

TEST(PackageStorage, RegistryDownWithEmptyCacheFailsTheCompileWithTheDownloadError) {
    TempDir dir;
    // This state is needed first because it supplies the refusing port. The storage built from
    // that port then replaces its packages before anything is compiled.
    auto state = qwl::testing::make_format_state(dir.path(), "http://127.0.0.1:9");
    // The registry address refuses connections: make it one that surely does.
    auto storage = std::make_shared<PackageStorage>(package_cache_dir(dir.path()),
                                                    "http://127.0.0.1:" + std::to_string(state->refusing_port),
                                                    "qwl/0.1.0");
    state->packages = storage;
    auto r = compile_document(*state, kDropletMarkup, {});
    ASSERT_FALSE(r.ok());
    // rfind with position 0 tests for a prefix. The reason in the parentheses comes from the
    // failed connection, so its wording is left open.
    EXPECT_EQ(r.error().rfind("Typst compilation failed: failed to download package @preview/droplet:0.3.1 (", 0), 0u)
        << r.error();
    EXPECT_NE(r.error().find(" at line 1:9 | context: ...#import"), std::string::npos) << r.error();
    // A failed attempt counts as a download too, and one compile makes just one.
    EXPECT_EQ(storage->downloads(), 1);
}

TEST(PackageStorage, UnknownPackageIsNotFound) {
    TempDir dir;
    RegistryServer server;
    PackageStorage storage(dir.path() / "pkgs", server.address(), "qwl/0.1.0");
    // Calling prepare directly gives the bare storage error, without the prefix and source
    // position that a compile adds.
    auto r = storage.prepare(parse_package_spec("@preview/nothing:1.0.0").value());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "failed to download package @preview/nothing:1.0.0 (not found in the registry)");
}

TEST(PackageStorage, ArchivesThatReachOutsideOrHoldLinksAreRefused) {
    struct Case {
        const char* what;
        std::vector<qwl::testing::TarEntry> entries;
        const char* reason;
    };
    // The third field of an entry is a link target. In the first and last rows a valid typst.toml
    // comes first, so a refusal must also clear away what was already unpacked. "src/../../x"
    // steps into src, back out, and then above the package folder.
    std::vector<Case> cases = {
        {"dot-dot", {{"typst.toml", "x"}, {"../x", "escaped"}}, "entry ../x leaves the package folder"},
        {"nested dot-dot", {{"src/../../x", "escaped"}}, "entry src/../../x leaves the package folder"},
        {"absolute", {{"/tmp/x", "escaped"}}, "entry /tmp/x leaves the package folder"},
        {"symlink", {{"typst.toml", "x"}, {"lib.typ", "", "/etc/passwd"}}, "entry lib.typ is a link"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        RegistryServer server;
        server.serve(kDropletPath, make_tar_gz(c.entries));
        PackageStorage storage(dir.path() / "pkgs", server.address(), "qwl/0.1.0");
        auto r = storage.prepare(parse_package_spec("@preview/droplet:0.3.1").value());
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), std::string("failed to unpack package @preview/droplet:0.3.1 (") + c.reason + ")")
            << c.what;
        EXPECT_FALSE(fs::exists(dir.path() / "pkgs" / "preview" / "droplet" / "0.3.1")) << c.what;
        EXPECT_FALSE(fs::exists(dir.path() / "x")) << c.what;
        EXPECT_FALSE(fs::exists(dir.path() / "pkgs" / "preview" / "x")) << c.what;
        // Unpacking leftovers would sit beside the version folder. The iterator throws if the
        // droplet folder is missing, so that folder must outlive the refusal, but empty.
        for (const auto& e : fs::directory_iterator(dir.path() / "pkgs" / "preview" / "droplet"))
            ADD_FAILURE() << c.what << ": left behind " << e.path();
    }
}

TEST(PackageStorage, OversizedArchiveAndFilesAreRefused) {
    TempDir dir;
    RegistryServer server;
    // 4096 equal letters compress to far less, so the archive passes the download and only the
    // unpacked size exceeds the limit of 1024.
    server.serve(kDropletPath, make_tar_gz({{"big.typ", std::string(4096, 'a')}}));
    PackageLimits small;
    small.max_file = 1024;
    PackageStorage storage(dir.path() / "pkgs", server.address(), "qwl/0.1.0", small);
    auto r = storage.prepare(parse_package_spec("@preview/droplet:0.3.1").value());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "failed to unpack package @preview/droplet:0.3.1 (entry big.typ is too large)");
    PackageLimits tiny;
    // A gzip header and trailer alone take 18 bytes, so 16 refuses any archive while it is still
    // being downloaded. The second storage can share the folder because the first left no package
    // there to be used instead.
    tiny.max_archive = 16;
    PackageStorage storage2(dir.path() / "pkgs", server.address(), "qwl/0.1.0", tiny);
    r = storage2.prepare(parse_package_spec("@preview/droplet:0.3.1").value());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "failed to download package @preview/droplet:0.3.1 (archive too large)");
}

TEST(PackageStorage, NoDataFolderMeansNoPackagesAndNoSharedTempFolder) {
    EXPECT_FALSE(package_cache_dir(std::nullopt).has_value());
    // Without a root, prepare fails at its own stage, and the error does not mention the download.
    PackageStorage storage(std::nullopt, "http://127.0.0.1:9", "qwl/0.1.0");
    auto r = storage.prepare(parse_package_spec("@preview/droplet:0.3.1").value());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "failed to prepare package @preview/droplet:0.3.1 (no folder for packages)");
}

TEST(PackageStorage, DamagedCopyBehindALinkIsNeverDeleted) {
    TempDir dir;
    fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    {
        std::FILE* f = std::fopen((outside / "keep.txt").c_str(), "w");
        std::fputs("keep", f);
        std::fclose(f);
    }
    fs::path root = dir.path() / "pkgs";
    fs::create_directories(root / "preview" / "droplet");
    // The version folder is a link to a folder without the package's files, so it looks like a
    // damaged copy. Replacing it as usual could delete keep.txt through the link.
    fs::create_directory_symlink(outside, root / "preview" / "droplet" / "0.3.1");
    RegistryServer server;
    // A good archive is on offer, so the failure can only come from the link. The request count of
    // zero shows that it is noticed before any download.
    server.serve(kDropletPath, droplet_archive());
    PackageStorage storage(root, server.address(), "qwl/0.1.0");
    auto r = storage.prepare(parse_package_spec("@preview/droplet:0.3.1").value());
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_EQ(server.requests(), 0);
}

}  // namespace
}  // namespace qwl::format
