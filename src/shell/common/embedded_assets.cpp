/*
 * Wraps the linked-in front end bytes in an AssetTable on the first call and hands the same shared
 * table to later callers.
 */
#include "shell/common/embedded_assets.h"

#include "lib/panic.h"

extern "C" {
extern const unsigned char qwl_frontend_assets_blob[];
extern const unsigned char qwl_frontend_assets_blob_end[];
}

namespace qwl::shell {

std::shared_ptr<const AssetTable> embedded_assets() {
    static const std::shared_ptr<const AssetTable> table = [] {
        // The length is the distance between the two linked symbols, so the end symbol marks one
        // past the last byte.
        std::string_view blob(reinterpret_cast<const char*>(qwl_frontend_assets_blob),
                              static_cast<std::size_t>(qwl_frontend_assets_blob_end - qwl_frontend_assets_blob));
        auto t = AssetTable::from_blob(blob);
        if (!t.ok()) panic("the embedded front end cannot be read: " + t.error());
        return t.value();
    }();
    return table;
}

}  // namespace qwl::shell
