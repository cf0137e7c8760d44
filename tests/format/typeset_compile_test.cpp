// Typesetting sources of a real project: the golden sources of matter pages
// (byte for byte), and that they and the escaped writer's text compile with
// the engine and keep their text in the PDF.
#include <glib.h>
#include <poppler.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "db/books.h"
#include "db/chapters.h"
#include "db/format_pages.h"
#include "db/format_profiles.h"
#include "db/images.h"
#include "db/project_fixture.h"
#include "db/settings.h"
#include "format/engine/compile.h"
#include "format/markup/typeset_source.h"
#include "support/format_engine.h"
#include "yjs/fixture.h"
#include "support/test_app.h"

namespace qwl::format {
namespace {

const char* kRedSquare =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\"><rect width=\"40\" height=\"30\" "
    "fill=\"#c33\"/></svg>";
const char* kBlueWide =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"80\" height=\"30\"><rect width=\"80\" height=\"30\" "
    "fill=\"#33c\"/></svg>";

// The text of every page of a PDF, pages joined by a form feed.
std::string pdf_text(const std::string& pdf) {
    GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
    GError* error = nullptr;
    PopplerDocument* doc = poppler_document_new_from_bytes(bytes, nullptr, &error);
    std::string out;
    if (!doc) {
        ADD_FAILURE() << (error ? error->message : "unreadable PDF");
        if (error) g_error_free(error);
        g_bytes_unref(bytes);
        return out;
    }
    for (int i = 0; i < poppler_document_get_n_pages(doc); ++i) {
        PopplerPage* page = poppler_document_get_page(doc, i);
        char* text = poppler_page_get_text(page);
        if (text) out += text;
        out += '\f';
        g_free(text);
        g_object_unref(page);
    }
    g_object_unref(doc);
    g_bytes_unref(bytes);
    return out;
}

using testing::read_file;

class TypesetProject : public qwl::testing::ProjectTest {
protected:
    qwl::testing::TempDir engine_dir;
    std::unique_ptr<FormatState> engine = qwl::testing::make_format_state(engine_dir.path());

    template <class T>
    T must(Result<T> r) {
        EXPECT_TRUE(r.ok()) << r.error();
        return std::move(r).take();
    }
    void must(Status s) { ASSERT_TRUE(s.ok()) << s.error(); }

    std::int64_t image(sql::Database& db, const std::string& svg, const char* hash) {
        return must(db::insert_image_row(db, Bytes(svg.begin(), svg.end()), "image/svg+xml", hash, {}, ""));
    }
    std::int64_t add_page(sql::Database& db, const char* role, const char* position, const std::string& content,
                          const char* valign = "top") {
        std::int64_t id = must(db::insert_format_page(db, role, role, position));
        db::PageColumns c{role, role, content, position, "both", valign, ""};
        must(db::update_format_page_row(db, id, c));
        return id;
    }
    std::int64_t add_profile(sql::Database& db) {
        std::int64_t id = must(db::insert_format_profile(db, "Trade", "print", 5, 8));
        db::ProfileColumns c{"Trade", "print", 5, 8, 0.75, 0.75, 0.5, 0.75, "Liberation Serif", 11, 1.4};
        must(db::update_format_profile_row(db, id, c));
        return id;
    }
    TypesetSource build(std::int64_t profile_id, bool preview = false) {
        TypesetSource src;
        with_db([&](sql::Database& db) {
            auto in = gather_typeset_inputs(db, profile_id, preview);
            ASSERT_TRUE(in.ok()) << in.error();
            src = build_typst_document(in.value());
        });
        return src;
    }
    std::shared_ptr<const CompiledDocument> compile(const TypesetSource& src) {
        auto doc = compile_document(*engine, src.text, src.image_files, CompileOptions{false, src.chapter_starts});
        EXPECT_TRUE(doc.ok()) << doc.error();
        return doc.ok() ? doc.value() : nullptr;
    }
    // Compares with tests/fixtures/typeset/<name>; QWL_UPDATE_GOLDEN=1 rewrites it.
    void expect_golden(const std::string& name, const std::string& text) {
        auto path = std::filesystem::path(QWL_FIXTURES_DIR) / "typeset" / name;
        if (const char* u = std::getenv("QWL_UPDATE_GOLDEN"); u && std::string(u) == "1") {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << text;
        }
        EXPECT_EQ(text, read_file(path)) << "golden " << name;
    }
};

TEST_F(TypesetProject, MatterPagesWithRunningHeadsContentsSpreadAndRichText) {
    std::int64_t profile = 0, other = 0, excluded = 0;
    with_db([&](sql::Database& db) {
        must(db::rename_book_row(db, must(db::resolve_active_book_id(db)), "Night Tides"));
        must(db::set_book_setting_value(db, "author_name", "A. Writer"));
        must(db::set_book_setting_value(db, "series_name", "The [Sea] Cycle"));
        must(db::set_book_setting_value(db, "series_number", "2"));
        profile = add_profile(db);
        other = add_profile(db);
        must(db::set_profile_category_json(db, profile, "header_footer_json", R"({
            "slots": {
              "verso_header_left": {"content": "page_number", "size_pt": 9},
              "verso_header_right": {"content": "book_title", "style": "smallcaps", "font": "Liberation Serif", "size_pt": 10},
              "recto_header_left": {"content": "chapter_title", "style": "italic"},
              "recto_header_right": {"content": "page_number"},
              "recto_footer_center": {"content": "custom", "custom": "Draft // not for sale", "style": "uppercase"}
            },
            "header_separator": true, "footer_separator": true, "separator_thickness_pt": 0.75,
            "margin_left_in": 0.25})"));
        must(db::set_profile_category_json(db, profile, "headings_json",
                                           R"({"h2_align":"center","h2_rule_below":true,"h4_enabled":false})"));
        must(db::set_profile_category_json(db, profile, "print_layout_json", R"({"bleed_enabled":true})"));
        const std::int64_t red = image(db, kRedSquare, "red"), blue = image(db, kBlueWide, "blue");
        add_page(db, "title", "front", fmt::format(R"({{"type":"doc","content":[
            {{"type":"heading","attrs":{{"level":2,"textAlign":"center"}},"content":[{{"type":"text","text":"Night Tides"}}]}},
            {{"type":"paragraph","attrs":{{"textAlign":"center"}},"content":[
               {{"type":"text","text":"by "}},
               {{"type":"text","text":"A. Writer","marks":[{{"type":"italic"}},{{"type":"textStyle","attrs":{{"fontFamily":"'Liberation Serif', serif","fontSize":"14pt"}}}}]}}]}},
            {{"type":"paragraph"}},
            {{"type":"image","attrs":{{"imageId":{},"width":"120px"}}}},
            {{"type":"horizontalRule"}},
            {{"type":"paragraph","attrs":{{"textAlign":"justify"}},"content":[
               {{"type":"text","text":"First line"}},{{"type":"hardBreak"}},{{"type":"text","text":"second_line #2","marks":[{{"type":"bold"}}]}}]}}
          ]}})", red), "center");
        add_page(db, "toc", "front", R"({"toc_title":"Contents","leader_style":"dashes","item_spacing_em":0.75})");
        add_page(db, "map", "front", fmt::format(R"({{"image_id":{},"sizing":"fit-height"}})", red));
        excluded = add_page(db, "dedication", "front", "Left out of this profile.");
        must(db::insert_page_exclusion(db, excluded, profile));
        add_page(db, "map", "back", fmt::format(R"({{"image_id":{},"spread":true,"gutter_overlap_in":0.25}})", blue));
        add_page(db, "about", "back", "About the author: [plain] text with #hash and_under.\n\nSecond paragraph.",
                 "bottom");
        add_page(db, "notes", "nowhere", "Never typeset.");
    });
    TypesetSource src = build(profile);
    expect_golden("matter_pages.typ", src.text);
    EXPECT_NE(src.text.find("]\n#pagebreak(weak: true)\n\n#[#metadata(none)"), std::string::npos);
    EXPECT_EQ(src.image_files.size(), 2u);  // one file per picture, however often it is used
    EXPECT_EQ(src.section_labels.size(), 5u);
    EXPECT_EQ(src.text.find("Left out"), std::string::npos);
    EXPECT_EQ(src.text.find("Never typeset"), std::string::npos);
    EXPECT_EQ(build(profile).text, src.text);
    // The command line prints the same source.
    std::string printed;
    EXPECT_EQ(qwl::testing::run_cli({"typeset", "markup", file_, std::to_string(profile)}, engine_dir.path(), &printed), 0);
    EXPECT_EQ(printed, build(profile, true).text);
    EXPECT_NE(qwl::testing::run_cli({"typeset", "markup", file_, "999"}, engine_dir.path()), 0);
    // The page one profile leaves out is in the other's source.
    EXPECT_NE(build(other).text.find("Left out of this profile."), std::string::npos);

    auto doc = compile(src);
    ASSERT_TRUE(doc);
    // Title, contents, image, the spread's two pages (no blank page after
    // it), about, and the page the last page break opens; each section's
    // label on its first page. With no chapter the body takes no page.
    EXPECT_EQ(doc->page_count, 7u);
    std::vector<std::size_t> first_pages;
    for (const auto& label : src.section_labels) {
        const LabelPosition* at = doc->find_label(label);
        ASSERT_NE(at, nullptr) << label;
        first_pages.push_back(at->page);
    }
    EXPECT_EQ(first_pages, (std::vector<std::size_t>{0, 1, 2, 3, 5}));
    const std::string text = pdf_text(doc->pdf);
    for (const char* expected : {"Night Tides", "A. Writer", "Contents", "second_line #2",
                                 "About the author: [plain] text with #hash and_under.", "Second paragraph."})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST_F(TypesetProject, PlainProfileWithoutPagesCompiles) {
    std::int64_t profile = 0;
    with_db([&](sql::Database& db) {
        must(db::rename_book_row(db, must(db::resolve_active_book_id(db)), "Plain"));
        profile = add_profile(db);
    });
    TypesetSource src = build(profile);
    expect_golden("no_pages.typ", src.text);
    EXPECT_TRUE(src.section_labels.empty());
    auto doc = compile(src);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->page_count, 1u);
}

// Texts that markup would read as a comment, a heading, a numbered list item
// or code keep their characters; a size that is no length is dropped, so
// nothing is imported.
TEST_F(TypesetProject, WritersTextStaysTextInThePdf) {
    std::int64_t profile = 0;
    with_db([&](sql::Database& db) {
        profile = add_profile(db);
        must(db::set_profile_category_json(db, profile, "header_footer_json",
                                           R"({"slots":{"recto_header_center":{"content":"custom","custom":"x // y","font":"Fo\"o"}},
                                               "suppress_on_chapter_start":false,"suppress_header_on_pages":false})"));
        must(db::set_profile_category_json(db, profile, "headings_json", R"({"h2_font":"Ba\"r\\"})"));
        add_page(db, "title", "front", R"({"type":"doc","content":[
            {"type":"paragraph","content":[{"type":"text","text":"a // b"}]},
            {"type":"paragraph","content":[{"type":"text","text":"= Title"}]},
            {"type":"paragraph","content":[{"type":"text","text":"1984. That year"}]},
            {"type":"paragraph","content":[{"type":"text","text":"Sized","marks":[{"type":"textStyle","attrs":{"fontFamily":"Fo\"o","fontSize":"12pt]#import \"@preview/x:1.0.0\""}}]}]},
            {"type":"heading","content":[{"type":"text","text":"/* open"}]}
          ]})");
        add_page(db, "dedication", "front", "- not a list\n+ nor this\n= nor a heading\n2. nor a number\n\\ end\n-\n+\tplus\nReally-? Yes.");
    });
    TypesetSource src = build(profile);
    EXPECT_EQ(src.text.find("#import"), std::string::npos);
    auto doc = compile(src);
    ASSERT_TRUE(doc);
    const std::string text = pdf_text(doc->pdf);
    for (const char* expected : {"a // b", "= Title", "1984. That year", "Sized", "/* open", "- not a list",
                                 "+ nor this", "= nor a heading", "2. nor a number", "\\ end", "x // y", "-\n+ plus", "Really-? Yes."})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}


// Chapters read from the project: live chapters in order with their blocks,
// numbered around an excluded one, each opening on its own page, and the
// writer's text (with markup characters in it) intact in the PDF.
TEST_F(TypesetProject, ChaptersFromTheProjectCompile) {
    std::int64_t profile = 0, one = 0, two = 0, three = 0;
    with_db([&](sql::Database& db) {
        profile = add_profile(db);
        must(db::set_profile_category_json(db, profile, "chapter_headings_json",
                                           R"({"number_enabled":true,"number_format":"chapter_roman","start_on":"recto"})"));
        must(db::set_profile_category_json(db, profile, "paragraph_json",
                                           R"({"small_caps_enabled":true,"small_caps_words":1})"));
        one = must(db::create_chapter_row(db, "The [First] #1"));
        two = must(db::create_chapter_row(db, "Interlude"));
        three = must(db::create_chapter_row(db, "= Last"));
        const std::int64_t trashed = must(db::create_chapter_row(db, "Gone"));
        must(db::store_chapter_content(db, one, qwl::testing::yjs_fixture("rule-between")));
        must(db::store_chapter_content(db, three, qwl::testing::yjs_fixture("rule-between")));
        db::ChapterMetadata m;
        m.title = "Interlude";
        m.subtitle = "a // pause";
        m.exclude_from_numbering = true;
        must(db::update_chapter_metadata_row(db, two, m));
        must(db::set_chapter_trashed(db, trashed, true));
    });
    TypesetSource src = build(profile);
    EXPECT_EQ(src.section_labels, (std::vector<std::string>{"qwl-ch-" + std::to_string(one), "qwl-ch-" + std::to_string(two),
                                                            "qwl-ch-" + std::to_string(three)}));
    // Each fixture chapter: "A" opens (lead-in, no anchor), "B" after the band is anchored.
    EXPECT_EQ(src.paragraph_count, 2u);
    EXPECT_EQ(src.text.find("Gone"), std::string::npos);
    EXPECT_NE(src.text.find("Chapter II"), std::string::npos);
    EXPECT_EQ(src.text.find("Chapter III"), std::string::npos);

    auto doc = compile(src);
    ASSERT_TRUE(doc);
    std::vector<std::size_t> first_pages;
    for (const auto& label : src.section_labels) {
        const LabelPosition* at = doc->find_label(label);
        ASSERT_NE(at, nullptr) << label;
        first_pages.push_back(at->page);
    }
    // Recto openings: pages 1, 3 and 5 (0-based 0, 2, 4).
    EXPECT_EQ(first_pages, (std::vector<std::size_t>{0, 2, 4}));
    EXPECT_EQ(doc->page_count, 5u);
    for (const char* label : {"qwl-par-0", "qwl-par-1"}) EXPECT_NE(doc->find_label(label), nullptr) << label;
    const std::string text = pdf_text(doc->pdf);
    // Numbers in capitals, as the Chapter Headings editor shows an untouched style.
    for (const char* expected : {"The [First] #1", "CHAPTER I", "CHAPTER II", "Interlude", "a // pause", "= Last",
                                 "*", "B"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// A book with drop caps needs nothing from the registry: the drop cap comes
// with the program, and a registry that answers every request is never asked.
// The letter, the opening and the paragraphs after it reach the PDF, also
// when the chapter is handed over in a file of its own (it reaches the drop
// cap through the book's definitions).
TEST_F(TypesetProject, DropCapsCompileWithTheProgramsOwnModule) {
    qwl::testing::RegistryServer registry;
    registry.serve("/preview/droplet-0.3.1.tar.gz", qwl::testing::droplet_archive());
    qwl::testing::TempDir data;
    auto state = qwl::testing::make_format_state(data.path(), registry.address());
    std::int64_t profile = 0;
    with_db([&](sql::Database& db) {
        profile = add_profile(db);
        must(db::set_profile_category_json(
            db, profile, "paragraph_json",
            R"({"drop_cap_enabled":true,"drop_cap_lines":3,"drop_cap_font":"Liberation Serif","drop_cap_color":"#8a1c1c"})"));
        const std::int64_t chapter = must(db::create_chapter_row(db, "Storm"));
        must(db::store_chapter_content(db, chapter, qwl::testing::yjs_fixture("storm-prose-1")));
    });
    TypesetSource src = build(profile);
    ASSERT_NE(src.text.find("#import \"/qwl/dropcap.typ\": dropcap\n"), std::string::npos);
    // The chapter's first block (its heading, which arrives as a paragraph) opens with the letter.
    ASSERT_NE(src.text.find("#dropcap(height: 3, gap: 4pt, font: \"Liberation Serif\", fill: rgb(\"#8a1c1c\"))[F][or "
                            "for him]\n"),
              std::string::npos)
        << src.text;
    ASSERT_EQ(src.chapter_starts.size(), 1u);
    for (const bool parts : {false, true}) {
        CompileOptions options;
        if (parts) options.chapter_starts = src.chapter_starts;
        auto doc = compile_document(*state, src.text, src.image_files, std::move(options));
        ASSERT_TRUE(doc.ok()) << doc.error();
        const std::string text = pdf_text(doc.value()->pdf);
        for (const char* expected : {"F", "or for him", "About for them he from about."})
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
        EXPECT_EQ(text.find("DROP"), std::string::npos);
    }
    EXPECT_EQ(registry.requests(), 0);
}

// Every family the font list offers typesets as the body font: the engine
// knows each by the name the list gives, so none draws the engine's warning
// of an unknown family (after which it would set the text in another face
// without a word). A family that is not installed shows the warning is seen.
TEST_F(TypesetProject, EveryListedFamilyTypesetsAsTheBodyFont) {
    auto fonts = load_typeset_fonts(*engine);
    ASSERT_TRUE(fonts.ok()) << fonts.error();
    std::vector<std::string> families = fonts.value()->system_families;
    ASSERT_NE(std::find(families.begin(), families.end(), "liberation serif"), families.end());
    std::int64_t profile = 0;
    with_db([&](sql::Database& db) {
        profile = add_profile(db);
        const std::int64_t chapter = must(db::create_chapter_row(db, "One"));
        must(db::store_chapter_content(db, chapter, qwl::testing::yjs_fixture("rule-between")));
    });
    const std::string missing = "qwl no such family";
    families.insert(families.begin(), missing);
    for (const auto& family : families) {
        with_db([&](sql::Database& db) {
            db::ProfileColumns c{"Trade", "print", 5, 8, 0.75, 0.75, 0.5, 0.75, family, 11, 1.4};
            must(db::update_format_profile_row(db, profile, c));
        });
        TypesetSource src = build(profile);
        ASSERT_NE(src.text.find("#set text(font: \"" + family + "\", size: 11pt"), std::string::npos) << family;
        auto doc = compile(src);
        ASSERT_TRUE(doc) << family;
        std::vector<std::string> unknown;
        for (const auto& w : doc->warnings)
            if (w.find("unknown font family") != std::string::npos) unknown.push_back(w);
        // The body and the chapter heading (set in the body font) each name it.
        if (family == missing)
            EXPECT_EQ(unknown, std::vector<std::string>(2, "unknown font family: " + missing));
        else EXPECT_TRUE(unknown.empty()) << family << ": " << unknown.front();
    }
}

}  // namespace
}  // namespace qwl::format
