/*
 * Typesets a book with one format profile, then reads from the finished pages where sections start
 * and which chapters end on few lines. compile_book gathers the inputs, builds the markup and
 * compiles it. resolve_section_pages turns labels into pages, build_depth_report finds the short
 * chapter ends, and paragraph_positions tells which paragraphs to tighten before another pass. The
 * tightening is kept in the `widow_tracking` map of the inputs, which goes into each rebuild of
 * the markup. A typeset document reaches the shared state only after the last pass, and stored_pdf
 * reads it from there.
 */
#include "format/book_compile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "db/format_profiles.h"
#include "format/engine/compile.h"
#include "format/engine/modules.h"
#include "format/markup/profile_limits.h"
#include "format/engine/typeset_limits.h"
#include "format/markup/typeset_source.h"
#include "profile_defaults_gen.h"
#include "util/guarded.h"
#include "util/log.h"

namespace qwl::format {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// JSON has no notation for NaN or infinity, so such a timing is sent as null.
Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// Cuts the fraction off for the log: 12.9 becomes 12. Negative, NaN and infinite values become 0,
// because converting a number outside the unsigned range is undefined.
std::uint64_t whole_ms(double v) { return std::isfinite(v) && v > 0 ? static_cast<std::uint64_t>(v) : 0; }

// With a start position of 0, rfind can match only at the beginning, so a miss does not search the
// rest of the string.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The keys are views of the label strings inside `doc`, so the map must not outlive the document.
// emplace would keep the first of two equal labels, but read_back has already dropped labels that
// occur more than once.
std::unordered_map<std::string_view, std::size_t> label_pages(const CompiledDocument& doc) {
    std::unordered_map<std::string_view, std::size_t> out;
    out.reserve(doc.labels.size());
    for (const auto& [label, pos] : doc.labels) out.emplace(label, pos.page);
    return out;
}

}  // namespace

Json depth_report_json(const DepthReport& d) {
    Json j = Json::object();
    j["fix_widows"] = d.fix_widows;
    j["widow_max_lines"] = d.widow_max_lines;
    j["widows"] = d.widows;
    Json pages = Json::array();
    for (const auto& p : d.pages) {
        Json e = Json::object();
        e["page"] = p.page;
        e["lines"] = p.lines;
        pages.push_back(std::move(e));
    }
    j["pages"] = std::move(pages);
    return j;
}

Json compile_result_json(const CompileResult& r) {
    Json t = Json::object();
    t["db_load_ms"] = finite_or_null(r.timing.db_load_ms);
    t["ydoc_extract_ms"] = finite_or_null(r.timing.ydoc_extract_ms);
    t["markup_build_ms"] = finite_or_null(r.timing.markup_build_ms);
    t["typst_compile_ms"] = finite_or_null(r.timing.typst_compile_ms);
    t["total_ms"] = finite_or_null(r.timing.total_ms);
    t["page_count"] = r.timing.page_count;
    t["chapter_count"] = r.timing.chapter_count;
    t["markup_len"] = r.timing.markup_len;
    Json sections = Json::object();
    // These pages count from 0, while the pages inside `depth` count from 1; a reader of the JSON
    // has to treat the two differently.
    for (const auto& [label, page] : r.section_pages) sections[label] = page;
    Json j = Json::object();
    j["page_count"] = r.page_count;
    j["timing"] = std::move(t);
    j["section_pages"] = std::move(sections);
    j["depth"] = depth_report_json(r.depth);
    j["notices"] = r.notices;
    return j;
}

// The result follows the order of `labels`, not the order of pages. A label the document lacks is
// left out without an error, so the result can be shorter than the list asked for.
SectionPages resolve_section_pages(const CompiledDocument& doc, const std::vector<std::string>& labels) {
    auto pages = label_pages(doc);
    SectionPages out;
    // Remembers where in `out` each label went, so a repeated label overwrites its entry in place
    // and the order of first appearance stays.
    std::unordered_map<std::string, std::size_t> at;
    for (const auto& label : labels) {
        if (label.empty()) continue;
        auto it = pages.find(label);
        if (it == pages.end()) continue;
        if (auto seen = at.find(label); seen != at.end()) {
            out[seen->second].second = it->second;
        } else {
            at.emplace(label, out.size());
            out.emplace_back(label, it->second);
        }
    }
    return out;
}

std::vector<std::int64_t> paragraph_positions(const CompiledDocument& doc, std::uint64_t count) {
    auto pages = label_pages(doc);
    // -1 lies below every page index. The range test in compile_book starts at 0 or higher, so a
    // paragraph without a known place is never picked for tightening.
    std::vector<std::int64_t> out(count, -1);
    for (std::uint64_t k = 0; k < count; ++k)
        if (auto it = pages.find("qwl-par-" + std::to_string(k)); it != pages.end())
            out[k] = static_cast<std::int64_t>(it->second);
    return out;
}

// Works from the positions of text alone: it picks the body pages, merges baselines into lines,
// finds the usual line pitch, trims lines off that pitch and counts the rest on each chapter's
// last page. The early returns give a default report, whose `fix_widows` is false whatever was
// passed in.
DepthReport build_depth_report(const CompiledDocument& doc, const SectionPages& sections, bool fix_widows,
                               std::uint64_t widow_max_lines) {
    // Being sorted, the set gives the earliest chapter opening as its first element, and chapters
    // that open on the same page count once.
    std::set<std::uint64_t> chapter_starts;
    for (const auto& [label, page] : sections)
        if (label.size() >= 7 && starts_with(label, "qwl-ch-")) chapter_starts.insert(page);
    if (chapter_starts.empty()) return {};
    const std::uint64_t n_pages = doc.pages.size();
    const std::uint64_t first = *chapter_starts.begin();
    // `end` is exclusive. With 24 pages, the first chapter on page 4 and matter labels on pages 2
    // and 20, the body is pages 4 to 19: page 2 lies before the first chapter and is ignored.
    std::uint64_t end = n_pages;
    for (const auto& [label, page] : sections)
        if (label.size() >= 7 && starts_with(label, "qwl-fp-") && page > first) end = std::min(end, page);
    end = std::min(end, n_pages);
    if (first >= end) return {};

    // The baselines of each body page, runs less than 0.01 pt apart being one line.
    std::vector<std::vector<double>> lines;
    // From here on `lines[j]` belongs to page `first + j`, so a page without text must still add
    // its empty entry.
    for (std::uint64_t i = first; i < end; ++i) {
        // Sorted as a copy, since the document is shared and constant.
        std::vector<TextBaseline> items = doc.pages[i].baselines;
        std::stable_sort(items.begin(), items.end(), [](const TextBaseline& a, const TextBaseline& b) {
            return a.y < b.y || (a.y == b.y && a.x < b.x);
        });
        std::vector<double> ys;
        // Each run is compared with the first baseline of the current line, not with the run
        // before it. Baselines 100.000, 100.006 and 100.012 therefore give two lines, 100.000 and
        // 100.012, and small differences cannot add up into one long chain.
        for (const auto& it : items)
            if (ys.empty() || !(std::fabs(it.y - ys.back()) < 0.01)) ys.push_back(it.y);
        lines.push_back(std::move(ys));
    }

    // The body text's pitch: the most frequent gap between neighbouring lines,
    // in twentieths of a point; of equally frequent gaps the smallest.
    std::map<std::int64_t, std::uint64_t> counts;
    for (const auto& ys : lines)
        for (std::size_t k = 1; k < ys.size(); ++k) {
            double gap = ys[k] - ys[k - 1];
            // Rounding to twentieths lets slightly different gaps count together: 14.41 times 20
            // is 288.2, which is counted under 288, a pitch of 14.4. Gaps of half a point or less,
            // or of 100 points or more, are not counted.
            if (gap > 0.5 && gap < 100) ++counts[std::llround(gap * 20)];
        }
    // No body page has two lines with a usable gap, so there is no pitch to measure against.
    if (counts.empty()) return {};
    std::int64_t best = 0;
    std::uint64_t best_count = 0;
    // The map is walked from the smallest key up, so the strict comparison is what lets the
    // smaller gap win a tie; `>=` would pick the largest.
    for (const auto& [key, n] : counts)
        if (n > best_count) best = key, best_count = n;
    const double pitch = static_cast<double>(best) / 20.0;
    // A gap fits when it is close to a whole number of pitches. At a pitch of 14.4, a gap of 28.8
    // gives 2 and passes, while 20 gives about 1.39 and fails. The pitch cannot be zero, because
    // only gaps above half a point were counted.
    auto on_grid = [pitch](double gap) {
        double r = gap / pitch;
        return r > 0.5 && r < 12 && std::fabs(r - std::round(r)) < 0.02;
    };

    // Running heads and feet sit off the grid: up to two lines at each end go.
    for (auto& ys : lines) {
        // At a pitch of 14.4, lines at 40, 72, 86.4 and 100.8 lose the first one: its gap of 32 is
        // about 2.22 pitches, and the next gap fits. The size test leaves at least two lines, so
        // trimming never empties a page, and an empty entry below means a page that had no text at
        // all.
        for (int k = 0; k < 2 && ys.size() >= 3 && !on_grid(ys[1] - ys[0]); ++k) ys.erase(ys.begin());
        for (int k = 0; k < 2 && ys.size() >= 3 && !on_grid(ys[ys.size() - 1] - ys[ys.size() - 2]); ++k) ys.pop_back();
    }

    DepthReport report;
    report.fix_widows = fix_widows;
    report.widow_max_lines = widow_max_lines;
    for (std::uint64_t j = 0; j < lines.size(); ++j) {
        const std::uint64_t i = first + j;
        const std::uint64_t n = lines[j].size();
        if (n == 0) continue;
        // A page ends a chapter when the body stops after it, when a chapter opens on the next
        // page, or when the next page is blank and a chapter opens on the one after. With a
        // chapter opening at index 9 and index 8 blank, index 7 is the chapter's end.
        const bool ends = i + 1 >= end || chapter_starts.count(i + 1) ||
                          (j + 1 < lines.size() && lines[j + 1].empty() && chapter_starts.count(i + 2));
        // `i` counts from 0 and the report from 1. A page with exactly `widow_max_lines` lines is
        // still short, and a limit of 0 reports nothing, as blank pages were skipped above.
        if (ends && n <= widow_max_lines) report.pages.push_back({i + 1, n});
    }
    report.widows = report.pages.size();
    return report;
}

std::pair<bool, std::uint64_t> widow_settings(const std::string& paragraph_json) {
    // Parsing is told not to throw: text that is not valid JSON comes back as discarded, and both
    // defaults then stand.
    auto j = JsonIn::parse(paragraph_json, nullptr, false);
    bool fix = defaults::paragraph::fix_widows;
    std::uint64_t max_lines = defaults::paragraph::widow_max_lines;
    if (!j.is_discarded() && j.is_object()) {
        if (auto it = j.find("fix_widows"); it != j.end() && it->is_boolean()) fix = it->get<bool>();
        if (auto it = j.find("widow_max_lines"); it != j.end()) {
            // A negative number, a fraction or a string is not an unsigned number and leaves the
            // default in place.
            if (it->is_number_unsigned()) max_lines = it->get<std::uint64_t>();
        }
    }
    return {fix, max_lines};
}

// `doc`, `src` and `sections` must describe the same pass throughout. The fitting loop replaces
// them together, and only after a new pass has succeeded, so it can stop at any point with a
// matching set in hand.
Result<CompileResult> compile_book(sql::Database& db, FormatState& state, std::int64_t profile_id, bool preview,
                                   const CompileFault& fault, std::string* final_markup) {
    const auto t_start = Clock::now();
    auto profile = QWL_TRY(db::load_format_profile(db, profile_id));
    if (!profile) return err(db::kProfileNotFound);
    CompileResult result;
    if (profile->target_type == "ebook") {
        // An ebook is not typeset here; its export finds no document.
        QWL_TRY(store_document(state, nullptr));
        return result;
    }

    // The whole command, every widow-fitting pass included, ends by one deadline.
    const auto deadline = t_start + state.config.command_deadline;

    GatherTiming gathered;
    // The profile is moved into the inputs here; from this line on only `in.profile` may be read.
    TypesetInputs in = QWL_TRY(gather_typeset_inputs(db, std::move(*profile), preview, &gathered));
    result.timing.db_load_ms = gathered.db_load_ms;
    result.timing.ydoc_extract_ms = gathered.ydoc_extract_ms;
    result.timing.chapter_count = in.chapters.size();
    const auto [fix_widows, widow_max_lines] = widow_settings(in.profile.paragraph_json);
    // Values of an older file out of the ranges the commands now keep are
    // typeset clamped (the markup generator clamps them again on every build).
    std::vector<std::string> clamped;
    in.profile = bounded_profile(in.profile, &clamped);
    for (const auto& note : clamped) log::info("app_lib::format", "[format] profile {}: {}", profile_id, note);
    if (auto oversized = oversized_paragraph_text(in.chapters)) return err(*oversized);

    // A feature whose module of the program cannot be had is left out, and
    // the writer is told in one sentence, rather than the book failing.
    auto leave_out_drop_caps = [&](std::string_view why) {
        // Clearing this flag also keeps build_and_compile from trying the same retry again, in
        // this pass or a later one.
        in.drop_caps_available = false;
        result.notices.push_back(missing_module_notice(kDropCapModule, why));
        log::error("app_lib::format", "[format] {}", result.notices.back());
    };
    // The module is read only when the profile asks for drop caps, so other books get no notice
    // about it.
    if (CategorySettings(in.profile.paragraph_json).boolean("drop_cap_enabled", defaults::paragraph::drop_cap_enabled))
        if (auto module = read_bundled_module(state.config, kDropCapModule); !module.ok())
            leave_out_drop_caps(module.error());

    // These variables carry results out of the lambdas below. `stop` tells the fitting loop a time
    // limit from another failure, `last_compile_ms` is its estimate for the next pass, and
    // `failed_modules` decides on the retry without drop caps.
    int compiles = 0;
    std::vector<std::string> failed_modules;
    EngineStop stop = EngineStop::None;
    double last_compile_ms = 0;
    auto compile = [&](const TypesetSource& src) -> Result<std::shared_ptr<const CompiledDocument>> {
        const auto t = Clock::now();
        ++compiles;
        // Cleared before anything can return, so a stop of an earlier pass is not taken for this
        // one's.
        stop = EngineStop::None;
        if (fault && fault(compiles)) return err("Typst compilation failed: injected failure");
        auto fonts = load_typeset_fonts(state);
        if (!fonts.ok()) return std::move(fonts).take_error();
        std::vector<EngineDiagnostic> errors;
        CompileOptions options;
        options.chapter_starts = src.chapter_starts;
        failed_modules.clear();
        options.failed_modules = &failed_modules;
        // The same point in time goes to each pass, so later passes have less time left, not a
        // fresh allowance.
        options.deadline = deadline;
        options.stopped = &stop;
        options.diagnostics = &errors;
        auto doc = compile_document(state, src.text, src.image_files, std::move(options));
        last_compile_ms = ms_since(t);
        result.timing.typst_compile_ms += last_compile_ms;
        if (doc.ok()) return doc;
        // The writer hears what happened and where in plain words; the
        // engine's own text, with its place in the markup, goes to the log.
        std::optional<std::string> plain;
        if (stop != EngineStop::None) plain = engine_stopped_text(stop, state.config, in.chapters);
        else plain = engine_error_text(errors, src.text, src.chapter_starts, in.chapters);
        // When no plain sentence fits the failure, the engine's own error goes to the caller
        // unchanged.
        if (!plain) return doc;
        log::error("app_lib::format", "[format] {}", doc.error());
        return err(*plain);
    };
    // The source, compiled; when the drop-cap module failed inside the engine,
    // once more without drop caps.
    auto build_and_compile = [&](TypesetSource& src) -> Result<std::shared_ptr<const CompiledDocument>> {
        auto t = Clock::now();
        src = build_typst_document(in);
        result.timing.markup_build_ms += ms_since(t);
        auto doc = compile(src);
        // Success needs no retry, and once drop caps are out there is nothing further to leave
        // out, so one call compiles at most twice.
        if (doc.ok() || !in.drop_caps_available) return doc;
        // compile_document fills this list when a module cannot be read and when an engine error
        // points into one.
        for (const auto& path : failed_modules)
            if (path == kDropCapModule.path) {
                std::string why = doc.error();
                // The prefix is exactly 26 characters long; without it the notice carries just the
                // reason.
                if (why.rfind("Typst compilation failed: ", 0) == 0) why.erase(0, 26);
                leave_out_drop_caps(why);
                t = Clock::now();
                src = build_typst_document(in);
                result.timing.markup_build_ms += ms_since(t);
                // Returning from inside the loop is required: compile clears `failed_modules`, the
                // very list being walked.
                return compile(src);
            }
        return doc;
    };

    TypesetSource src;
    // A failure of the first pass fails the whole command, since no earlier document exists to
    // fall back on.
    auto doc = QWL_TRY(build_and_compile(src));
    auto t = Clock::now();

    // Widow fitting: tighten every paragraph of a chapter whose last page is
    // short, step by step, and typeset again; at most six times. The section
    // pages and the depth report of the document last measured are the
    // answer's when the loop stops without another compile.
    t = Clock::now();
    SectionPages sections = resolve_section_pages(*doc, src.section_labels);
    double section_ms = ms_since(t);
    std::optional<DepthReport> measured;
    double scan_ms = 0;
    int recompiles = 0, iterations = 0;
    while (fix_widows) {
        t = Clock::now();
        measured = build_depth_report(*doc, sections, true, widow_max_lines);
        scan_ms = ms_since(t);
        const DepthReport& report = *measured;
        // Leaving here keeps `measured` filled, so the report is not built a second time after the
        // loop.
        if (report.widows == 0) break;
        std::vector<std::int64_t> positions = paragraph_positions(*doc, src.paragraph_count);
        std::vector<std::uint64_t> starts;
        for (const auto& [label, page] : sections)
            if (starts_with(label, "qwl-ch-")) starts.push_back(page);
        ++iterations;
        // A set, so a paragraph that falls in the range of two short pages is tightened only one
        // step per pass.
        std::set<std::uint64_t> chosen;
        for (const auto& p : report.pages) {
            // Back from the report's count from 1 to a page index from 0.
            const std::int64_t last = static_cast<std::int64_t>(p.page) - 1;
            std::int64_t start = 0;
            // Finds the latest chapter opening at or before the short page. With openings on 4, 10
            // and 18 and a short page reported as 17, `last` is 16 and `start` is 10, so
            // paragraphs anchored on pages 10 to 16 are chosen.
            for (auto s : starts)
                if (static_cast<std::int64_t>(s) <= last) start = std::max(start, static_cast<std::int64_t>(s));
            for (std::size_t k = 0; k < positions.size(); ++k)
                if (positions[k] >= start && positions[k] <= last) chosen.insert(k);
        }
        bool changed = false;
        for (auto k : chosen) {
            auto it = in.widow_tracking.find(k);
            const double f = it == in.widow_tracking.end() ? 0.0 : it->second;
            // The paragraph is already at the floor of -0.02; the slightly smaller bound allows
            // for rounding in the stored value.
            if (f <= -0.019999999) continue;
            // Zero cannot be doubled into anything, so the first step is a fixed -0.002. After it
            // come -0.004, -0.008 and -0.016, and then -0.02, because -0.032 would pass the floor.
            in.widow_tracking[k] = f == 0.0 ? -0.002 : std::max(2 * f, -0.02);
            changed = true;
        }
        // Each chosen paragraph is at the floor, so another pass would typeset the same markup
        // again.
        if (!changed) break;
        // A pass that could not end before the deadline is not begun: the
        // document in hand is the answer.
        const double left_ms = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
        // The time of the latest compile stands in for the next one's; a deadline already passed
        // gives a negative rest and stops here too.
        if (left_ms < last_compile_ms) {
            log::info("app_lib::format", "[format] widow fitting stopped: {}ms left of the deadline, a pass takes {}ms",
                      whole_ms(left_ms), whole_ms(last_compile_ms));
            break;
        }
        // A separate source for the new pass, so `src` still belongs to `doc` if the pass is given
        // up.
        TypesetSource next;
        auto fitted = build_and_compile(next);
        // Only running out of time keeps the earlier document; any other failure of a fitting pass
        // fails the command below.
        if (!fitted.ok() && stop == EngineStop::TimeLimit) {
            log::info("app_lib::format", "[format] widow fitting stopped at the deadline; the last pass's document is kept");
            break;
        }
        if (!fitted.ok()) return std::move(fitted).take_error();
        doc = std::move(fitted).take();
        src = std::move(next);
        // The old report describes the replaced document. Clearing it makes the code after the
        // loop measure again if no further round does so.
        measured.reset();
        t = Clock::now();
        sections = resolve_section_pages(*doc, src.section_labels);
        section_ms = ms_since(t);
        ++recompiles;
        // Stops after the sixth new document, which is then measured below.
        if (iterations > 5) break;
    }

    result.section_pages = std::move(sections);
    if (measured) {
        result.depth = std::move(*measured);
    } else {
        t = Clock::now();
        result.depth = build_depth_report(*doc, result.section_pages, fix_widows, widow_max_lines);
        scan_ms = ms_since(t);
    }
    t = Clock::now();
    // Has to be read before the next line moves `doc` away.
    result.page_count = doc->page_count;
    QWL_TRY(store_document(state, std::move(doc)));
    const double store_ms = ms_since(t);
    result.timing.total_ms = ms_since(t_start);
    result.timing.page_count = result.page_count;
    result.timing.markup_len = src.text.size();
    if (final_markup) *final_markup = src.text;

    log::info("app_lib::format",
              "[format] compile ({}): {}ms total | db:{}ms ydoc:{}ms markup:{}ms compile:{}ms section_resolve:{}ms "
              "cache_store:{}ms | {} pages, {} chapters, {} sections resolved, {}KB markup",
              preview ? "preview" : "full", whole_ms(result.timing.total_ms), whole_ms(result.timing.db_load_ms),
              whole_ms(result.timing.ydoc_extract_ms), whole_ms(result.timing.markup_build_ms),
              whole_ms(result.timing.typst_compile_ms), whole_ms(section_ms), whole_ms(store_ms), result.page_count,
              result.timing.chapter_count, result.section_pages.size(), result.timing.markup_len / 1024);
    if (recompiles > 0)
        log::info("app_lib::format", "[format] widow fitting: {} passes, {} paragraphs tightened, {} widows left",
                  recompiles, in.widow_tracking.size(), result.depth.widows);
    log::info("app_lib::format", "[format] chapter ends: {} finishing on {} lines or fewer, scanned in {}ms",
              result.depth.widows, result.depth.widow_max_lines, whole_ms(scan_ms));
    return result;
}

Result<std::string> stored_pdf(FormatState& state) {
    // The lock is held while the PDF bytes are copied into the result, so a store_document running
    // at the same time cannot release them midway.
    auto slot = QWL_TRY(state.document.lock());
    if (!slot->document) return err("No compiled document.");
    return slot->document->pdf;
}

}  // namespace qwl::format
