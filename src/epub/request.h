// What the front end sends for one EPUB export: the book's metadata, the
// finished XHTML body fragments of chapters and matter pages, one stylesheet
// and the image compression choice. The records live for one export.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace qwl::epub {

struct EpubChapter {
    std::string title;
    std::string subtitle;
    std::string html;
};

struct EpubPage {
    std::string title;
    std::string role;
    std::string html;
    std::string position;
};

struct EpubExportRequest {
    std::string title;
    std::string author;
    std::string language;
    std::string description;
    std::vector<EpubChapter> chapters;
    std::vector<EpubPage> front_pages;
    std::vector<EpubPage> back_pages;
    std::string css;
    std::string compression_level;  // "" when absent
};

// Reads the value of the `request` argument, as an object keyed by the field
// names (snake_case) or as an array of the fields in declaration order.
// Returns the reason when the value does not fit (no key or command prefix).
std::optional<std::string> read_export_request(const JsonIn& value, EpubExportRequest& out);

}  // namespace qwl::epub
