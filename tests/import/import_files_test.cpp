// The command over real files: archives written by the office suite and pandoc,
// the bad-input table, the caps on what one import reads, and no descriptor
// left open on any path.
#include <dirent.h>

#include <gtest/gtest.h>

#include "import/import.h"
#include "import/import_test_util.h"

namespace qwl::import {
namespace {

// The name is joined on without a look at the disk, so a test can ask for a file that does not
// exist, an empty name or one ending in a space.
std::string fixture(const std::string& name) { return std::string(QWL_FIXTURES_DIR) + "/import/" + name; }

// The count takes in the entries "." and ".." and the descriptor that opendir itself holds while
// reading. These extras are the same from call to call, so the number means something when
// compared with another from this function, not alone.
std::size_t open_descriptors() {
    std::size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        // Left out, this would make the count leak a descriptor of its own, and the next count
        // would come out higher.
        closedir(d);
    }
    return n;
}

// The docx result is checked in detail and then serves as the standard: the other two formats must
// give the same block texts.
TEST(ImportFiles, OneManuscriptInThreeFormats) {
    auto docx = parse_import_file(fixture("lo-three-chapters.docx"), std::nullopt);
    ASSERT_TRUE(docx.ok()) << docx.error();
    EXPECT_EQ(docx->format, "docx");
    EXPECT_EQ(docx->method, "heading");
    ASSERT_EQ(docx->breaks.size(), 3u);
    EXPECT_EQ(docx->breaks[1].title, "Chapter Two");
    // block_index points into blocks, which ties a break to the paragraph that opens its chapter.
    EXPECT_TRUE(docx->blocks[docx->breaks[1].block_index].page_break_before);
    EXPECT_EQ(docx->blocks[1].text, "The lighthouse keeper counted seven ships before dawn.");
    // Stops the test before runs[1] would be read past the end.
    ASSERT_GE(docx->blocks[1].runs.size(), 2u);
    EXPECT_TRUE(docx->blocks[1].runs[1].bold);

    // Here the method is named as "auto", where the docx call passed none; the breaks compared
    // below must still be equal.
    auto odt = parse_import_file(fixture("lo-three-chapters.odt"), "auto");
    ASSERT_TRUE(odt.ok()) << odt.error();
    EXPECT_EQ(odt->format, "odt");
    EXPECT_EQ(texts(odt->blocks), texts(docx->blocks));
    EXPECT_EQ(odt->breaks, docx->breaks);

    auto epub = parse_import_file(fixture("pandoc-three-chapters.epub"), std::nullopt);
    ASSERT_TRUE(epub.ok()) << epub.error();
    EXPECT_EQ(epub->format, "epub");
    EXPECT_EQ(texts(epub->blocks), texts(docx->blocks)) << "no title text from the documents' heads";
    EXPECT_EQ(epub->method, "heading");
}

TEST(ImportFiles, NotesAndCommentsAreLeftOut) {
    for (const char* name : {"lo-note-and-comment.odt", "lo-note-and-comment.docx"}) {
        auto r = parse_import_file(fixture(name), std::nullopt);
        ASSERT_TRUE(r.ok()) << name << ": " << r.error();
        EXPECT_EQ(texts(r->blocks), (std::vector<std::string>{"The map was wrong about the river.",
                                                              "She said nothing at all."}))
            << name;
    }
}

// No chapter start is found in this document, so both calls fall back to one manual break at block
// 0. The method field tells them apart: with none named it reports "none", while a named "pattern"
// is reported back even though it found nothing.
TEST(ImportFiles, AutoAndFallback) {
    auto none = parse_import_file(fixture("lo-note-and-comment.odt"), std::nullopt);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->method, "none");
    EXPECT_EQ(none->breaks, (std::vector<ImportBreak>{{0, "manual", "Chapter 1"}}));
    auto named = parse_import_file(fixture("lo-note-and-comment.odt"), "pattern");
    ASSERT_TRUE(named.ok());
    EXPECT_EQ(named->method, "pattern");
    EXPECT_EQ(named->breaks, (std::vector<ImportBreak>{{0, "manual", "Chapter 1"}}));
}

// The rows also pin the order of checks. The extension is judged before the file is opened, so
// x.doc is refused as unsupported, while missing.DOCX passes, its case ignored, and fails at the
// open.
TEST(ImportFiles, BadInputTable) {
    struct Case {
        std::string path;
        std::string error;  // a prefix when it ends with a space
    } cases[] = {
        {fixture("lo-three-chapters.DOCX.txt"), "Unsupported file format. Only .docx, .odt and .epub are supported."},
        {fixture("x.doc"), "Unsupported file format. Only .docx, .odt and .epub are supported."},
        {fixture("x.docx "), "Unsupported file format. Only .docx, .odt and .epub are supported."},
        {fixture("missing.DOCX"), "open failed: No such file or directory"},
        {fixture("missing.Epub"), "open failed: No such file or directory"},
        {fixture(""), "Unsupported file format. Only .docx, .odt and .epub are supported."},
        {fixture("not-a-zip.docx"), "not a valid docx (zip): "},
        {fixture("no-document.docx"), "docx missing word/document.xml: No such file"},
        {fixture("bad-utf8.docx"), "read document.xml: stream did not contain valid UTF-8"},
        {fixture("mismatched.docx"), "xml parse error at "},
        {fixture("no-content.odt"), "odt missing content.xml: missing content.xml: No such file"},
        {fixture("bad-utf8.odt"), "odt missing content.xml: read content.xml: stream did not contain valid UTF-8"},
        {fixture("malformed.odt"), "xml parse error at "},
        {fixture("no-fullpath.epub"), "could not locate OPF in container.xml"},
        {fixture("fullpath-at-end.epub"), "could not locate OPF in container.xml"},
        {fixture("fullpath-nonascii.epub"), "could not locate OPF in container.xml"},
        {fixture("bomb.docx"), "read document.xml: entry too large"},
        {fixture("bomb-lying.docx"), "read document.xml: "},
        {fixture("spine-100k.epub"), "read OEBPS/ch1.xhtml: entry too large"},
    };
    // One baseline serves the whole table, so a leak shows at the row that causes it.
    std::size_t before = open_descriptors();
    for (const auto& c : cases) {
        auto r = parse_import_file(c.path, std::nullopt);
        ASSERT_FALSE(r.ok()) << c.path;
        // rfind with position 0 can match only at the start, which makes this a prefix test: "xml
        // parse error at " accepts whatever position follows. back() needs a non-empty string, so
        // a row must not leave its error empty.
        if (c.error.back() == ' ') {
            EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.path << " -> " << r.error();
        } else {
            EXPECT_EQ(r.error(), c.error) << c.path;
        }
        EXPECT_EQ(open_descriptors(), before) << "descriptor left open by " << c.path;
    }
    // A folder named like a document opens but is no archive.
    auto dir = parse_import_file(std::string(QWL_FIXTURES_DIR) + "/import/src/..", std::nullopt);
    ASSERT_FALSE(dir.ok());
}

// Both caps end in the same words, "entry too large": first for a single entry over 1024 bytes,
// then for reads that together pass 4096.
TEST(ImportFiles, CapsOnOneEntryAndOnAllReads) {
    zip::Limits tight;
    tight.max_entry = 1024;
    auto one = parse_import_file(fixture("lo-three-chapters.docx"), std::nullopt, tight);
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(one.error(), "read document.xml: entry too large");

    zip::Limits total;
    total.max_total = 4 * 1024;
    auto many = parse_import_file(fixture("pandoc-three-chapters.epub"), std::nullopt, total);
    ASSERT_FALSE(many.ok());
    // Which entry crosses the total depends on the order of reads, so the entry's name is left
    // open and the tail of the message is looked for.
    EXPECT_NE(many.error().find(": entry too large"), std::string::npos) << many.error();
}

}  // namespace
}  // namespace qwl::import
