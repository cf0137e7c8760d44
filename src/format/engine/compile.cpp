/*
 * Turns markup into a PDF through a helper engine, and draws single pages of the stored result.
 * compile_document sends the markup, images and modules to the engine; read_back checks the reply
 * and makes a CompiledDocument of it, while diagnostic_text turns errors into readable lines.
 * store_document places the document in a shared slot, where render_page_svg opens it with poppler
 * and draws through cairo. engine_of creates the engine on first use. The engine and the slot have
 * separate locks, so a stored page can be drawn while a compile is running.
 */
#include "format/engine/compile.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fcntl.h>
#include <poppler.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <unordered_map>

#include <fmt/format.h>

#include "format/engine/modules.h"
#include "format/engine/pdf_text.h"
#include "util/log.h"

namespace qwl::format {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Owns one reference to each object and gives the document back first, because it reads from the
// bytes. Null members are skipped, so a handle whose document failed to open can be destroyed as
// well.
struct FormatState::Slot::PdfHandle {
    PopplerDocument* doc = nullptr;
    GBytes* bytes = nullptr;
    ~PdfHandle() {
        if (doc) g_object_unref(doc);
        if (bytes) g_bytes_unref(bytes);
    }
};

namespace {

double elapsed_ms(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// In UTF-8 the second and later bytes of a character have the top bits 10, so any other byte
// starts a character. The end of the text counts as a boundary too, which ends the loops that use
// this.
bool is_boundary(std::string_view s, std::size_t i) {
    return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// Moves left to the start of the character: in the two bytes of "é", index 1 becomes 0. An index
// past the end is first brought back to the end.
std::size_t back_to_boundary(std::string_view s, std::size_t i) {
    if (i > s.size()) i = s.size();
    while (i > 0 && !is_boundary(s, i)) --i;
    return i;
}

// Sets the engine's view of the world up: its data and cache homes hold only
// a link to our package folder, and its proxy refuses every connection.
std::vector<std::pair<std::string, std::string>> engine_env(FormatState& state) {
    // /dev/null is not a folder, so nothing can exist or be created below this path. It stays in
    // use when the engine's home or the package folder is not available.
    std::string home = "/dev/null/qwl-no-packages";
    if (state.engine_home && state.packages->cache_root()) {
        std::error_code ec;
        fs::path link_dir = *state.engine_home / "typst";
        fs::create_directories(link_dir, ec);
        ::chmod(state.engine_home->c_str(), 0700);
        fs::path link = link_dir / "packages";
        // symlink_status looks at the entry itself and not at its target. An existing link is
        // kept; anything else under that name is removed and replaced by the link.
        if (!fs::is_symlink(fs::symlink_status(link, ec))) {
            fs::remove_all(link, ec);
            fs::create_directory_symlink(*state.packages->cache_root(), link, ec);
        }
        if (!ec) home = state.engine_home->string();
        // The book's root must not exist; only this program writes in the folder.
        if (fs::exists(fs::symlink_status(state.book_root, ec))) fs::remove_all(state.book_root, ec);
    }
    std::string proxy = fmt::format("http://127.0.0.1:{}", state.refusing_port > 0 ? state.refusing_port : 9);
    // Both spellings are set because programs differ in which one they read.
    return {{"XDG_DATA_HOME", home},  {"XDG_CACHE_HOME", home}, {"HTTPS_PROXY", proxy}, {"https_proxy", proxy},
            {"HTTP_PROXY", proxy},    {"http_proxy", proxy},    {"ALL_PROXY", proxy},   {"all_proxy", proxy},
            {"NO_PROXY", ""},         {"no_proxy", ""}};
}

// The caller must hold the engine lock and keep it for as long as it uses the returned pointer,
// which belongs to the guarded slot. The settings below are handed over once, when the helper
// object is made; later calls return that same object.
Result<TypstHelper*> engine_of(FormatState& state, Guarded<std::unique_ptr<TypstHelper>>::Lock& lock) {
    if (!*lock) {
        auto fonts = QWL_TRY(load_typeset_fonts(state));
        HelperConfig hc;
        hc.argv = {state.config.node, state.config.helper_script.string()};
        hc.env = engine_env(state);
        hc.init_header = {{"op", "init"}, {"root", state.book_root}};
        hc.memory_cap_mb = state.config.engine_memory_mb;
        for (auto face : fonts->embedded_faces) hc.init_payloads.emplace_back(face);
        *lock = std::make_unique<TypstHelper>(std::move(hc));
    }
    return lock->get();
}

// A missing key, a negative number, a fraction or a string gives no value instead of an exception.
std::optional<std::size_t> opt_size(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::size_t>();
}

// The source text the world can give for a diagnostic's file: the markup, or a
// file of a prepared package.
std::optional<std::string> source_of(FormatState& state, const EngineDiagnostic& d, std::string_view markup) {
    if (d.package.empty()) {
        // The markup's path is accepted both with the book's root in front and without it.
        if (d.path == state.book_root + "/main.typ" || d.path == "/main.typ") return std::string(markup);
        return std::nullopt;
    }
    auto spec = parse_package_spec(d.package);
    if (!spec.ok() || !state.packages->cache_root()) return std::nullopt;
    fs::path dir = *state.packages->cache_root() / spec->ns / spec->name / spec->version;
    // The leading slash has to go, because joining an absolute path would replace the package
    // folder instead of extending it. Normalizing folds inner ".." steps, so one that would climb
    // out of the folder ends up at the front, where the next line turns it away.
    fs::path rel = fs::path(d.path).relative_path().lexically_normal();
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    FILE* f = std::fopen((dir / rel).c_str(), "rb");
    if (!f) return std::nullopt;
    std::string text;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}

Result<std::shared_ptr<const CompiledDocument>> read_back(const HelperMessage& reply) {
    auto doc = std::make_shared<CompiledDocument>();
    // A successful compile reply carries exactly one payload, the PDF.
    if (reply.payloads.size() != 1) return err("the engine sent no PDF");
    doc->pdf = reply.payloads[0];
    doc->page_count = opt_size(reply.header, "pages").value_or(0);
    // Labels that occur once are kept; a doubled label says nothing reliable.
    std::unordered_map<std::string, int> seen;
    // Entries are collected first and filtered afterwards, because whether a label is unique is
    // known only once the whole list has been read.
    std::vector<std::pair<std::string, LabelPosition>> all;
    if (auto it = reply.header.find("labels"); it != reply.header.end() && it->is_array()) {
        for (const auto& e : *it) {
            // An entry is a label followed by three numbers, the first being the page. An entry of
            // another shape is skipped and does not fail the compile.
            if (!e.is_array() || e.size() != 4 || !e[0].is_string() || !e[1].is_number() || !e[2].is_number() ||
                !e[3].is_number())
                continue;
            std::string label = e[0].get<std::string>();
            double page = e[1].get<double>();
            // The engine counts pages from 1 and the document from 0; a page below 1 would wrap
            // around in the unsigned subtraction.
            if (page < 1) continue;
            ++seen[label];
            all.push_back({label, LabelPosition{static_cast<std::size_t>(page) - 1, e[2].get<double>(),
                                                e[3].get<double>()}});
        }
    }
    for (auto& l : all)
        if (seen[l.first] == 1) doc->labels.push_back(std::move(l));
    if (auto it = reply.header.find("warnings"); it != reply.header.end() && it->is_array())
        for (const auto& w : *it)
            if (w.is_string()) doc->warnings.push_back(w.get<std::string>());
    auto pages = QWL_TRY(pdf_pages(doc->pdf));
    // The engine's page count and the pages read from the PDF have to agree, since later code
    // checks an index against one and uses it on the other. A missing count was read as 0 and
    // fails here for a PDF with pages.
    if (pages.size() != doc->page_count)
        return err(fmt::format("the engine's PDF has {} pages, not {}", pages.size(), doc->page_count));
    doc->pages = std::move(pages);
    return std::shared_ptr<const CompiledDocument>(std::move(doc));
}

}  // namespace

std::size_t byte_offset_of(std::string_view text, std::size_t line, std::size_t column) {
    std::size_t i = 0;
    for (std::size_t l = 0; l < line && i < text.size(); ++l) {
        auto nl = text.find('\n', i);
        if (nl == std::string_view::npos) return text.size();
        i = nl + 1;
    }
    for (std::size_t c = 0; c < column && i < text.size() && text[i] != '\n'; ++c) {
        ++i;
        while (i < text.size() && !is_boundary(text, i)) ++i;
    }
    return i;
}

std::string diagnostic_text(const EngineDiagnostic& d, const std::string* source) {
    std::string message = d.message;
    // The engine's hints are advice for its own command line, not for a writer.
    if (auto h = message.find(", hints: "); h != std::string::npos) message.erase(h);
    // Without a source text or a line number there is no place to show, so the message stands
    // alone.
    if (!source || !d.line) return message;
    std::string_view s(*source);
    std::size_t r = back_to_boundary(s, byte_offset_of(s, *d.line, d.column.value_or(0)));
    std::size_t line = 1, last_nl = std::string_view::npos;
    for (std::size_t i = 0; i < r; ++i)
        if (s[i] == '\n') {
            ++line;
            last_nl = i;
        }
    // Counts from 1: on the first line byte 5 is column 6, and with the last newline at byte 20,
    // byte 25 is column 5.
    std::size_t column = last_nl == std::string_view::npos ? r + 1 : r - last_nl;
    // Takes up to 100 bytes on each side of the error. Both ends move back to the start of a
    // character, so the excerpt does not cut one in half.
    std::size_t from = back_to_boundary(s, r >= 100 ? r - 100 : 0);
    std::size_t to = back_to_boundary(s, std::min(s.size(), r + 100));
    std::string context;
    for (char c : s.substr(from, to - from)) {
        // Newlines are written as a backslash and an "n", which keeps the whole message on one
        // line.
        if (c == '\n') context += "\\n";
        else context.push_back(c);
    }
    return fmt::format("{} at line {}:{} | context: ...{}...", message, line, column, context);
}

// TMPDIR counts only when it is an absolute path. The user id in the folder's name keeps the dumps
// of different users apart.
fs::path debug_dump_path() {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = (tmp && *tmp == '/') ? fs::path(tmp) : fs::path("/tmp");
    return base / fmt::format("qwl-{}", ::getuid()) / "qwl_typst_debug.typ";
}

// The dump is only a help for finding errors, so each failure ends it quietly and never fails the
// compile. The result of mkdir is not looked at, since the folder usually exists already; the
// checks after it decide.
void write_debug_dump(std::string_view markup) {
    fs::path file = debug_dump_path();
    fs::path dir = file.parent_path();
    ::mkdir(dir.c_str(), 0700);
    // The folder must be ours alone and a real folder; a stranger's folder or a
    // link planted under that name is never written through.
    struct stat st{};
    // lstat describes a link itself and not its target, so a link in place of the folder fails the
    // directory test.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return;
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return;
    // O_TRUNC drops the previous dump, and O_NOFOLLOW makes the open fail if the file name itself
    // is a link.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::size_t at = 0;
    while (at < markup.size()) {
        // A write may take only part of the data, so the loop goes on from where it stopped. An
        // error leaves a shortened dump.
        ssize_t n = ::write(fd, markup.data() + at, markup.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Work that does not need the engine is done before its lock is taken: the dump, the packages, the
// modules and the request itself. A failure comes back as one line of text. What the caller can
// act on goes through the pointers in `options`, each of which may be null.
Result<std::shared_ptr<const CompiledDocument>> compile_document(FormatState& state, std::string_view markup,
                                                                  const ImageFileMap& images,
                                                                  CompileOptions options) {
    auto t0 = Clock::now();
    // Written before the engine is asked, so the markup is on disk even if the compile never comes
    // back.
    write_debug_dump(markup);
    double dump_ms = elapsed_ms(t0);

    auto t1 = Clock::now();
    std::size_t image_bytes = 0;
    for (const auto& [k, v] : images) image_bytes += v.size();
    // Packages the markup's import lines name are made ready before the engine looks.
    auto failures = state.packages->prepare_all(markup);
    // The program's own modules the markup imports travel with the request.
    std::vector<std::string> module_texts, module_paths;
    for (const auto& path : imported_module_paths(markup)) {
        const BundledModule* module = bundled_module_at(path);
        if (!module) continue;
        auto text = read_bundled_module(state.config, *module);
        if (!text.ok()) {
            // The path is recorded before returning, so compile_book can leave the feature out and
            // try again. The engine has not been asked at this point.
            if (options.failed_modules) options.failed_modules->push_back(path);
            return err("Typst compilation failed: " + missing_module_notice(*module, text.error()));
        }
        module_paths.push_back(path);
        module_texts.push_back(std::move(text).take());
    }
    nlohmann::json header = {{"op", "compile"}, {"bare", options.without_readback}};
    auto names = nlohmann::json::array();
    // The order of payloads is part of the request: the markup first, then the images in the order
    // of `names`, then the modules in the order of `module_paths`. Changing one list without the
    // other would give contents the wrong names.
    std::vector<std::string_view> payloads{markup};
    for (const auto& [k, v] : images) {
        names.push_back(k);
        payloads.emplace_back(v);
    }
    // Views are taken only now that `module_texts` is complete, because a vector that grows may
    // move its strings and leave earlier views pointing nowhere.
    for (const auto& text : module_texts) payloads.emplace_back(text);
    header["images"] = std::move(names);
    header["modules"] = module_paths;
    if (!options.chapter_starts.empty()) header["parts"] = options.chapter_starts;

    // Held until the function returns, so compiles run one after another, and the reply and the
    // stop reason read below belong to this request.
    auto engine_lock = QWL_TRY(state.engine.lock());
    auto engine = engine_of(state, engine_lock);
    if (!engine.ok()) return err(engine.error());
    double world_ms = elapsed_ms(t1);

    auto t2 = Clock::now();
    auto timeout = state.config.compile_timeout;
    if (options.deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*options.deadline - Clock::now());
        // The shorter of the two limits counts: a limit of 60 seconds with 12 left to the deadline
        // gives 12 seconds. If the deadline has passed, the rest is negative and is raised to 1
        // millisecond.
        timeout = std::max(std::chrono::milliseconds(1), std::min(timeout, left));
    }
    auto reply = engine.value()->request(header, payloads, timeout);
    if (options.stopped) *options.stopped = engine.value()->last_stop();
    double compile_ms = elapsed_ms(t2);
    log::info("app_lib::format",
              "[format] compile_document: dump={:.0f}ms world={:.0f}ms typst::compile={:.0f}ms | {} images ({:.1f}MB) "
              "markup={}KB",
              dump_ms, world_ms, compile_ms, images.size(), static_cast<double>(image_bytes) / 1024.0 / 1024.0,
              markup.size() / 1024);
    // This branch handles a request that brought no reply at all; a reply that reports errors is
    // handled further down.
    if (!reply.ok()) {
        std::string why = reply.error();
        // An engine that cannot start is not a failed compile; the next request tries again.
        if (why.rfind(kEngineUnavailable, 0) == 0) return err(why);
        write_debug_dump(markup);
        log::error("app_lib::format", "[format] Typst markup dumped to {}", debug_dump_path().string());
        return err("Typst compilation failed: " + why);
    }
    const auto& h = reply->header;
    if (!h.value("ok", false)) {
        std::vector<std::string> texts;
        if (auto it = h.find("diagnostics"); it != h.end() && it->is_array()) {
            for (const auto& j : *it) {
                // A diagnostic without a severity counts as an error.
                if (j.value("severity", 1) != 1) continue;  // warnings are dropped
                EngineDiagnostic d;
                d.message = j.value("message", std::string());
                // Paths of the book's files are told without the engine's root.
                for (std::string root = state.book_root + "/"; ;) {
                    auto at = d.message.find(root);
                    if (at == std::string::npos) break;
                    // Each occurrence is removed, so a message that names several files of the
                    // book is shortened throughout.
                    d.message.erase(at, root.size());
                }
                d.path = j.value("path", std::string());
                d.package = j.value("package", std::string());
                d.line = opt_size(j, "line");
                d.column = opt_size(j, "column");
                // A package our downloader could not prepare: its reason is the message.
                if (d.message.rfind("failed to download package", 0) == 0)
                    for (const auto& [spec, why] : failures)
                        if (d.message.find("/" + spec.ns + "/" + spec.name + "-" + spec.version + ".tar.gz") !=
                            std::string::npos)
                            d.message = why;
                // An error inside one of the program's modules: the caller may
                // typeset again without the feature it serves.
                if (d.package.empty() && options.failed_modules)
                    for (const auto& m : module_paths)
                        if (d.path == state.book_root + m || d.path == m) options.failed_modules->push_back(m);
                auto src = source_of(state, d, markup);
                texts.push_back(diagnostic_text(d, src ? &*src : nullptr));
                // Passed on after the changes above, so the caller sees the shortened paths and
                // the downloader's reason too.
                if (options.diagnostics) options.diagnostics->push_back(d);
            }
        } else {
            texts.push_back(h.value("message", std::string("the engine failed")));
        }
        write_debug_dump(markup);
        log::error("app_lib::format", "[format] Typst markup dumped to {}", debug_dump_path().string());
        std::string joined;
        for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? "; " : "") + texts[i];
        return err("Typst compilation failed: " + joined);
    }
    auto t3 = Clock::now();
    auto doc = read_back(reply.value());
    // A reply marked as successful can still fail here, for example when its PDF cannot be read.
    if (!doc.ok()) return err("Typst compilation failed: " + doc.error());
    // Where an engine request's time went: layout, the label query and the
    // PDF writer inside the engine, then reading the PDF's lines back here.
    log::info("app_lib::format", "[format] engine: layout={:.0f}ms query={:.0f}ms pdf={:.0f}ms | read-back={:.0f}ms",
              h.value("compile_ms", 0.0), h.value("query_ms", 0.0), h.value("pdf_ms", 0.0), elapsed_ms(t3));
    return doc;
}

// The document and its open poppler handle change under one lock. The handle reads the old
// document's bytes, so keeping it would draw old pages. A null `doc` empties the slot, which is
// how compile_book handles an ebook.
Status store_document(FormatState& state, std::shared_ptr<const CompiledDocument> doc) {
    auto slot = QWL_TRY(state.document.lock());
    slot->document = std::move(doc);
    slot->pdf.reset();
    return {};
}

namespace {

// Cairo calls this many times with pieces of the file; `closure` is the string that collects them.
// The length must be passed on, because the data has no terminating zero.
cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Result<std::string> render_page_svg(FormatState& state, std::uint64_t page_index) {
    auto t0 = Clock::now();
    // Held for the whole drawing, since the poppler handle is shared and store_document could
    // otherwise drop it midway.
    auto slot = QWL_TRY(state.document.lock());
    if (!slot->document) return err("No compiled document");
    // Pages count from 0, so the last valid index is one below the count. The test also has to
    // come before the index is narrowed to int below.
    if (page_index >= slot->document->page_count) return err("Page index out of range");
    double lock_ms = elapsed_ms(t0);
    auto t1 = Clock::now();
    // The PDF is opened for the first page asked for and stays open for the following ones, until
    // another document is stored.
    if (!slot->pdf) {
        auto h = std::make_shared<FormatState::Slot::PdfHandle>();
        const std::string& pdf = slot->document->pdf;
        // The slot's document outlives the handle, so poppler may read its bytes in place.
        h->bytes = g_bytes_new_static(pdf.data(), pdf.size());
        GError* error = nullptr;
        h->doc = poppler_document_new_from_bytes(h->bytes, nullptr, &error);
        if (!h->doc) {
            std::string why = error ? error->message : "unknown error";
            if (error) g_error_free(error);
            return err("Cannot read the compiled document: " + why);
        }
        // Stored only after poppler has opened the document, so a failed attempt leaves no handle
        // behind and the next call tries again.
        slot->pdf = std::move(h);
    }
    PopplerPage* page = poppler_document_get_page(slot->pdf->doc, static_cast<int>(page_index));
    if (!page) return err("Page index out of range");
    double w = 0, hgt = 0;
    poppler_page_get_size(page, &w, &hgt);
    // Must outlive the surface, which writes into it through append_to_string until it is
    // finished.
    std::string svg;
    cairo_surface_t* surface = cairo_svg_surface_create_for_stream(&append_to_string, &svg, w, hgt);
    cairo_svg_surface_restrict_to_version(surface, CAIRO_SVG_VERSION_1_1);
    cairo_t* cr = cairo_create(surface);
    // A white sheet under the page, as the page would print.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    poppler_page_render_for_printing(page, cr);
    cairo_destroy(cr);
    // Finishing writes out what cairo still holds back, so `svg` is complete only after this call.
    // The status is read afterwards to include errors from that last step, and before the surface
    // is destroyed.
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // The page came with a reference of its own, which is given back before the status check so
    // the error path releases it too.
    g_object_unref(page);
    if (status != CAIRO_STATUS_SUCCESS) return err(std::string("SVG rendering failed: ") + cairo_status_to_string(status));
    double svg_ms = elapsed_ms(t1);
    log::info("app_lib::format", "[format] render_page_svg p{}: lock={:.0f}ms svg={:.0f}ms ({:.0f}KB)", page_index, lock_ms,
              svg_ms, static_cast<double>(svg.size()) / 1024.0);
    return svg;
}

// The request carries neither markup nor images, so the drawing depends on what the engine already
// holds. It takes the engine lock and therefore waits for a running compile.
Result<std::string> engine_svg(FormatState& state) {
    auto engine_lock = QWL_TRY(state.engine.lock());
    auto engine = QWL_TRY(engine_of(state, engine_lock));
    auto reply = QWL_TRY(engine->request({{"op", "svg"}}, {}, state.config.compile_timeout));
    // A reply without the success mark, or with any number of payloads other than one, is an
    // error.
    if (!reply.header.value("ok", false) || reply.payloads.size() != 1)
        return err(reply.header.value("message", std::string("the engine drew nothing")));
    return std::move(reply.payloads[0]);
}

}  // namespace qwl::format
