// The typesetting engine with the real helper process: error texts, label
// read-back, page counts, PDF baselines against the engine's own drawing, and
// a helper that dies or hangs.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "format/engine/compile.h"
#include "support/format_engine.h"
#include "support/test_app.h"

namespace qwl::format {
namespace {

using qwl::testing::TempDir;

pid_t helper_pid(FormatState& s) {
    auto l = s.engine.lock();
    auto& helper = *l.value();
    return helper ? helper->pid().value_or(-1) : -1;
}

// Waits until a killed helper has really ended, leaving it for the engine to
// reap: a helper with many threads takes a while to exit on a busy machine.
bool wait_until_ended(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        ::usleep(10'000);
    }
    return false;
}

int helper_starts(FormatState& s) {
    auto l = s.engine.lock();
    auto& helper = *l.value();
    return helper ? helper->starts() : 0;
}

class Engine : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<FormatState> state = qwl::testing::make_format_state(dir.path());

    std::string compile_error(const std::string& markup, const ImageFileMap& images = {}) {
        auto r = compile_document(*state, markup, images);
        EXPECT_FALSE(r.ok());
        return r.ok() ? std::string() : r.error();
    }
    std::shared_ptr<const CompiledDocument> compile_ok(const std::string& markup, CompileOptions o = {}) {
        auto r = compile_document(*state, markup, {}, o);
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? r.value() : nullptr;
    }
};

TEST_F(Engine, ErrorOnLine120AfterNonAsciiTextGivesByteColumnAndContext) {
    std::string markup;
    for (int i = 0; i < 119; ++i) markup += "ä\n";  // 3 bytes a line, 2 of them one character
    markup += "é #panic(\"boom\")\n";
    // The span starts at "panic": scalar column 3, byte column 5; the context
    // reaches 100 bytes back (32 whole lines) and to the end of the text.
    std::string context;
    for (int i = 0; i < 32; ++i) context += "ä\\n";
    context += "é #panic(\"boom\")\\n";
    EXPECT_EQ(compile_error(markup),
              "Typst compilation failed: panicked with: \"boom\" at line 120:5 | context: ..." + context + "...");
}

TEST_F(Engine, SeveralErrorsAreJoinedInOrder) {
    EXPECT_EQ(compile_error("#let x = 1 +\n#let y = )\n"),
              "Typst compilation failed: expected expression at line 1:13 | context: ...#let x = 1 +\\n#let y = )\\n...; "
              "expected expression at line 2:9 | context: ...#let x = 1 +\\n#let y = )\\n...; "
              "expected semicolon or line break at line 2:9 | context: ...#let x = 1 +\\n#let y = )\\n...");
}

TEST_F(Engine, MissingImageAndFilesOutsideTheBookAreNotRead) {
    std::string e = compile_error("#image(\"/qwl-img-00ff.png\")\n");
    EXPECT_NE(e.find("qwl-img-00ff.png"), std::string::npos) << e;
    EXPECT_EQ(e.rfind("Typst compilation failed: file not found", 0), 0u) << e;
    // The book's root is on no disk: nothing of the file system can be read.
    e = compile_error("#read(\"/etc/passwd\")\n");
    EXPECT_EQ(e.find("root:"), std::string::npos) << e;
    e = compile_error("#read(\"../../../etc/hostname\")\n");
    EXPECT_NE(e.find("access denied"), std::string::npos) << e;
    EXPECT_EQ(e.find("hints"), std::string::npos) << "the engine's hints are left out: " << e;
}

TEST_F(Engine, ImagesOfTheMapAreReadable) {
    // A large one too: it reaches the helper in many pieces.
    std::string big(8u << 20, 'b');
    big.back() = 'Z';
    ImageFileMap images{{"/qwl-img-1.txt", "from the map"}, {"/qwl-img-2.txt", big}};
    auto r = compile_document(*state,
                              "#read(\"/qwl-img-1.txt\")\n#let b = read(\"/qwl-img-2.txt\")\n"
                              "#if b.len() != 8388608 or b.last() != \"Z\" { panic(\"damaged\") }\n",
                              images);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value()->page_count, 1u);
}

TEST_F(Engine, LabelsGiveTheirPagesAndDoubledOnesAreDropped) {
    auto doc = compile_ok(
        "#set page(width: 200pt, height: 200pt, margin: 20pt)\n"
        "#metadata(none) <qwl-ch-1>First\n#pagebreak()\n"
        "Second #metadata(none) <qwl-par-0>\n#metadata(none) <qwl-twice>\n#pagebreak()\n"
        "#metadata(none) <qwl-twice>Third\n");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->page_count, 3u);
    ASSERT_NE(doc->find_label("qwl-ch-1"), nullptr);
    EXPECT_EQ(doc->find_label("qwl-ch-1")->page, 0u);
    ASSERT_NE(doc->find_label("qwl-par-0"), nullptr);
    EXPECT_EQ(doc->find_label("qwl-par-0")->page, 1u);
    EXPECT_NEAR(doc->find_label("qwl-ch-1")->x, 20.0, 0.01);
    EXPECT_EQ(doc->find_label("qwl-twice"), nullptr);
    EXPECT_EQ(doc->find_label("qwl-readback"), nullptr);
    EXPECT_EQ(doc->labels.size(), 2u);
}

// A book handed over with its chapter starts: each chapter reaches the engine
// as a file of its own. The document must be the very same, and errors must
// be told at their place in the whole markup, as without the starts.
TEST_F(Engine, ChaptersInFilesOfTheirOwnGiveTheSameDocumentAndErrors) {
    const std::string pre =
        "#let qwl-mark(body) = text(weight: \"bold\", body)\n"
        "#set page(width: 220pt, height: 260pt, margin: 24pt, numbering: \"1\")\n"
        "#set par(justify: true, first-line-indent: 1em)\n"
        "#show heading.where(level: 1): it => align(center, it.body)\n"
        "= Contents\n#outline(depth: 1)\n";
    auto chapter = [](int n, const std::string& extra) {
        std::string c = n > 1 ? "#pagebreak(to: \"odd\")\n\n" : "";
        c += "#[#metadata(none) <qwl-ch-" + std::to_string(n) + ">]\n";
        c += "#heading(level: 1)[Chapter " + std::to_string(n) + "]\n" + extra;
        c += "#[\n#set text(size: 10pt)\n#qwl-mark[Opening] of chapter " + std::to_string(n) + ".\n\n";
        for (int p = 0; p < 6; ++p)
            c += "#metadata(none) <qwl-par-" + std::to_string(n * 10 + p) +
                 ">Rain on the harbour wall, the lamps lit one by one along the quay as the ferry came in.\n\n";
        c += "]\n\n";
        return c;
    };
    auto book = [&](const std::vector<std::string>& extras, std::vector<std::size_t>& starts) {
        std::string text = pre;
        starts.clear();
        for (std::size_t k = 0; k < extras.size(); ++k) {
            starts.push_back(text.size());
            text += chapter(static_cast<int>(k + 1), extras[k]);
        }
        text += "#set page(numbering: \"i\")\n#counter(page).update(1)\nThe end.\n";
        return text;
    };

    std::vector<std::size_t> starts;
    const std::string text = book({"", "", ""}, starts);
    auto whole = compile_ok(text);
    auto parted = compile_ok(text, CompileOptions{false, starts});
    ASSERT_TRUE(whole && parted);
    EXPECT_GT(whole->page_count, 4u);
    EXPECT_EQ(parted->page_count, whole->page_count);
    EXPECT_EQ(parted->labels, whole->labels);
    EXPECT_TRUE(parted->pdf == whole->pdf) << "the PDFs differ";

    // A recompile after a change in one chapter gives what a fresh engine gives.
    const std::string changed = book({"", "Added words in the middle chapter.\n\n", ""}, starts);
    auto again = compile_ok(changed, CompileOptions{false, starts});
    TempDir fresh_dir;
    auto fresh = qwl::testing::make_format_state(fresh_dir.path());
    auto reference = compile_document(*fresh, changed, {});
    ASSERT_TRUE(again && reference.ok()) << (reference.ok() ? "" : reference.error());
    EXPECT_TRUE(again->pdf == reference.value()->pdf) << "the PDFs differ";

    // Errors: deeper in a chapter, on a chapter's first line (where the file
    // has our import before it), and in the definitions every chapter imports.
    struct Case {
        std::string markup;
        std::vector<std::size_t> starts;
    };
    std::vector<Case> cases(3);
    cases[0].markup = book({"", "#panic(\"deep\")\n", ""}, cases[0].starts);
    cases[1].markup = book({"", "", ""}, cases[1].starts);
    const std::string first = "#panic(\"first\") ";
    cases[1].markup.insert(cases[1].starts[1], first);
    for (std::size_t k = 2; k < cases[1].starts.size(); ++k) cases[1].starts[k] += first.size();
    cases[2].markup = book({"", "", ""}, cases[2].starts);
    const std::string broken = "#let broken = text(fill: \"red\")[x]\n#broken\n";
    cases[2].markup.insert(0, broken);
    for (auto& at : cases[2].starts) at += broken.size();
    for (const auto& c : cases) {
        const std::string expected = compile_error(c.markup);
        EXPECT_NE(expected.find(" at line "), std::string::npos) << expected;
        auto r = compile_document(*state, c.markup, {}, CompileOptions{false, c.starts});
        ASSERT_FALSE(r.ok()) << expected;
        EXPECT_EQ(r.error(), expected);
    }

    // Starts that do not mark line starts inside the markup are not used.
    for (std::vector<std::size_t> bad : {std::vector<std::size_t>{starts[0] + 1}, {starts[1], starts[0]},
                                         {0, starts[0]}, {text.size() + 10}}) {
        auto r = compile_ok(text, CompileOptions{false, bad});
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->pdf == whole->pdf);
    }
}

TEST_F(Engine, ReadBackKeepsThePageCountOfTheBookAlone) {
    const char* cases[] = {
        "One page\n",
        "A\n#pagebreak()\nB\n",
        "A\n#pagebreak()\nB\n#pagebreak()\n",  // a final page break
        "#set page(width: 100pt, height: 100pt)\nA\n#page(width: 300pt)[B #metadata(1) <qwl-x>]\n",
    };
    for (const char* markup : cases) {
        auto wrapped = compile_ok(markup);
        auto bare = compile_ok(markup, CompileOptions{true});
        ASSERT_TRUE(wrapped && bare) << markup;
        EXPECT_EQ(wrapped->page_count, bare->page_count) << markup;
        EXPECT_EQ(wrapped->pages.size(), wrapped->page_count) << markup;
        EXPECT_TRUE(bare->labels.empty());
    }
}

// Baselines of the engine's own SVG: every text group's translation, with the
// translations of the groups around it added.
std::vector<std::pair<double, double>> svg_text_origins(const std::string& svg) {
    std::vector<std::pair<double, double>> out;
    std::vector<std::array<double, 6>> stack{{1, 0, 0, 1, 0, 0}};
    std::regex tag(R"(<g\b([^>]*?)(/?)>|</g>)");
    std::regex matrix(R"re(transform="matrix\(([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+) ([-0-9.e]+)\)")re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tag); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        if (m.str(0) == "</g>") {
            stack.pop_back();
            continue;
        }
        if (m.str(2) == "/") continue;
        auto top = stack.back();
        std::string attrs = m.str(1);
        std::smatch mm;
        if (std::regex_search(attrs, mm, matrix)) {
            double a = std::stod(mm.str(1)), b = std::stod(mm.str(2)), c = std::stod(mm.str(3)),
                   d = std::stod(mm.str(4)), e = std::stod(mm.str(5)), f = std::stod(mm.str(6));
            top = {a * top[0] + b * top[2], a * top[1] + b * top[3], c * top[0] + d * top[2],
                   c * top[1] + d * top[3], e * top[0] + f * top[2] + top[4], e * top[1] + f * top[3] + top[5]};
        }
        if (attrs.find("typst-text") != std::string::npos) out.push_back({top[4], top[5]});
        stack.push_back(top);
    }
    return out;
}

TEST_F(Engine, PdfBaselinesEqualTheEnginesOwnDrawing) {
    std::string markup = "#set page(width: 300pt, height: 400pt, margin: 36pt)\n#set par(justify: true)\n";
    for (int ch = 0; ch < 3; ++ch) {
        markup += "= Chapter " + std::to_string(ch + 1) + "\n";
        for (int p = 0; p < 3; ++p)
            markup += "Plain *bold* _italic_ words, “quoted” and wörds with ünïcode; lorem ipsum dolor sit amet, "
                      "consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore and $x^2$ inline.\n\n";
        if (ch == 1)
            markup += "#scale(x: 150%)[Wide words] #box(clip: true, width: 2cm)[Clipped text that runs on] "
                      "#text(fill: rgb(0, 0, 0, 50%))[Faint words] #rotate(90deg)[Turned]\n\n"
                      "#table(columns: 2)[Cell one][Cell two]\n";
        if (ch < 2) markup += "#pagebreak()\n";
    }
    auto doc = compile_ok(markup);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->page_count, 3u) << "the fixture is meant to fill three pages";
    ASSERT_TRUE(store_document(*state, doc).ok());
    auto svg = engine_svg(*state);
    ASSERT_TRUE(svg.ok()) << svg.error();
    auto origins = svg_text_origins(svg.value());
    ASSERT_GT(origins.size(), 20u);
    // The engine's SVG stacks the pages from top to bottom. Every run it draws
    // is a run of the PDF at the same place; the PDF also has runs of spaces
    // only, which the SVG leaves undrawn, so lines are compared both ways.
    std::set<std::pair<std::size_t, long>> svg_lines, pdf_lines;
    for (const auto& [x, y] : origins) {
        std::size_t page = static_cast<std::size_t>(y / 400.0);
        ASSERT_LT(page, doc->pages.size());
        double py = y - 400.0 * static_cast<double>(page);
        bool found = false;
        for (const auto& b : doc->pages[page].baselines)
            found = found || (std::fabs(b.y - py) < 0.01 && std::fabs(b.x - x) < 0.01);
        EXPECT_TRUE(found) << "no PDF run at page " << page << " x=" << x << " y=" << py;
        svg_lines.insert({page, std::lround(py * 10)});
    }
    for (std::size_t i = 0; i < doc->pages.size(); ++i)
        for (const auto& b : doc->pages[i].baselines) pdf_lines.insert({i, std::lround(b.y * 10)});
    EXPECT_EQ(pdf_lines, svg_lines);
    EXPECT_GT(pdf_lines.size(), 20u);
    EXPECT_DOUBLE_EQ(doc->pages[0].width, 300.0);
    EXPECT_DOUBLE_EQ(doc->pages[0].height, 400.0);
}

TEST_F(Engine, PageSvgIsWellFormedAndOnlyFromTheCachedDocument) {
    auto none = render_page_svg(*state, 0);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "No compiled document");
    auto doc = compile_ok("Hello\n#pagebreak()\nWorld\n");
    ASSERT_TRUE(doc);
    ASSERT_TRUE(store_document(*state, doc).ok());
    auto svg = render_page_svg(*state, 1);
    ASSERT_TRUE(svg.ok()) << svg.error();
    EXPECT_EQ(svg.value().rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.value().find("<svg"), std::string::npos);
    auto out = render_page_svg(*state, 2);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), "Page index out of range");
}

TEST_F(Engine, HelperKilledBetweenCompilesIsReplaced) {
    ASSERT_TRUE(compile_ok("One\n"));
    pid_t pid = helper_pid(*state);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(wait_until_ended(pid));
    ASSERT_TRUE(compile_ok("Two\n"));
    EXPECT_EQ(helper_starts(*state), 2);
}

TEST_F(Engine, HelperKilledDuringACompileFailsItAndKeepsTheCache) {
    // Should the kill come before the request is sent, the endless compile is
    // ended by the time limit instead; either way the request fails.
    state->config.compile_timeout = std::chrono::seconds(20);
    auto first = compile_ok("Kept\n");
    ASSERT_TRUE(first);
    ASSERT_TRUE(store_document(*state, first).ok());
    pid_t pid = helper_pid(*state);
    std::thread killer([pid] {
        ::usleep(400'000);
        ::kill(pid, SIGKILL);
    });
    auto r = compile_document(*state, "#for i in range(1000000000) {}\n", {});
    killer.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Typst compilation failed: the typesetting engine stopped", 0), 0u) << r.error();
    auto svg = render_page_svg(*state, 0);
    EXPECT_TRUE(svg.ok()) << "the cached document stays";
    EXPECT_TRUE(compile_ok("Next\n")) << "the next request starts a new helper";
}

TEST(EngineLimits, HungCompileIsEnded) {
    TempDir dir;
    auto state = qwl::testing::make_format_state(dir.path());
    // The helper starts with time to spare (a busy machine may take seconds);
    // the short limit is for the hung compile.
    ASSERT_TRUE(compile_document(*state, "warm\n", {}).ok());
    state->config.compile_timeout = std::chrono::milliseconds(3000);
    pid_t pid = helper_pid(*state);
    auto t0 = std::chrono::steady_clock::now();
    auto r = compile_document(*state, "#for i in range(1000000000) {}\n", {});
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "Typst compilation failed: the typesetting engine stopped (no answer within the time limit)");
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_NE(::kill(pid, 0), 0) << "the hung helper is gone";
}

TEST(EngineStart, UnavailableEngineIsTriedAgainOnTheNextRequest) {
    TempDir dir;
    FormatConfig c;
    c.data_dir = dir.path();
    c.helper_script = dir.path() / "helper.js";
    auto state = new_format_state(c);
    auto r = compile_document(*state, "x\n", {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Typesetting engine unavailable: the typesetting engine stopped (exited with status 1)", 0),
              0u)
        << r.error();
    // The helper appears: the next request starts it.
    std::filesystem::create_symlink(qwl::testing::bin_dir() / "resources" / "typst-helper" / "helper.js",
                                    c.helper_script);
    r = compile_document(*state, "x\n", {});
    EXPECT_TRUE(r.ok()) << r.error();

    state->config.node = "qwl-no-such-node-program";
    {
        auto lock = state->engine.lock();
        lock.value()->reset();  // a new helper with the new settings
    }
    r = compile_document(*state, "x\n", {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Typesetting engine unavailable: cannot run qwl-no-such-node-program: No such file or directory");
}

// A stand-in helper that answers every compile with one diagnostic without a
// span, as the engine reports errors it cannot place in a file.
TEST(EngineDiagnostics, ErrorWithoutASpanIsTheBareMessage) {
    TempDir dir;
    auto script = dir.path() / "fake.js";
    {
        std::FILE* f = std::fopen(script.c_str(), "w");
        std::fputs(
            "let buf = Buffer.alloc(0);\n"
            "function send(h){const j=Buffer.from(JSON.stringify(h));const l=Buffer.alloc(4);l.writeUInt32LE(j.length);"
            "process.stdout.write(Buffer.concat([l,j]));}\n"
            "process.stdin.on('data', c => { buf = Buffer.concat([buf, c]);\n"
            "  for (;;) { if (buf.length < 4) return; const n = buf.readUInt32LE(0); if (buf.length < 4 + n) return;\n"
            "    const h = JSON.parse(buf.subarray(4, 4 + n)); const t = (h.sizes||[]).reduce((a,b)=>a+b,0);\n"
            "    if (buf.length < 4 + n + t) return; buf = buf.subarray(4 + n + t);\n"
            "    if (h.op === 'init') send({ok: true}); else send({ok: false, diagnostics: [\n"
            "      {message: 'layout did not converge', path: '', package: '', severity: 1, line: null, column: null},\n"
            "      {message: 'a warning', path: '', package: '', severity: 2, line: 0, column: 0}]}); } });\n"
            "process.stdin.on('end', () => process.exit(0));\n",
            f);
        std::fclose(f);
    }
    FormatConfig c;
    c.data_dir = dir.path();
    c.helper_script = script;
    auto state = new_format_state(c);
    auto r = compile_document(*state, "x\n", {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Typst compilation failed: layout did not converge");
}

TEST(EngineDebugDump, MarkupIsKeptPrivately) {
    // Every compile writes the dump; tests compiling in other processes must
    // not write under this test's planted link.
    TempDir tmp;
    qwl::testing::TmpDirOverride tmpdir(tmp.path());
    write_debug_dump("= Dumped\n");
    auto path = debug_dump_path();
    struct stat st{};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A link planted in place of the file is not written through.
    TempDir dir;
    auto victim = dir.path() / "victim";
    { std::FILE* f = std::fopen(victim.c_str(), "w"); std::fputs("untouched", f); std::fclose(f); }
    std::filesystem::remove(path);
    std::filesystem::create_symlink(victim, path);
    write_debug_dump("overwritten?\n");
    std::FILE* f = std::fopen(victim.c_str(), "r");
    char buf[32] = {0};
    std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_STREQ(buf, "untouched");
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace qwl::format
