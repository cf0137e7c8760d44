// Reading the committed content-document fixtures (tests/fixtures/yjs).
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "util/json.h"

namespace qwl::testing {

inline Bytes yjs_fixture(const std::string& name) {
    std::ifstream in(std::string(QWL_FIXTURES_DIR) + "/yjs/" + name + ".bin", std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the JavaScript library and rules read from the fixture.
inline JsonIn yjs_fixture_expect(const std::string& name) {
    std::ifstream in(std::string(QWL_FIXTURES_DIR) + "/yjs/" + name + ".json");
    return JsonIn::parse(in);
}

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace qwl::testing
