// Opening a reader's archive with the messages every reader shares.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "util/result.h"
#include "util/zip_reader.h"

namespace qwl::import {

// "open failed: {}" when the file cannot be opened, "not a valid {kind} (zip): {}"
// when it is no archive.
inline Result<zip::Reader> open_archive(const std::string& path, std::string_view kind, zip::Limits limits) {
    zip::OpenError e;
    auto archive = zip::Reader::open_file(path, e, limits);
    if (!archive) {
        if (e.kind == zip::OpenError::Kind::open_failed) return err("open failed: " + e.message);
        return err(fmt::format("not a valid {} (zip): {}", kind, e.message));
    }
    return std::move(*archive);
}

}  // namespace qwl::import
