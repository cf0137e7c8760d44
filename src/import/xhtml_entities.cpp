// Named entities of XHTML documents in EPUB books (&nbsp;, &mdash; ...). Word
// processor formats know only XML's five; books written as XHTML use these.
#include <algorithm>
#include <iterator>

#include "import/readers.h"

namespace qwl::import {

namespace {

struct Entity {
    std::string_view name;
    std::string_view utf8;
};

constexpr Entity kEntities[] = {
#include "import/xhtml_entities.inc"
};

}  // namespace

std::optional<std::string_view> xhtml_entity(std::string_view name) {
    auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                               [](const Entity& e, std::string_view n) { return e.name < n; });
    if (it == std::end(kEntities) || it->name != name) return std::nullopt;
    return it->utf8;
}

}  // namespace qwl::import
