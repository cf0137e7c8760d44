// SHA-256 of a byte string as 64 lowercase hexadecimal digits.
#pragma once

#include <string>

#include "images/codec.h"

namespace qwl::images {

// Fails only when the digest itself cannot run (no memory).
Result<std::string> sha256_hex(ByteView bytes);

}  // namespace qwl::images
