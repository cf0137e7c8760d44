// Typesetting the active book for the preview and the print PDF: the
// chapter-end scan over synthetic pages, the widow settings of a profile, and
// compile_preview / export_format_pdf through the dispatcher on a real project
// (reply keys in order, section pages, the ebook branch, the stored document
// surviving failed calls).
#include <gtest/gtest.h>

#include "db/chapters.h"
#include "db/format_pages.h"
#include "db/format_profiles.h"
#include "db/project_fixture.h"
#include "format/book_compile.h"
#include "format/engine/compile.h"
#include "util/log.h"
#include "yjs/fixture.h"

#include <fstream>
#include <sstream>

namespace qwl::format {
namespace {

// ---- the chapter-end scan --------------------------------------------------------------

// A page whose text lines sit at these baselines (each line one run, plus a
// second run on the same baseline to check that runs join).
CompiledPage page_of(std::vector<double> ys) {
    CompiledPage p;
    for (double y : ys) {
        // Two runs 0.004 pt apart must be joined into one line. Without the joining, a page built
        // from {72, 86} would count as four lines and the expected numbers below would double.
        p.baselines.push_back({y, 100});
        p.baselines.push_back({y + 0.004, 50});
    }
    return p;
}

// `n` lines at a 14 pt pitch from y = 72.
std::vector<double> body_lines(int n, double from = 72) {
    std::vector<double> ys;
    // body_lines(3) gives 72, 86 and 100; with `from` at 102 it gives 102, 116 and 130.
    for (int i = 0; i < n; ++i) ys.push_back(from + 14 * i);
    return ys;
}

// One synthetic book and the report expected of it. `sections` maps labels to page indexes counted
// from 0, while the pages in `expected` count from 1. `empty` is kept apart from an empty
// `expected` list, because a scan that finds nothing still reports its settings.
struct DepthCase {
    const char* why;
    std::vector<std::vector<double>> pages;
    SectionPages sections;
    std::uint64_t max_lines;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;  // (page, lines); empty report when `empty`
    bool empty = false;
};

TEST(DepthReport, ShortChapterEndsOverSyntheticPages) {
    // Thirty lines supply 29 gaps of 14 pt, which fix the pitch of the document, so that a page
    // with only one or two lines can be measured against it.
    const auto full = body_lines(30);
    // A chapter ends on the page before the next label, or on the last page if no label follows.
    // With chapter labels at indexes 0 and 2, index 1 is examined and reported as page 2. Lines
    // off the pitch are trimmed at both ends first: for {72, 86, 500} the last gap is 414 pt,
    // about 29.6 pitches, so 500 goes and 2 lines remain. A following front-page label ends the
    // chapter too, which keeps back matter out of the scan.
    const DepthCase cases[] = {
        {"no chapter label gives the empty report", {full, body_lines(2)}, {{"qwl-fp-1", 0}}, 3, {}, true},
        {"the last page of the last chapter is examined", {full, full, body_lines(2)}, {{"qwl-ch-1", 0}}, 3, {{3, 2}}},
        {"a page before the next chapter ends a chapter", {full, body_lines(3), full, full},
         {{"qwl-ch-1", 0}, {"qwl-ch-2", 2}}, 3, {{2, 3}}},
        {"more lines than the limit is not short", {full, body_lines(4), full}, {{"qwl-ch-1", 0}, {"qwl-ch-2", 2}}, 3, {}},
        {"two lines and a page number off the pitch: the number goes",
         {full, {72, 86, 500}, full}, {{"qwl-ch-1", 0}, {"qwl-ch-2", 2}}, 3, {{2, 2}}},
        {"an empty page before a chapter: the page before it ends the chapter",
         {full, body_lines(1), {}, full}, {{"qwl-ch-1", 0}, {"qwl-ch-2", 3}}, 3, {{2, 1}}},
        {"a running head 30 pt above a 14 pt pitch is trimmed before counting",
         {full, [] { auto v = body_lines(3, 102); v.insert(v.begin(), 72); return v; }(), full},
         {{"qwl-ch-1", 0}, {"qwl-ch-2", 2}}, 3, {{2, 3}}},
        {"widow_max_lines 0 finds nothing", {full, body_lines(1)}, {{"qwl-ch-1", 0}}, 0, {}},
        {"front matter before and back matter after are not scanned",
         {body_lines(1), full, body_lines(2), body_lines(1)}, {{"qwl-fp-1", 0}, {"qwl-ch-1", 1}, {"qwl-fp-2", 3}}, 3,
         {{3, 2}}},
        {"no two lines a sensible distance apart: the empty report", {body_lines(1), body_lines(1)},
         {{"qwl-ch-1", 0}, {"qwl-ch-2", 1}}, 3, {}, true},
    };
    for (const auto& c : cases) {
        CompiledDocument doc;
        for (const auto& ys : c.pages) doc.pages.push_back(page_of(ys));
        doc.page_count = doc.pages.size();
        DepthReport r = build_depth_report(doc, c.sections, true, c.max_lines);
        // The comparison through JSON covers the whole report against a default one. The checks
        // further down expect the passed settings to be carried over, so this case has to skip
        // them.
        if (c.empty) {
            EXPECT_EQ(depth_report_json(r), depth_report_json(DepthReport{})) << c.why;
            continue;
        }
        EXPECT_TRUE(r.fix_widows) << c.why;
        EXPECT_EQ(r.widow_max_lines, c.max_lines) << c.why;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
        for (const auto& p : r.pages) got.emplace_back(p.page, p.lines);
        EXPECT_EQ(got, c.expected) << c.why;
        // `widows` must agree with the number of listed pages, not with the number of lines on
        // them.
        EXPECT_EQ(r.widows, got.size()) << c.why;
    }
}

TEST(DepthReport, PitchTiesTakeTheSmallestGap) {
    // Gaps of 12 and 16 pt twice each: the pitch is 12, so a 16 pt gap is off
    // the grid (ratio 1.33) and the page's last line goes.
    CompiledDocument doc;
    // The page has only 5 lines and the limit is 10, so the trimming alone decides the count. Had
    // 16 won the tie, the last two gaps would fit the pitch, and both 112 and 128 would stay.
    doc.pages.push_back(page_of({72, 84, 96, 112, 128}));
    doc.page_count = 1;
    DepthReport r = build_depth_report(doc, {{"qwl-ch-1", 0}}, false, 10);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].lines, 3u);  // two lines trimmed at the end: 128 then 112
    EXPECT_FALSE(r.fix_widows);
}

TEST(DepthReport, JsonKeysInOrder) {
    DepthReport r{true, 3, 1, {{7, 2}}};
    EXPECT_EQ(to_json_text(depth_report_json(r)),
              R"({"fix_widows":true,"widow_max_lines":3,"widows":1,"pages":[{"page":7,"lines":2}]})");
}

TEST(WidowSettings, ReadFromParagraphJson) {
    // Each key falls back on its own, to true and 3, when it is missing or has the wrong type.
    // Negative and fractional limits fall back as well, but 0 is a valid limit and is kept. Text
    // that is no JSON, or whose root is no object, gives both defaults.
    const struct {
        const char* json;
        bool fix;
        std::uint64_t max;
    } cases[] = {
        {"{}", true, 3},
        {R"({"fix_widows":false})", false, 3},
        {R"({"fix_widows":"no"})", true, 3},
        {R"({"fix_widows":null,"widow_max_lines":2})", true, 2},
        {R"({"widow_max_lines":2.5})", true, 3},
        {R"({"widow_max_lines":-1})", true, 3},
        {R"({"widow_max_lines":"2"})", true, 3},
        {R"({"widow_max_lines":0})", true, 0},
        {"not json", true, 3},
        {"[false]", true, 3},
    };
    for (const auto& c : cases) {
        auto [fix, max] = widow_settings(c.json);
        EXPECT_EQ(fix, c.fix) << c.json;
        EXPECT_EQ(max, c.max) << c.json;
    }
}

// ---- compile_preview and export_format_pdf on a project ---------------------------------

class BookCompile : public qwl::testing::ProjectTest {
protected:
    // The pointer is dereferenced unchecked, so the application under test must have registered a
    // FormatState.
    FormatState& fmt() { return *app().app().states.try_get<FormatState>(); }

    // This overload returns a value, so it can only use EXPECT_TRUE: the ASSERT macros need a
    // function that returns void, which the Status overload below is.
    template <class T>
    T must(Result<T> r) {
        EXPECT_TRUE(r.ok()) << r.error();
        return std::move(r).take();
    }
    void must(Status s) { ASSERT_TRUE(s.ok()) << s.error(); }

    // Copies the shared pointer while holding the slot's lock and lets the lock go on return. The
    // copy keeps its document alive after the slot has moved on, so comparing two results of
    // stored() shows reliably whether the document was replaced. An empty slot gives nullptr.
    std::shared_ptr<const CompiledDocument> stored() {
        auto slot = fmt().document.lock();
        EXPECT_TRUE(slot.ok());
        return slot.ok() ? slot.value()->document : nullptr;
    }

    // Row ids filled in by SetUp. The tests build section labels from them, such as "qwl-ch-"
    // followed by `one`.
    std::int64_t print = 0, ebook = 0, one = 0, two = 0, excluded_page = 0, front_page = 0, side_page = 0;

    void SetUp() override {
        // The base class has to set up its project first, since with_db works on that project's
        // database.
        ProjectTest::SetUp();
        with_db([&](sql::Database& db) {
            print = must(db::insert_format_profile(db, "Trade", "print", 5, 8));
            ebook = must(db::insert_format_profile(db, "Ebook", "ebook", 6, 9));
            one = must(db::create_chapter_row(db, "Storm"));
            two = must(db::create_chapter_row(db, "Damaged"));
            must(db::store_chapter_content(db, one, qwl::testing::yjs_fixture("storm-prose-1")));
            // Written past the store's check, as a damaged file would hold it.
            const std::string junk = "not a content document";
            must(db.execute("UPDATE chapters SET content = ?1 WHERE id = ?2", Bytes(junk.begin(), junk.end()), two));
            front_page = must(db::insert_format_page(db, "title", "Title", "front"));
            excluded_page = must(db::insert_format_page(db, "dedication", "For M", "front"));
            // "middle" is neither of the placements the other pages use; the preview test expects
            // this page to be left out without an error.
            side_page = must(db::insert_format_page(db, "notes", "Notes", "middle"));
            // The exclusion ties this page to the print profile only, so it must be missing from
            // that profile's section pages while the other front page stays.
            must(db::insert_page_exclusion(db, excluded_page, print));
        });
    }
};

TEST_F(BookCompile, PreviewAnswersTheResultAndStoresTheDocument) {
    JsonIn r = app().ok("compile_preview", R"({"profileId":)" + std::to_string(print) + "}");
    // JsonIn sorts its keys; the order on the wire is checked on the text.
    const std::string text = app().call("compile_preview", R"({"profileId":)" + std::to_string(print) + "}").text;
    // Each search starts just after the previous hit, so finding all the keys proves their order.
    // "page_count" is listed twice because it appears at the top level and again inside `timing`,
    // after "total_ms".
    std::size_t at = 0;
    for (const char* key : {"\"page_count\"", "\"timing\"", "\"db_load_ms\"", "\"ydoc_extract_ms\"",
                            "\"markup_build_ms\"", "\"typst_compile_ms\"", "\"total_ms\"", "\"page_count\"",
                            "\"chapter_count\"", "\"markup_len\"", "\"section_pages\"", "\"depth\"", "\"fix_widows\"",
                            "\"widow_max_lines\"", "\"widows\"", "\"pages\""}) {
        auto next = text.find(key, at);
        ASSERT_NE(next, std::string::npos) << key << " after " << at << " in " << text;
        at = next + 1;
    }
    const auto& sections = r["section_pages"];
    EXPECT_TRUE(sections.contains("qwl-ch-" + std::to_string(one)));
    EXPECT_TRUE(sections.contains("qwl-ch-" + std::to_string(two)));  // the damaged chapter keeps its heading
    EXPECT_TRUE(sections.contains("qwl-fp-" + std::to_string(front_page)));
    EXPECT_FALSE(sections.contains("qwl-fp-" + std::to_string(excluded_page)));
    EXPECT_FALSE(sections.contains("qwl-fp-" + std::to_string(side_page)));
    // Both chapters count, including the damaged one whose content cannot be decoded.
    EXPECT_EQ(r["timing"]["chapter_count"], 2);
    EXPECT_EQ(r["timing"]["page_count"], r["page_count"]);
    EXPECT_GT(r["timing"]["markup_len"].get<std::uint64_t>(), 0u);
    EXPECT_GT(r["timing"]["typst_compile_ms"].get<double>(), 0.0);
    EXPECT_TRUE(r["depth"]["fix_widows"].get<bool>());  // "{}" counts as on
    auto doc = stored();
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->page_count, r["page_count"].get<std::uint64_t>());
    // Chapter `two` follows `one`, so its page cannot come earlier. Equality is allowed, which
    // leaves the test free of how much room the first chapter takes.
    EXPECT_GE(sections["qwl-ch-" + std::to_string(two)].get<std::uint64_t>(),
              sections["qwl-ch-" + std::to_string(one)].get<std::uint64_t>());
}

TEST_F(BookCompile, FailedCallsKeepTheStoredDocument) {
    app().ok("compile_preview", R"({"profileId":)" + std::to_string(print) + "}");
    auto before = stored();
    // Without a document here, the later comparisons would hold for two null pointers and prove
    // nothing.
    ASSERT_TRUE(before);
    EXPECT_EQ(app().fail("compile_preview", R"({"profileId":999})"), "Profile not found");
    EXPECT_EQ(app().fail("export_format_pdf", R"({"profileId":999})"), "Profile not found");
    // A profile id given as text is refused while the arguments are read. Only the start of the
    // message is compared, so the detail after the argument's name is left open.
    EXPECT_EQ(app().fail("compile_preview", R"({"profileId":"1"})").rfind("invalid args `profileId`", 0), 0u);
    // This compares pointers, not contents: a recompile with an equal result would still fail the
    // check.
    EXPECT_EQ(stored(), before);
    // A compile that fails inside the engine leaves it too.
    with_db([&](sql::Database& db) {
        // The last argument is asked before a compile with its number, counted from 1. Answering
        // true for 1 makes the very first compile fail.
        auto r = compile_book(db, fmt(), print, true, [](int n) { return n == 1; });
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Typst compilation failed: injected failure");
    });
    EXPECT_EQ(stored(), before);
    // The kept document must still be usable, not merely present, so its first page is rendered.
    EXPECT_TRUE(render_page_svg(fmt(), 0).ok());
}

TEST_F(BookCompile, EbookProfileAnswersZerosAndEmptiesTheStore) {
    app().ok("compile_preview", R"({"profileId":)" + std::to_string(print) + "}");
    // Makes sure that there is a document to clear, so that the empty store below is the work of
    // the ebook call.
    ASSERT_TRUE(stored());
    const std::string text = app().call("compile_preview", R"({"profileId":)" + std::to_string(ebook) + "}").text;
    // The ebook call succeeds with a reply of the same shape, with zeros and empty containers.
    // Unlike a failed call it clears the stored document, so a preview of the print profile cannot
    // linger.
    EXPECT_EQ(text,
              R"({"page_count":0,"timing":{"db_load_ms":0.0,"ydoc_extract_ms":0.0,"markup_build_ms":0.0,)"
              R"("typst_compile_ms":0.0,"total_ms":0.0,"page_count":0,"chapter_count":0,"markup_len":0},)"
              R"("section_pages":{},"depth":{"fix_widows":false,"widow_max_lines":0,"widows":0,"pages":[]},"notices":[]})");
    EXPECT_FALSE(stored());
    EXPECT_EQ(render_page_svg(fmt(), 0).error(), "No compiled document");
    // The two messages differ by the full stop: rendering a page answers "No compiled document",
    // the export answers it with the stop at the end.
    EXPECT_EQ(app().fail("export_format_pdf", R"({"profileId":)" + std::to_string(ebook) + "}"), "No compiled document.");
    EXPECT_FALSE(stored());
}

TEST_F(BookCompile, ExportAnswersThePdfOfAFreshPrintCompile) {
    // The reply carries the PDF as a JSON array with one number per byte, which the loop below
    // turns back into a string.
    JsonIn bytes = app().ok("export_format_pdf", R"({"profileId":)" + std::to_string(print) + "}");
    ASSERT_TRUE(bytes.is_array());
    std::string pdf;
    for (const auto& b : bytes) pdf.push_back(static_cast<char>(b.get<int>()));
    EXPECT_EQ(pdf.rfind("%PDF-1.7", 0), 0u) << pdf.substr(0, 16);
    // A creation date in the file would make two exports of the same book differ, and the
    // comparison of bytes further down would break.
    EXPECT_EQ(pdf.find("/CreationDate"), std::string::npos);
    EXPECT_EQ(pdf.find("/StructTreeRoot"), std::string::npos);
    auto doc = stored();
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pdf, pdf);
    // A second export typesets again and gives the same bytes.
    EXPECT_EQ(app().ok("export_format_pdf", R"({"profileId":)" + std::to_string(print) + "}"), bytes);
    // `doc` is still held here, so its address cannot be reused. A different pointer therefore
    // proves that the second export stored a new document, although the bytes are equal.
    EXPECT_NE(stored(), doc);
}

// ---- widow fitting -----------------------------------------------------------------------

// Two chapters of prose on a 5 x 5.5 in page each end with a single line on
// a page of their own; no letter spacing the fitting may use pulls it back.
class WidowFitting : public qwl::testing::ProjectTest {
protected:
    std::int64_t profile = 0;
    // A directory for the log file, which compile() removes and writes anew on each call.
    qwl::testing::TempDir logs;

    FormatState& fmt() { return *app().app().states.try_get<FormatState>(); }
    std::shared_ptr<const CompiledDocument> stored() {
        auto slot = fmt().document.lock();
        EXPECT_TRUE(slot.ok());
        return slot.ok() ? slot.value()->document : nullptr;
    }

    void SetUp() override {
        ProjectTest::SetUp();
        with_db([&](sql::Database& db) {
            profile = db::insert_format_profile(db, "Small", "print", 5, 5.5).value();
            for (const char* name : {"storm-prose-1", "storm-prose-2"}) {
                std::int64_t id = db::create_chapter_row(db, name).value();
                ASSERT_TRUE(db::store_chapter_content(db, id, qwl::testing::yjs_fixture(name)).ok());
            }
        });
    }
    // The settings are written to the stored profile, so they take effect at the next compile and
    // stay until the next call of this helper.
    void set_paragraph(const std::string& json) {
        with_db([&](sql::Database& db) {
            ASSERT_TRUE(db::set_profile_category_json(db, profile, "paragraph_json", json).ok());
        });
    }
    // Compiles with the log going to a file of the test; answers the log.
    std::string compile(Result<CompileResult>& out, std::string* markup, const CompileFault& fault = {}) {
        log::Config lc;
        lc.file = logs / "format.log";
        // Removing the old file first means that the returned text holds the lines of this compile
        // only; a test that compiles twice would otherwise find the first run's messages in the
        // second log.
        std::filesystem::remove(lc.file);
        EXPECT_TRUE(log::init(lc).ok());
        with_db([&](sql::Database& db) { out = compile_book(db, fmt(), profile, true, fault, markup); });
        // The log is shut down before the file is read, so that its lines have reached the file.
        log::shutdown();
        std::ifstream in(lc.file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(WidowFitting, UnfixableEndsStopAtTheFloorBeforeTheSixthRecompile) {
    set_paragraph(R"({"fix_widows":false})");
    // Starting as an error means that a compile that never assigned its result fails the ok()
    // check below.
    Result<CompileResult> plain = err("not run");
    std::string markup;
    std::string log = compile(plain, &markup);
    ASSERT_TRUE(plain.ok()) << plain.error();
    // Guards the premise of the test: if fonts or layout change so that no chapter ends short, the
    // fitting below would have nothing to do and its checks would mean little.
    ASSERT_GE(plain.value().depth.widows, 1u) << "the layout no longer ends a chapter on a short page";
    for (const auto& p : plain.value().depth.pages) EXPECT_LE(p.lines, 2u);
    // With the setting off, the short ends are still counted and logged, but no fitting pass may
    // run and no paragraph may get negative tracking.
    EXPECT_EQ(log.find("[format] widow fitting: "), std::string::npos) << log;
    EXPECT_NE(log.find("[format] chapter ends: " + std::to_string(plain.value().depth.widows) + " finishing on 3 lines"),
              std::string::npos)
        << log;
    EXPECT_EQ(markup.find("tracking: -0."), std::string::npos);

    // An empty object turns the fitting on again, as a missing `fix_widows` counts as true.
    set_paragraph("{}");
    Result<CompileResult> fitted = err("not run");
    log = compile(fitted, &markup);
    ASSERT_TRUE(fitted.ok()) << fitted.error();
    // −0.002, −0.004, −0.008, −0.016, −0.02: five recompiles, then nothing changes.
    EXPECT_NE(log.find("[format] widow fitting: 5 passes, "), std::string::npos) << log;
    // The step doubles up to 0.016; the next doubling would give 0.032 and is held at 0.02. The
    // markup must carry the last value alone, since each pass replaces the tracking of the one
    // before instead of wrapping it again.
    EXPECT_NE(markup.find("#text(tracking: -0.0200em)[#metadata(none) <qwl-par-"), std::string::npos);
    for (const char* step : {"-0.0020em", "-0.0040em", "-0.0080em", "-0.0160em"})
        EXPECT_EQ(markup.find(step), std::string::npos) << step;
    // Fitting that cannot remove the short ends must at least not make the book longer or add new
    // ones.
    EXPECT_LE(fitted.value().page_count, plain.value().page_count);
    EXPECT_LE(fitted.value().depth.widows, plain.value().depth.widows);
    EXPECT_TRUE(fitted.value().depth.fix_widows);
}

TEST_F(WidowFitting, AFailureInTheThirdCompileFailsTheCallAndKeepsTheEarlierDocument) {
    set_paragraph(R"({"fix_widows":false})");
    Result<CompileResult> first = err("not run");
    compile(first, nullptr);
    ASSERT_TRUE(first.ok()) << first.error();
    std::shared_ptr<const CompiledDocument> before = stored();
    ASSERT_TRUE(before);

    set_paragraph("{}");
    // Records the compile numbers the fault callback is asked about, to show both the count and
    // the order.
    std::vector<int> seen;
    Result<CompileResult> failed = err("not run");
    compile(failed, nullptr, [&](int n) {
        seen.push_back(n);
        // The first two compiles succeed and only the third, a pass of the fitting, fails.
        return n == 3;
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Typst compilation failed: injected failure");
    // The numbers start again at 1 for this call although the profile was compiled before, and
    // nothing is compiled after the failure.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    // The two good compiles of the failed call must not have reached the store either: the
    // document is replaced only when the whole call succeeds.
    EXPECT_EQ(stored(), before);
}

TEST(BookCompileNoProject, CommandsRefuseWithoutAProject) {
    qwl::testing::TestApp app;
    // The arguments are well formed, so the refusal can only be about the project.
    EXPECT_EQ(app.fail("compile_preview", R"({"profileId":1})"), "No project open");
    EXPECT_EQ(app.fail("export_format_pdf", R"({"profileId":1})"), "No project open");
}

}  // namespace
}  // namespace qwl::format
