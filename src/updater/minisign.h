// Checking minisign signatures (Ed25519) with libsodium. A public key is the
// one-line Base64 form of the two-line key file, or the key line alone; a
// signature is the Base64 of the four-line signature file. Both signature
// kinds are accepted: "Ed" signs the file itself, "ED" its BLAKE2b-512 hash.
// The global signature over the trusted comment is always checked, so an
// edited comment fails as surely as an edited file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace qwl::updater {

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// Every failure says "signature" or "pubkey", so that callers can tell a
// package that failed its check from one that failed to arrive.
inline constexpr std::string_view kSignatureFailed = "signature verification failed";

Result<PublicKey> parse_public_key(std::string_view setting);

// Checks the file at `path` against `signature_b64`. Files signed the
// legacy way ("Ed") are read whole, so they are capped at `max_legacy_bytes`.
Status verify_file(const std::filesystem::path& path, std::string_view signature_b64, const PublicKey& key,
                   std::uint64_t max_legacy_bytes = 512ull << 20);

// The same for bytes in memory.
Status verify_bytes(std::string_view data, std::string_view signature_b64, const PublicKey& key);

}  // namespace qwl::updater
