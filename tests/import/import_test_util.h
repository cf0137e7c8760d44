// Helpers shared by the import reader tests.
#pragma once

#include <string>
#include <vector>

#include "import/import.h"

namespace qwl::import {

// The text of each block, in order.
inline std::vector<std::string> texts(const Blocks& blocks) {
    std::vector<std::string> out;
    for (const auto& b : blocks) out.push_back(b.text);
    return out;
}

}  // namespace qwl::import
