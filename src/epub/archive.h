// The last step of an EPUB export: the writer's archive holds every picture as
// an empty entry and a package document whose language element shares its id
// with the first creator. This step writes the archive again, in the same
// entry order: pictures get their real bytes, stored; the package document is
// patched; everything else is copied raw, never decompressed.
#pragma once

#include <string>
#include <unordered_map>

#include "util/json.h"
#include "util/result.h"

namespace qwl::epub {

struct StoredImageEntry {
    Bytes bytes;
    std::string mime;
};

// Full entry name (OEBPS/...) -> the picture's bytes.
using StoredImageEntries = std::unordered_map<std::string, StoredImageEntry>;

Result<Bytes> fix_epub_archive(Bytes archive, const StoredImageEntries& stored);

}  // namespace qwl::epub
