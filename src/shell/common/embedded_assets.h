// The front end packed into this program at build time (see
// cmake/modules/assets.cmake: qwl_link_frontend_assets).
#pragma once

#include <memory>

#include "assets/asset_table.h"

namespace qwl::shell {

// The table over the program's own embedded bytes; built once. A table that
// does not read is a fatal failure: the program was built wrongly.
std::shared_ptr<const AssetTable> embedded_assets();

}  // namespace qwl::shell
