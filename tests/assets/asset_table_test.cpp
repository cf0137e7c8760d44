// The embedded front end's table: how request paths resolve (the single-page
// fallback, trailing slash, percent-decoding, paths that try to leave the
// table), which content type each answer gets, damaged streams, the packed
// layout, and that every file the program carries is the file the front-end
// build produced.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "assets/asset_table.h"
#include "support/test_app.h"

namespace qwl {
namespace {

// Encodes in one shot. The buffer takes the library's worst-case bound plus 16 spare bytes, and is
// then cut to the length actually written. Empty data still yields a non-empty stream, so an empty
// file has an entry to decode. The check is an EXPECT because ASSERT's bare return does not
// compile in a function that returns a value.
std::string compress(std::string_view data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
    // Passed in as the buffer's capacity and overwritten with the number of bytes produced, so it
    // has to be read again after the call.
    std::size_t size = out.size();
    bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
    EXPECT_TRUE(ok);
    out.resize(size);
    return out;
}

const std::string kIndex = "<!doctype html>\n<html><head><title>t</title></head><body></body></html>\n";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a png";
// The length is spelled out because the header holds zero bytes: 4 for RIFF, 4 for the size field,
// 8 for "WAVEfmt ". Built from a plain C string it would end after five bytes, before WAVE.
const std::string kWav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + "samples";
const std::string kWoff2 = "wOF2 font bytes";

// Builds the table that the lookup tests share. Files are listed as plain text and compressed on
// the way in, since the table takes streams. The three WAV bodies end differently, so an answer
// taken from the wrong sound set shows up as a wrong body, not just as a wrong key.
std::shared_ptr<const AssetTable> small_table() {
    std::vector<std::pair<std::string, std::string>> files = {
        {"/index.html", kIndex},
        {"/robots.txt", "User-agent: *\n"},
        {"/simple-icon.png", kPng},
        {"/_app/version.json", "{\"version\":\"1\"}"},
        {"/_app/immutable/entry/start.js", "export const x = 1;"},
        {"/_app/immutable/assets/a.css", "body{}"},
        {"/_app/immutable/assets/font.woff2", kWoff2},
        {"/_app/immutable/chunks/m.mjs", "export {}"},
        {"/icons/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
        {"/sounds/key-sounds/bops/.gitkeep", ""},
        {"/sounds/key-sounds/bops/space1.wav", kWav},
        {"/sounds/key-sounds/clicky-clacky/space1.wav", kWav + "clicky"},
        {"/sounds/key-sounds/typewriter/space5.wav", kWav + "typewriter"},
        {"/about.html", "<html><body>about</body></html>"},
        {"/guide/index.html", "<!DOCTYPE html><p>guide</p>"},
        {"/caf\xC3\xA9.txt", "accented"},
        {"/odd\xEF\xBF\xBD.txt", "replacement"},
    };
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto& [path, body] : files) entries.emplace_back(path, compress(body));
    // A stream that does not decode: as good as absent.
    entries.emplace_back("/damaged.js", "\x1b\xff\xff\xff not brotli");
    // A complete stream with two bytes after it. A decoder that stops at the end of the stream
    // would accept this one, so the entry holds the table to input that is used up exactly.
    entries.emplace_back("/damaged", compress("trailing garbage") + "xx");
    return AssetTable::from_entries(std::move(entries));
}

// One request and the answer expected for it. The key serves twice: it is compared with the key
// reported, and it fetches the body to compare with.
struct LookupCase {
    const char* path;
    const char* key;   // the file that answers
    const char* type;
    const char* why;
};

TEST(AssetLookup, RequestPathsResolveAsTheAssetServerPromises) {
    auto table = small_table();
    // The rows follow one order of attempts: the cleaned path itself, then with ".html", then with
    // "/index.html", and last the page. So "/guide/" loses its slash, finds neither "/guide" nor
    // "/guide.html", and is answered by "/guide/index.html". A miss shows up as the page's key
    // with type text/html, not as an error, which is why the key is checked as well as success.
    const LookupCase cases[] = {
        {"/", "/index.html", "text/html", "the root is the page"},
        {"", "/index.html", "text/html", "so is the empty path"},
        {"/index.html", "/index.html", "text/html", "the page by name"},
        {"/project/x/outline", "/index.html", "text/html", "client routes fall back to the page"},
        {"/chapters", "/index.html", "text/html", "a secondary window's route"},
        {"/heatmap?entities=1,2", "/index.html", "text/html", "the query plays no part"},
        {"/robots.txt#frag", "/robots.txt", "text/plain", "nor does a fragment"},
        {"/robots.txt", "/robots.txt", "text/plain", "text file by extension"},
        {"/simple-icon.png", "/simple-icon.png", "image/png", "PNG by signature"},
        {"/sounds/key-sounds/bops/space1.wav", "/sounds/key-sounds/bops/space1.wav", "audio/x-wav", "WAV by signature"},
        {"/_app/immutable/assets/font.woff2", "/_app/immutable/assets/font.woff2", "application/font-woff", "WOFF2 by signature"},
        {"/_app/immutable/entry/start.js", "/_app/immutable/entry/start.js", "text/javascript", "scripts"},
        {"/_app/immutable/chunks/m.mjs", "/_app/immutable/chunks/m.mjs", "text/javascript", "module scripts"},
        {"/_app/immutable/assets/a.css", "/_app/immutable/assets/a.css", "text/css", "style sheets"},
        {"/_app/version.json", "/_app/version.json", "application/json", "JSON"},
        {"/_app/version.json/", "/_app/version.json", "application/json", "one trailing slash is dropped"},
        {"/icons/logo.svg", "/icons/logo.svg", "image/svg+xml", "SVG is never sniffed as markup"},
        {"/sounds/key-sounds/bops/.gitkeep", "/sounds/key-sounds/bops/.gitkeep", "text/html", "empty file, unknown extension"},
        {"/sounds/key-sounds/typewriter/space5.wav", "/sounds/key-sounds/typewriter/space5.wav", "audio/x-wav", "exists in one set"},
        {"/sounds/key-sounds/bops/space5.wav", "/index.html", "text/html", "but not in another: the page"},
        {"/sounds/key-sounds/clicky%2Dclacky/space1.wav", "/sounds/key-sounds/clicky-clacky/space1.wav", "audio/x-wav",
         "percent-encoding is decoded"},
        {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt", "text/plain", "encoded UTF-8 names"},
        {"/odd%FF.txt", "/odd\xEF\xBF\xBD.txt", "text/plain", "bad UTF-8 becomes U+FFFD, not an error"},
        {"/about", "/about.html", "text/html", "\".html\" is tried second"},
        {"/guide", "/guide/index.html", "text/html", "then \"/index.html\""},
        {"/guide/", "/guide/index.html", "text/html", "with a trailing slash too"},
        {"//robots.txt", "/robots.txt", "text/plain", "empty components are dropped"},
        {"/../../etc/passwd", "/index.html", "text/html", "\"..\" is never resolved: no file, the page"},
        {"/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html", "nor when encoded"},
        {"/_app/../robots.txt", "/index.html", "text/html", "\"..\" inside the table is not a way around either"},
        {"/%zz", "/index.html", "text/html", "a broken escape stays literal: the page"},
        {"/robots.txt%", "/index.html", "text/html", "a lone % at the end"},
        {"/robots.txt%2", "/index.html", "text/html", "an escape cut short"},
        {"/damaged.js", "/index.html", "text/html", "a stream that does not decode counts as absent"},
        {"/damaged", "/index.html", "text/html", "so does one with bytes after its end"},
    };
    for (const auto& c : cases) {
        // Puts the request and its reason into a failure message, since the checks below are
        // shared by all rows.
        SCOPED_TRACE(std::string(c.path) + " (" + c.why + ")");
        auto r = serve_asset(*table, c.path);
        // Has to be an ASSERT: the lines below read the result's value, which a failed lookup does
        // not have.
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->key, c.key);
        EXPECT_EQ(r->content_type, c.type);
        // If the expected file is itself missing from the table, the marker text makes the
        // comparison fail readably instead of reading an empty optional.
        EXPECT_EQ(r->body, table->get(c.key).value_or("<absent>"));
    }
}

// With no "/index.html" in the table the last fallback has nothing to give, and the error names
// the request. A file that is present is still served, so the page is needed for misses alone.
TEST(AssetLookup, WithoutAnIndexAMissIsAnError) {
    auto table = AssetTable::from_entries({{"/robots.txt", compress("x")}});
    auto r = serve_asset(*table, "/nowhere");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "asset not found: /nowhere");
    EXPECT_TRUE(serve_asset(*table, "/robots.txt").ok());
}

// Direct lookups do none of the cleaning that request paths get: case counts and the leading slash
// is part of the key.
TEST(AssetLookup, KeysAreExactBytes) {
    auto table = small_table();
    EXPECT_TRUE(table->contains("/robots.txt"));
    EXPECT_FALSE(table->contains("/Robots.txt"));
    EXPECT_FALSE(table->contains("robots.txt"));
    EXPECT_FALSE(table->get("/damaged.js").has_value());
    // An empty file is present with an empty body, which differs from the empty optional that a
    // damaged stream gives. Code that tests the body's length instead of the optional would
    // confuse the two.
    EXPECT_EQ(table->get("/sounds/key-sounds/bops/.gitkeep"), std::optional<std::string>(""));
}

// Calls the type function directly, so names and bodies can disagree on purpose. Whatever neither
// the bytes nor the extension settles ends as text/html.
TEST(AssetContentType, SignatureFirstThenExtension) {
    struct Case {
        const char* path;
        std::string body;
        const char* type;
    };
    // A sniffed tag has to match as a whole name: "<pre>" starts with the same two characters as
    // "<p>" but is left to its extension. The last row needs its explicit length of 12 to get past
    // the zero bytes to WAVX; with the signature refused, ".wav" alone does not make it audio.
    const Case cases[] = {
        {"/x.js", kPng, "image/png"},                      // the bytes win over the name
        {"/x.txt", "  \n<!DOCTYPE html><html>", "text/html"},  // markup after white space
        {"/x.txt", "<p>para</p>", "text/html"},
        {"/x.txt", "<pre>", "text/plain"},                  // not one of the sniffed tags
        {"/x.css", "<a>", "text/html"},
        {"/x.svg", "<html>", "image/svg+xml"},              // SVG is taken by name only
        {"/x.json", "[]", "application/json"},
        {"/x.html", "plain words", "text/html"},
        {"/x.bin", "\x01\x02", "text/html"},                // unknown extension
        {"/noext", "words", "text/html"},
        {"/x.JS", "x", "text/html"},                        // extensions are exact
        {"/x.wav", std::string("RIFF\0\0\0\0WAVX", 12), "text/html"},  // not quite a WAV header
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(asset_content_type(c.path, c.body), c.type);
    }
}

// Decoding has two stages: escapes become bytes, then bytes that are not UTF-8 become U+FFFD. In
// "%E2%82x" the bytes E2 82 begin a three-byte character that x interrupts, so they give one
// replacement and x survives. In "%ED%A0%80" A0 cannot follow ED, so each of the three bytes is
// replaced separately.
TEST(AssetPaths, PercentDecodingNeverFails) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"a%20b", "a b"},
        {"%41%62", "Ab"},
        {"%e2%82%ac", "\xE2\x82\xAC"},
        {"%", "%"},
        {"%4", "%4"},
        {"%g1", "%g1"},
        {"%FF", "\xEF\xBF\xBD"},
        {"%E2%82", "\xEF\xBF\xBD"},            // a cut-off sequence is one replacement
        {"%E2%82x", "\xEF\xBF\xBDx"},
        {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong forms are not UTF-8
        {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // nor are surrogates
        {"%00", std::string("\0", 1).c_str()},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        if (std::string(in) == "%00") {
            // The expected value carries its length of 1; compared as a C string, a lone zero byte
            // would read as empty text.
            EXPECT_EQ(percent_decode_lossy(in), std::string("\0", 1));
        } else {
            EXPECT_EQ(percent_decode_lossy(in), out);
        }
    }
}

// A key is a leading slash plus the non-empty components joined by single slashes. Because ".."
// stays as text, "/_app/../robots.txt" is simply a key that no file has, and the lookup falls
// through to the page.
TEST(AssetPaths, KeysKeepDotComponentsAsWritten) {
    EXPECT_EQ(asset_key("index.html"), "/index.html");
    EXPECT_EQ(asset_key("a//b/"), "/a/b");
    EXPECT_EQ(asset_key("./a/../b"), "/./a/../b");
    EXPECT_EQ(asset_key(""), "/");
}

// ---- the packed layout ----------------------------------------------------------

void put_u32(std::string& s, std::uint32_t v) {
    // Writes the low byte first whatever the host's byte order: 258, or 0x102, becomes 02 01 00
    // 00.
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Builds a packed table by hand: an 8-byte magic, the version, the entry count, then 16 bytes of
// index per entry, then keys and streams. The version is a parameter so that a test can ask for
// one the reader does not know.
std::string pack(const std::vector<std::pair<std::string, std::string>>& entries, std::uint32_t version = 1) {
    std::string header = "QWLASSET";
    put_u32(header, version);
    put_u32(header, static_cast<std::uint32_t>(entries.size()));
    // Offsets count from the start of the blob, so the payload's position must be known before the
    // index is written. With two entries it is 16 + 2 * 16 = 48: the key "/z.txt" lies at 48 and
    // its stream at 54.
    std::uint32_t offset = static_cast<std::uint32_t>(header.size() + 16 * entries.size());
    std::string index, payload;
    for (const auto& [k, v] : entries) {
        // Each offset is taken before its bytes are appended; the other way round it would point
        // past them.
        put_u32(index, offset + static_cast<std::uint32_t>(payload.size()));
        put_u32(index, static_cast<std::uint32_t>(k.size()));
        payload += k;
        put_u32(index, offset + static_cast<std::uint32_t>(payload.size()));
        put_u32(index, static_cast<std::uint32_t>(v.size()));
        payload += v;
    }
    return header + index + payload;
}

TEST(AssetBlob, ReadsPackedTablesInAnyOrderAndRefusesDamagedOnes) {
    // "/z.txt" comes before "/index.html" on purpose, so a reader that relied on sorted entries
    // would miss one of them.
    std::string blob = pack({{"/z.txt", compress("zed")}, {"/index.html", compress(kIndex)}});
    auto t = AssetTable::from_owned_blob(blob);
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t.value()->size(), 2u);
    EXPECT_EQ(t.value()->get("/z.txt"), std::optional<std::string>("zed"));
    EXPECT_EQ(serve_asset(*t.value(), "/").value().body, kIndex);

    // Shortens only the last stream. Header and index stay whole, so it is the entry's own bounds
    // that are exceeded.
    std::string truncated = blob.substr(0, blob.size() - 3);
    std::string bad_magic = blob;
    bad_magic[0] = 'X';
    std::string huge_count = blob;
    // Byte 12 is the low byte of the count, after 8 bytes of magic and 4 of version. The count
    // goes from 2 to 255, and an index of 255 * 16 = 4080 bytes does not fit in this small blob.
    huge_count[12] = '\xff';
    const std::pair<std::string, const char*> broken[] = {
        {"", "asset table: not a packed asset table"},
        {bad_magic, "asset table: not a packed asset table"},
        {pack({}, 2), "asset table: unknown format version"},
        {huge_count, "asset table: index runs past the end"},
        {truncated, "asset table: entry runs past the end"},
    };
    for (const auto& [bytes, message] : broken) {
        auto r = AssetTable::from_owned_blob(bytes);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), message);
    }
}

// ---- what the program carries ----------------------------------------------------

using testing::read_file;

// The packer notes the folder it packed beside the table; the program's own
// copy, extracted, must equal that folder file for file.
TEST(EmbeddedAssets, EveryStreamDecompressesToTheBuiltFile) {
    std::filesystem::path build = testing::bin_dir().parent_path();
    std::string listing = read_file(build / "gen" / "frontend_assets.bin.list");
    ASSERT_FALSE(listing.empty()) << "no packing list in " << build;
    std::istringstream lines(listing);
    std::string first;
    std::getline(lines, first);
    ASSERT_EQ(first.rfind("# source: ", 0), 0u);
    // Skips the ten characters of the prefix checked above.
    std::string source = first.substr(10);
    std::map<std::string, std::size_t> listed;
    // Each remaining line is a key, a tab and the file's size in bytes.
    for (std::string line; std::getline(lines, line);) {
        auto tab = line.find('\t');
        listed[line.substr(0, tab)] = std::stoul(line.substr(tab + 1));
    }
    ASSERT_TRUE(listed.count("/index.html"));

    testing::TempDir out;
    std::string cmd = (testing::bin_dir() / "quirewell-cli").string() + " assets extract " + out.path().string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    std::size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out.path())) {
        if (!e.is_regular_file()) continue;
        ++files;
        std::string key = "/" + std::filesystem::relative(e.path(), out.path()).generic_string();
        SCOPED_TRACE(key);
        // Stops before the lookup by key below: indexing the map with an unknown key would insert
        // it and spoil the final count.
        ASSERT_TRUE(listed.count(key)) << "embedded but not built";
        std::string embedded = read_file(e.path());
        EXPECT_EQ(embedded.size(), listed[key]);
        // A placeholder table has no folder to compare with, so only names and sizes are checked
        // for it.
        if (source != "(placeholder)") {
            EXPECT_TRUE(embedded == read_file(source + key)) << "differs from the build";
        }
    }
    // Each extracted file was found in the list, so equal counts mean that no listed file is
    // missing either.
    EXPECT_EQ(files, listed.size());
}

}  // namespace
}  // namespace qwl
