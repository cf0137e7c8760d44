// Front and back matter pages in the typesetting source: which pages a
// profile shows, the sections before the first chapter and after the last
// one (with the page numbering and the running heads switched around them),
// and the markup of one page by its role: contents, image (one page or a
// two-page spread) or rich text.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "db/format_pages.h"
#include "format/engine/compile.h"
#include "format/markup/running_heads.h"
#include "util/sqlite.h"

namespace qwl::format {

// The pages whose id is not in `excluded`, in their order.
std::vector<db::FormatPage> drop_excluded_pages(std::vector<db::FormatPage> pages,
                                                const std::set<std::int64_t>& excluded);
// Copies of the pages whose position is exactly "front" (or "back").
std::vector<db::FormatPage> select_front_pages(const std::vector<db::FormatPage>& pages);
std::vector<db::FormatPage> select_back_pages(const std::vector<db::FormatPage>& pages);

// Settings of a contents page, from its content (a JSON object).
struct TocSettings {
    std::string toc_title = "Contents";
    std::string leader_style = "dots";
    std::string title_font;
    double item_spacing_em = 0.5;
    std::string vertical_align = "top";

    static TocSettings read(std::string_view content);
};

// What the matter sections need of the rest of the source.
struct MatterContext {
    std::string body_font;
    double body_size_pt = 0;
    const RunningHeads* heads = nullptr;
    ImageFileMap* images = nullptr;
    sql::Database* db = nullptr;
    bool preview = false;
};

// The markup of one page (possibly empty).
std::string render_special_page(const db::FormatPage& page, const MatterContext& ctx);

// The front-matter section (only when there are front pages) followed by the
// body numbering, which stands before the first chapter always.
void write_front_matter(std::string& out, std::vector<std::string>& labels,
                        const std::vector<db::FormatPage>& front_pages, const MatterContext& ctx);
// The back-matter section after the last chapter (only when there are back
// pages).
void write_back_matter(std::string& out, std::vector<std::string>& labels,
                       const std::vector<db::FormatPage>& back_pages, const MatterContext& ctx);

}  // namespace qwl::format
