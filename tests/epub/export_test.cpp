// The export through the dispatcher: entry names, sections and landmarks by
// role, the content document's exact frame, metadata rules, the navigation
// documents, and the same bytes for the same book under a pinned clock.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

#include "db/project_fixture.h"
#include "epub/export.h"
#include "epub/validate.h"
#include "util/clock.h"
#include "util/zip_reader.h"

namespace qwl::testing {
namespace {

// Runs exports through the application's command dispatcher on a fixture project and opens the
// resulting book again to look at its entries. A test builds a request from chapter() and page(),
// passes it to export_bytes(), and hands the bytes to entries(), which returns the contents by
// name and notes the archive order in names_. The clock is pinned for the length of each test,
// because the modification date ends up in the book and would otherwise change its bytes.
class EpubExportTest : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        // 1767225600 seconds after the epoch is 2026-01-01T00:00:00Z, the value the metadata test
        // looks for in dcterms:modified. Change both together.
        auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));
        clock::set_for_testing([at] { return at; });
    }
    void TearDown() override { clock::set_for_testing(nullptr); }

    // Language, description and css start out empty, so a test that leaves them alone exercises
    // the fallbacks. No compression_level is set; the picture test adds it itself.
    static Json request(Json chapters, Json front = Json::array(), Json back = Json::array()) {
        Json r = Json::object();
        r["title"] = "Book";
        r["author"] = "Ann";
        r["language"] = "";
        r["description"] = "";
        r["chapters"] = std::move(chapters);
        r["front_pages"] = std::move(front);
        r["back_pages"] = std::move(back);
        r["css"] = "";
        return r;
    }
    static Json chapter(const std::string& title, const std::string& html = "<p>x</p>") {
        return Json{{"title", title}, {"subtitle", ""}, {"html", html}};
    }
    // The position is "front" even for pages that a test puts into back_pages. The names back_00
    // and back_01 checked below show that the array a page is in decides its place, not this
    // field.
    static Json page(const std::string& title, const std::string& role) {
        return Json{{"title", title}, {"role", role}, {"html", "<p>p</p>"}, {"position", "front"}};
    }

    // The request is wrapped under the key "request" and sent as JSON text, so argument parsing is
    // tested along with the export. A failed call is reported here, but the function still returns
    // whatever bytes the reply holds.
    Bytes export_bytes(const Json& req) {
        Json args = Json::object();
        args["request"] = req;
        Reply r = app().call("export_epub", args.dump());
        EXPECT_TRUE(r.ok()) << r.text;
        EXPECT_EQ(r.kind, Reply::Kind::Bytes);
        return r.bytes;
    }

    // Entry name -> content.
    std::map<std::string, std::string> entries(const Bytes& epub) {
        std::map<std::string, std::string> out;
        zip::OpenError oe;
        auto reader = zip::Reader::open_memory({reinterpret_cast<const char*>(epub.data()), epub.size()}, oe);
        EXPECT_TRUE(reader) << oe.message;
        if (!reader) return out;
        names_ = reader->names();
        for (const auto& n : reader->names()) {
            zip::EntryError ee;
            // An entry that can't be read gets a placeholder text instead of stopping the loop, so
            // the content checks on it fail under its own name.
            out[n] = reader->read(n, ee).value_or("<unreadable>");
        }
        return out;
    }
    // Entry names in archive order, which the map returned by entries() loses because it sorts by
    // name. Each successful entries() call overwrites it, so read it after the call for the book
    // in question.
    std::vector<std::string> names_;
};

TEST_F(EpubExportTest, NamesSectionsAndLandmarksFollowTheRoles) {
    Json chapters = Json::array();
    // 101 chapters take the file number past two digits. Files count from 0 with at least two
    // digits and section ids count from 1, so the last chapter is chapter_100.xhtml with the id
    // chapter-101.
    for (int i = 0; i < 101; ++i) chapters.push_back(chapter(fmt::format("C{}", i + 1)));
    // The last two roles are not in the role table. In "a b/é" the space, the slash and the é each
    // become one dash, giving page-a-b--; the é is two bytes in UTF-8 but still yields a single
    // dash. "Title" differs from "title" by case alone, which is enough to make it bodymatter,
    // while its id keeps the capital.
    Json front = Json::array({page("Title", "title"), page("Contents", "toc"), page("Rights", "copyright"),
                              page("Odd", "a b/\xC3\xA9"), page("Cased", "Title")});
    Json back = Json::array({page("End", "title"), page("", "")});
    Bytes epub = export_bytes(request(chapters, front, back));
    auto e = entries(epub);
    EXPECT_TRUE(epub::validate_epub_bytes({reinterpret_cast<const char*>(epub.data()), epub.size()}).empty());

    EXPECT_NE(e["OEBPS/chapter_00.xhtml"].find("<section epub:type=\"chapter\" id=\"chapter-1\">\n<p>x</p>\n</section>"),
              std::string::npos);
    EXPECT_NE(e["OEBPS/chapter_100.xhtml"].find("id=\"chapter-101\""), std::string::npos);
    const std::pair<const char*, const char*> sections[] = {
        {"OEBPS/front_00.xhtml", "<section epub:type=\"titlepage\" id=\"page-title\">"},
        {"OEBPS/front_01.xhtml", "<section epub:type=\"toc\" id=\"page-toc\">"},
        {"OEBPS/front_02.xhtml", "<section epub:type=\"copyright-page\" id=\"page-copyright\">"},
        {"OEBPS/front_03.xhtml", "<section epub:type=\"bodymatter\" id=\"page-a-b--\">"},
        {"OEBPS/front_04.xhtml", "<section epub:type=\"bodymatter\" id=\"page-Title\">"},
        {"OEBPS/back_00.xhtml", "<section epub:type=\"titlepage\" id=\"page-title\">"},
        {"OEBPS/back_01.xhtml", "<section epub:type=\"bodymatter\" id=\"page-\">"},
    };
    // A missing file makes e[file] an empty string, so the search fails and prints the file name.
    // The map may grow here, but the references taken from it below stay valid, as std::map never
    // moves its elements.
    for (const auto& [file, section] : sections) EXPECT_NE(e[file].find(section), std::string::npos) << file;

    const std::string& nav = e["OEBPS/nav.xhtml"];
    EXPECT_NE(nav.find("<h1>Table Of Contents</h1>"), std::string::npos);
    // Links with an epub:type are landmarks; links in the contents list have none. That is how the
    // checks below tell the two lists apart.
    EXPECT_NE(nav.find("<li><a epub:type=\"titlepage\" href=\"front_00.xhtml\">Title</a></li>"), std::string::npos);
    EXPECT_NE(nav.find("<li><a epub:type=\"toc\" href=\"front_01.xhtml\">Contents</a></li>"), std::string::npos);
    // This page has the role "title" and its section is a titlepage, yet its landmark is
    // bodymatter: for back pages the landmark doesn't follow the role, as it does for the front
    // pages above.
    EXPECT_NE(nav.find("<li><a epub:type=\"bodymatter\" href=\"back_00.xhtml\">End</a></li>"), std::string::npos);
    // A document without a title: no contents entry, its landmark and <title>
    // carry the book's title.
    EXPECT_NE(nav.find("<li><a epub:type=\"bodymatter\" href=\"back_01.xhtml\">Book</a></li>"), std::string::npos);
    EXPECT_EQ(nav.find("<li><a href=\"back_01.xhtml\">"), std::string::npos);
    EXPECT_NE(e["OEBPS/back_01.xhtml"].find("<title>Book</title>"), std::string::npos);

    const std::string& ncx = e["OEBPS/toc.ncx"];
    EXPECT_NE(ncx.find("playOrder=\"1\""), std::string::npos);
    EXPECT_NE(ncx.find("playOrder=\"107\""), std::string::npos);  // 5 front + 101 chapters + 1 titled back page
    EXPECT_EQ(ncx.find("playOrder=\"108\""), std::string::npos);

    // Entry order: the fixed ones, the stylesheet, the documents in reading
    // order, then the generated ones.
    ASSERT_GE(names_.size(), 8u);
    EXPECT_EQ(names_[0], "mimetype");
    EXPECT_EQ(names_[3], "OEBPS/stylesheet.css");
    EXPECT_EQ(names_[4], "OEBPS/front_00.xhtml");
    // Four entries come before the documents and the five front pages take indexes 4 to 8, so the
    // first chapter is at 9.
    EXPECT_EQ(names_[9], "OEBPS/chapter_00.xhtml");
    // Two more entries follow the package document.
    EXPECT_EQ(names_[names_.size() - 3], "OEBPS/content.opf");
}

TEST_F(EpubExportTest, MetadataFallbacksAndTheSameBytesTwice) {
    Json req = request(Json::array({chapter(""), chapter("")}));
    req["title"] = "";
    req["author"] = "";
    Bytes first = export_bytes(req);
    // Equal bytes need more than the pinned clock: nothing random, such as a fresh book
    // identifier, may enter the export either.
    EXPECT_EQ(first, export_bytes(req));
    auto e = entries(first);
    const std::string& opf = e["OEBPS/content.opf"];
    EXPECT_NE(opf.find("<dc:title>Untitled</dc:title>"), std::string::npos);
    EXPECT_NE(opf.find("<dc:language>en</dc:language>"), std::string::npos);
    // An empty author or description leaves its element out, whereas an empty title or language is
    // replaced by a default.
    EXPECT_EQ(opf.find("dc:creator"), std::string::npos);
    EXPECT_EQ(opf.find("dc:description"), std::string::npos);
    EXPECT_NE(opf.find("<meta property=\"dcterms:modified\">2026-01-01T00:00:00Z</meta>"), std::string::npos);
    // No document has a title: the contents list the first under the book's.
    EXPECT_NE(e["OEBPS/nav.xhtml"].find("<li><a href=\"chapter_00.xhtml\">Untitled</a></li>"), std::string::npos);
    EXPECT_NE(e["OEBPS/toc.ncx"].find("<text>Untitled</text>\n      </navLabel>\n      <content src=\"chapter_00.xhtml\" />"),
              std::string::npos);

    req["author"] = "Ann";
    req["description"] = "About <it>";
    // Two spaces are not empty: the language is not trimmed, so no fallback to "en" takes place
    // and the spaces reach the package document.
    req["language"] = "  ";
    // Must be a copy, not a reference as above: the map returned by entries() is a temporary and
    // is gone after this statement.
    const std::string opf2 = entries(export_bytes(req))["OEBPS/content.opf"];
    EXPECT_NE(opf2.find("<dc:creator id=\"epub-creator-0\">Ann</dc:creator>"), std::string::npos);
    EXPECT_NE(opf2.find("<dc:description>About &lt;it&gt;</dc:description>"), std::string::npos);
    EXPECT_NE(opf2.find("<dc:language>  </dc:language>"), std::string::npos);
}

TEST_F(EpubExportTest, PicturesThatDoNotDecodeGoInAsStoredAndEveryPhaseIsLogged) {
    // Picture 8 is four bytes that are no image format, so re-encoding can't succeed. There is no
    // row 77, which makes the second reference unreadable.
    exec("INSERT INTO image_blobs (id, data, mime, byte_size, hash) VALUES (8, X'00112233', 'application/octet-stream', 4, 'g')");
    // The setting is text, and the plus sign checks that "+8" is still read as picture 8.
    exec("INSERT INTO project_settings (key, value) VALUES ('cover_image_id', '+8')");
    Json req = request(Json::array({chapter("One", "<p><img src=\"qwl-image://8\" alt=\"\"/><img src=\"qwl-image://77\" alt=\"\"/></p>")}));
    // Asks for re-encoding, so the unchanged bytes below prove the fallback and not merely that no
    // compression was requested.
    req["compression_level"] = "compact";
    auto e = entries(export_bytes(req));
    // The length is given explicitly because the first byte is zero; without it the string would
    // end before it began.
    EXPECT_EQ(e["OEBPS/images/img-8.bin"], std::string("\x00\x11\x22\x33", 4));
    // The same picture goes in a second time under the cover's own name, although it is already
    // there as img-8.
    EXPECT_EQ(e["OEBPS/cover.bin"], std::string("\x00\x11\x22\x33", 4));
    EXPECT_NE(e["OEBPS/chapter_00.xhtml"].find("<p><img src=\"images/img-8.bin\" alt=\"\"/></p>"), std::string::npos);

    std::string log = read_file(app().data_dir() / "data" / "logs" / "Quirewell.log");
    EXPECT_NE(log.find("[app_lib::epub][INFO] [epub] image 77 could not be read; its reference is left out"),
              std::string::npos)
        << log;
    // Durations vary from run to run, so any number of milliseconds matches. The picture count is
    // fixed at 1: picture 8 from the chapter is counted, while the cover and the missing picture
    // 77 are not.
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(\[epub\] timing: cover_load=\d+ms setup=\d+ms front_images=\d+ms chapter_images=\d+ms )"
                        R"(back_images=\d+ms add_resources=\d+ms add_content=\d+ms generate=\d+ms fix_opf=\d+ms )"
                        R"(total=\d+ms \| 1 images \(0\.0MB\))")))
        << log;
    // Here the count is 2, because both the cover and img-8 are written as stored entries. The
    // number of entries copied raw is left open.
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(\[epub\] fix_opf breakdown: open=\d+ms raw_copy=\d+ms \(\d+ entries\) stored=\d+ms )"
                        R"(\(2 entries, 0\.0MB\) opf_patch=\d+ms finish=\d+ms)")))
        << log;
}

TEST_F(EpubExportTest, RefusesABookWithNothingInIt) {
    Json args = Json::object();
    args["request"] = request(Json::array());
    EXPECT_EQ(app().fail("export_epub", args.dump()), epub::kNothingToExport);
}

TEST(EpubDocument, FramesTheSectionAndEscapesTheTitleOnly) {
    // Despite its name the function builds a whole document from a title and a body. In the title
    // &, <, > and the double quote are escaped and the single quote is not; text that is already
    // escaped is escaped again, so &amp; becomes &amp;amp;. The body goes in untouched, which is
    // why &nbsp; survives, and no newline follows the closing html tag.
    EXPECT_EQ(epub::xhtml_escape("A & <B> \"C\" 'D' &amp;", "<section>\n&nbsp;</section>"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE html>\n"
              "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
              "<head>\n"
              "  <meta charset=\"UTF-8\" />\n"
              "  <title>A &amp; &lt;B&gt; &quot;C&quot; 'D' &amp;amp;</title>\n"
              "  <link rel=\"stylesheet\" type=\"text/css\" href=\"stylesheet.css\" />\n"
              "</head>\n"
              "<body>\n"
              "<div class=\"ebook-body\">\n"
              "<section>\n&nbsp;</section>\n"
              "</div>\n"
              "</body>\n"
              "</html>");
}

TEST(EpubDocument, RoleTable) {
    const std::pair<const char*, const char*> roles[] = {
        {"title", "titlepage"},   {"toc", "toc"},         {"preface", "preface"},
        {"epigraph", "epigraph"}, {"foreword", "foreword"}, {"prologue", "prologue"},
        {"epilogue", "epilogue"}, {"glossary", "glossary"}, {"copyright", "copyright-page"},
        {"afterword", "afterword"}, {"dedication", "dedication"}, {"bibliography", "bibliography"},
        {"acknowledgments", "acknowledgments"}, {"Title", "bodymatter"}, {"copyright-page", "bodymatter"},
        {"index", "bodymatter"}, {"", "bodymatter"},
    };
    for (const auto& [role, type] : roles) EXPECT_EQ(epub::page_role_epub_type(role), type) << role;
}

}  // namespace
}  // namespace qwl::testing
