// Imports of hostile or mistaken files: archives built here that are small
// on disk but declare more than any manuscript (elements nested by the
// hundred thousand, half a million paragraphs), things that are not files at
// all, and text that names entities the file never declares. Each bomb ends
// in its plain error; nothing waits on a pipe; text around an unknown entity
// is kept.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "import/import.h"
#include "support/test_app.h"
#include "util/zip_writer.h"
#include "import/import_test_util.h"

namespace qwl::import {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// The archive of `entries` written to dir/name; its path.
std::string write_archive(const testing::TempDir& dir, const std::string& name, const Entries& entries) {
    zip::Writer w;
    for (const auto& [entry, text] : entries) EXPECT_TRUE(w.add(entry, text, zip::Method::deflate).ok());
    Bytes bytes = w.finish().take();
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return (dir / name).string();
}

Entries docx(std::string body) {
    return {{"word/document.xml", R"(<w:document xmlns:w="w"><w:body>)" + body + "</w:body></w:document>"}};
}

Entries odt_entries(std::string body, std::string styles = "<office:document-styles/>") {
    return {{"content.xml", "<office:document-content><office:body><office:text>" + body +
                                "</office:text></office:body></office:document-content>"},
            {"styles.xml", std::move(styles)}};
}

Entries epub(std::string body, std::string opf_extra = "") {
    return {{"META-INF/container.xml", R"(<container><rootfiles><rootfile full-path="OEBPS/content.opf"/></rootfiles></container>)"},
            {"OEBPS/content.opf", R"(<package><manifest><item id="c1" href="c1.xhtml"/></manifest>)" + opf_extra +
                                      R"(<spine><itemref idref="c1"/></spine></package>)"},
            {"OEBPS/c1.xhtml", "<html><body>" + body + "</body></html>"}};
}

// The bombs at the real bounds: elements opened by the hundred thousand and
// never closed (a million nested paragraphs used to take seconds, a gigabyte
// and an 81 MB reply) and one paragraph more than the bound, in each format.
// Each archive is a few kilobytes to a few dozen.
TEST(ImportBounds, BombsOfEveryFormatEndInTheirPlainError) {
    testing::TempDir dir;
    const ReadLimits limits;
    const std::string too_deep = too_deep_message(limits.max_depth);
    const std::string too_many = too_many_blocks_message(limits.max_blocks);
    EXPECT_EQ(too_deep,
              "The file nests its elements more than 512 levels deep, deeper than any manuscript; it was not imported.");
    EXPECT_EQ(too_many, "The file holds more than 500,000 paragraphs, more than any manuscript; it was not imported.");
    const std::size_t many = 100'000, one_more = limits.max_blocks + 1;
    struct Case {
        const char* name;
        Entries entries;
        std::string error;
    } cases[] = {
        {"nested.docx", docx(repeat("<w:p>", many)), too_deep},
        {"nested-runs.docx", docx("<w:p>" + repeat("<w:r><w:rPr>", many)), too_deep},
        {"paragraphs.docx", docx(repeat("<w:p></w:p>", one_more)), too_many},
        {"nested.odt", odt_entries(repeat("<text:p>", many)), too_deep},
        {"nested-spans.odt", odt_entries("<text:p>" + repeat("<text:span>", many)), too_deep},
        {"paragraphs.odt", odt_entries(repeat("<text:p></text:p>", one_more)), too_many},
        {"nested.epub", epub(repeat("<div>", many)), too_deep},
        {"nested-inline.epub", epub("<p>" + repeat("<b>", many)), too_deep},
        {"paragraphs.epub", epub(repeat("<p>x</p>", one_more)), too_many},
        {"nested-package.epub", epub("<p>x</p>", repeat("<meta>", many)), too_deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_archive(dir, c.name, c.entries);
        EXPECT_LT(std::filesystem::file_size(path), 64u * 1024) << "a small file";
        auto r = parse_import_file(path, std::nullopt);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
    // Exactly at the bounds a file is read.
    auto deep = parse_import_file(
        write_archive(dir, "deep.docx", docx(repeat("<w:sdt>", 507) + "<w:p><w:r><w:t>x</w:t></w:r></w:p>" +
                                              repeat("</w:sdt>", 507))),
        std::nullopt);
    ASSERT_TRUE(deep.ok()) << deep.error();
    EXPECT_EQ(texts(deep->blocks), std::vector<std::string>{"x"});
    // A styles part nested too deep costs its styles, not the import.
    auto styles = parse_import_file(
        write_archive(dir, "styles.odt", odt_entries("<text:p>kept</text:p>", repeat("<style:style>", many))),
        std::nullopt);
    ASSERT_TRUE(styles.ok()) << styles.error();
    EXPECT_EQ(texts(styles->blocks), std::vector<std::string>{"kept"});
}

// The bounds as each reader applies them, at small sizes: paragraphs, pieces
// of text (collected before a paragraph ends) and depth, across the parts of
// one import.
TEST(ImportBounds, EachReaderCountsAgainstTheBoundsItIsGiven) {
    testing::TempDir dir;
    const ReadLimits small{10, 25, 8};
    struct Case {
        const char* name;
        Entries entries;
        std::string error;  // empty: read
    } cases[] = {
        {"ten.docx", docx(repeat("<w:p></w:p>", 10)), ""},
        {"eleven.docx", docx(repeat("<w:p></w:p>", 11)), too_many_blocks_message(10)},
        {"runs.docx", docx("<w:p>" + repeat("<w:r><w:t>a</w:t></w:r>", 26) + "</w:p>"), too_many_runs_message(25)},
        {"runs-ok.docx", docx("<w:p>" + repeat("<w:r><w:t>a</w:t></w:r>", 25) + "</w:p>"), ""},
        {"eleven.odt", odt_entries(repeat("<text:h>h</text:h>", 11)), too_many_blocks_message(10)},
        {"runs.odt", odt_entries("<text:p>" + repeat("a<text:s/>", 13) + "</text:p>"), too_many_runs_message(25)},
        {"deep.odt", odt_entries(repeat("<text:section>", 8)), too_deep_message(8)},
        {"eleven.epub", epub(repeat("<p>x</p>", 11)), too_many_blocks_message(10)},
        {"runs.epub", epub("<p>" + repeat("a<br/>", 13) + "</p>"), too_many_runs_message(25)},
        {"deep.epub", epub(repeat("<span>", 7)), too_deep_message(8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse_import_file(write_archive(dir, c.name, c.entries), std::nullopt, {}, small);
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << r.error();
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        }
    }
    // An EPUB's documents share one count: two of six paragraphs pass ten.
    Entries two = epub(repeat("<p>x</p>", 6));
    two[1].second = R"(<package><manifest><item id="c1" href="c1.xhtml"/></manifest>)"
                    R"(<spine><itemref idref="c1"/><itemref idref="c1"/></spine></package>)";
    auto r = parse_import_file(write_archive(dir, "twice.epub", two), std::nullopt, {}, small);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), too_many_blocks_message(10));
}

// Only a regular file is read: a pipe named like a manuscript used to hold
// the command until some writer opened it, forever.
TEST(ImportBounds, OnlyRegularFilesAreRead) {
    testing::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.docx").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.odt");
    std::filesystem::create_symlink("/dev/zero", dir / "device.epub");
    std::filesystem::create_symlink(dir / "pipe.docx", dir / "link-to-pipe.docx");
    struct Case {
        const char* name;
        const char* error;
    } cases[] = {
        {"pipe.docx", "open failed: not a regular file"},
        {"link-to-pipe.docx", "open failed: not a regular file"},
        {"folder.odt", "open failed: Is a directory"},
        {"device.epub", "open failed: not a regular file"},
    };
    for (const auto& c : cases) {
        auto r = parse_import_file((dir / c.name).string(), std::nullopt);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

// An entity the file never declares no longer costs the text around it: the
// reference alone is left out, and the result says so.
TEST(ImportBounds, UndeclaredEntitiesAreLeftOutAndTheTextKept) {
    testing::TempDir dir;
    struct Case {
        const char* name;
        Entries entries;
        std::vector<std::string> texts;
        std::vector<std::string> warnings;
    } cases[] = {
        {"entities.docx",
         docx("<w:p><w:r><w:t>Caf&eacute; au lait &amp; more&nbsp;</w:t></w:r></w:p>"
              "<w:p><w:r><w:t>Plain</w:t></w:r></w:p>"),
         {"Caf au lait & more", "Plain"},
         {"2 references to undeclared entities were left out of the text (&eacute;, &nbsp;); the text around them "
          "was kept."}},
        {"entities.odt", odt_entries("<text:p>She said &ldquo;no&rdquo; twice</text:p>"),
         {"She said no twice"},
         {"2 references to undeclared entities were left out of the text (&ldquo;, &rdquo;); the text around them "
          "was kept."}},
        // XHTML's own entities resolve in an EPUB; others do not.
        {"entities.epub", epub("<p>a&nbsp;b &bogus; c</p><p>&bogus;</p><p>&foo1;&foo2;&foo3;&foo4;&foo5;&foo6;d</p>"),
         {"a b c", "d"},
         {"8 references to undeclared entities were left out of the text (&bogus;, &foo1;, &foo2;, &foo3;, "
          "&foo4;, …); the text around them was kept."}},
        {"one.docx", docx("<w:p><w:r><w:t>x&y;z</w:t></w:r></w:p>"),
         {"xz"},
         {"1 reference to an undeclared entity was left out of the text (&y;); the text around it was kept."}},
        {"none.docx", docx("<w:p><w:r><w:t>Tom &amp; Jerry</w:t></w:r></w:p>"), {"Tom & Jerry"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = parse_import_file(write_archive(dir, c.name, c.entries), std::nullopt);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(texts(r->blocks), c.texts);
        EXPECT_EQ(r->warnings, c.warnings);
        EXPECT_EQ(to_json(*r)["warnings"], Json(c.warnings)) << "the reply carries them last";
        EXPECT_EQ(to_json(*r).back(), Json(c.warnings));
    }
}

}  // namespace
}  // namespace qwl::import
