// minisign verification over libsodium.
#include "updater/minisign.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <sodium.h>

namespace qwl::updater {

namespace {

bool sodium_ready() {
    // The static runs sodium_init() once even when several threads arrive first together. It
    // returns 1 when the library was already set up, so only a negative result is a failure.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Puts kSignatureFailed before every reason, so a message such as "cannot read the package" still
// tells callers which step failed.
Error failed(std::string_view why) { return err(std::string(kSignatureFailed) + ": " + std::string(why)); }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Standard Base64, padded or not; nothing when anything else is in the text.
std::optional<std::string> base64_decode(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    // Four characters carry three bytes, and the spare three cover the rounding: 56 characters
    // decode to 42 bytes and get a buffer of 45.
    std::string out(text.size() * 3 / 4 + 3, '\0');
    for (int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING}) {
        size_t len = 0;
        const char* end = nullptr;
        // Given an end pointer, the decoder stops at the first character it cannot use and still
        // returns 0, so `end` must be compared with the end of the text. That comparison also
        // rejects a padded text under the unpadded variant. No characters are ignored, so a line
        // break inside the text fails as well.
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                              nullptr, &len, &end, variant) == 0 &&
            end == text.data() + text.size()) {
            out.resize(len);
            return out;
        }
    }
    return std::nullopt;
}

// The lines are views into `text`, so the caller must keep the decoded string alive while using
// them. A final line break adds no line and blank lines at the end are dropped, but a blank line
// in between is kept and so upsets the callers' line counts.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!out.empty() && trim(out.back()).empty()) out.pop_back();
    return out;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

struct Signature {
    bool prehashed = false;
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> sig{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_sig{};
};

Result<Signature> parse_signature(std::string_view b64) {
    auto text = base64_decode(b64);
    if (!text) return failed("the signature is not valid Base64");
    auto lines = lines_of(*text);
    // The count is tested first because the prefix tests index the lines.
    if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
        lines[2].substr(0, kTrusted.size()) != kTrusted)
        return failed("the signature is not in minisign's format");
    auto sig = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    // The signature line holds 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all;
    // the global line is a bare 64-byte signature. The copies below rely on these exact sizes.
    if (!sig || sig->size() != 74 || !global || global->size() != 64)
        return failed("the signature is not in minisign's format");
    Signature s;
    if (sig->compare(0, 2, "ED") == 0) s.prehashed = true;
    else if (sig->compare(0, 2, "Ed") != 0) return failed("unknown signature algorithm");
    std::memcpy(s.key_id.data(), sig->data() + 2, 8);
    std::memcpy(s.sig.data(), sig->data() + 10, 64);
    std::memcpy(s.global_sig.data(), global->data(), 64);
    // Kept without its prefix, because the global signature covers only the text after "trusted
    // comment: ".
    s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    return s;
}

std::string hex_id(const std::array<unsigned char, 8>& id) {
    // minisign prints the id as a little-endian 64-bit number.
    std::string out;
    // Two hex digits and the closing NUL.
    char buf[3];
    // Starts from the last byte, the most significant one: an id stored as 01 followed by seven
    // zero bytes prints as 0000000000000001.
    for (int i = 7; i >= 0; --i) {
        std::snprintf(buf, sizeof buf, "%02X", id[static_cast<std::size_t>(i)]);
        out += buf;
    }
    return out;
}

// The checks shared by both entry points once the signed message (the data
// or its hash) is known.
Status check(const Signature& s, const PublicKey& key, const unsigned char* message, std::size_t length) {
    // The key id is only a label that travels with the signature. Comparing it first gives a
    // message naming both keys; the proof is the verification that follows.
    if (s.key_id != key.key_id)
        return failed("the package was signed with another key (" + hex_id(s.key_id) + ", expected " +
                      hex_id(key.key_id) + ")");
    if (crypto_sign_verify_detached(s.sig.data(), message, length, key.key.data()) != 0)
        return failed("the package does not match its signature");
    // The global signature is made over the 64 signature bytes followed by the comment, which ties
    // the comment to this one package. The order and the raw bytes must stay exactly so, or valid
    // packages fail.
    std::string global(reinterpret_cast<const char*>(s.sig.data()), s.sig.size());
    global += s.trusted_comment;
    if (crypto_sign_verify_detached(s.global_sig.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                    global.size(), key.key.data()) != 0)
        return failed("the trusted comment does not match its signature");
    return {};
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view setting) {
    if (!sodium_ready()) return failed("libsodium could not be initialised");
    auto invalid = [] { return failed("the configured pubkey is not a minisign public key"); };
    auto decoded = base64_decode(setting);
    if (!decoded) return invalid();
    std::string raw;
    // A key is 2 bytes of algorithm, 8 of id and 32 of key, 42 in all. A whole key file cannot be
    // mistaken for one: its comment prefix alone has 18 characters and its key line another 56.
    if (decoded->size() == 42) {
        // The key line itself was given.
        raw = *decoded;
    } else {
        auto lines = lines_of(*decoded);
        if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted) return invalid();
        auto k = base64_decode(lines[1]);
        if (!k) return invalid();
        raw = *k;
    }
    // The key's own algorithm mark is "Ed" for both signature kinds; "ED" occurs only in
    // signatures. This size test also guards the copies below when the key came from a key file.
    if (raw.size() != 42 || raw.compare(0, 2, "Ed") != 0) return invalid();
    PublicKey key;
    std::memcpy(key.key_id.data(), raw.data() + 2, 8);
    std::memcpy(key.key.data(), raw.data() + 10, 32);
    return key;
}

Status verify_bytes(std::string_view data, std::string_view signature_b64, const PublicKey& key) {
    if (!sodium_ready()) return failed("libsodium could not be initialised");
    auto s = parse_signature(signature_b64);
    if (!s) return std::move(s).take_error();
    if (!s->prehashed) return check(*s, key, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // The maximum is 64 bytes, the BLAKE2b-512 length that a prehashed signature covers. A shorter
    // hash would be a different message and never verify.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    return check(*s, key, hash, sizeof hash);
}

Status verify_file(const std::filesystem::path& path, std::string_view signature_b64, const PublicKey& key,
                   std::uint64_t max_legacy_bytes) {
    if (!sodium_ready()) return failed("libsodium could not be initialised");
    // Parsed before the file is opened, because the signature kind decides whether the loop below
    // hashes the data or collects it.
    auto s = parse_signature(signature_b64);
    if (!s) return std::move(s).take_error();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return failed("cannot read the package: " + std::string(std::strerror(errno)));
    std::vector<unsigned char> buf(1 << 16);
    std::string whole;
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, crypto_generichash_BYTES_MAX);
    bool too_large = false;
    for (;;) {
        std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
        if (n == 0) break;
        // A prehashed package goes through the hash piece by piece, so memory use stays at one 64
        // KiB buffer whatever its size, and the cap does not apply.
        if (s->prehashed) {
            crypto_generichash_update(&st, buf.data(), n);
        } else if (whole.size() + n > max_legacy_bytes) {
            // Tested before appending, so `whole` never grows past the cap; a file of exactly the
            // cap still passes.
            too_large = true;
            break;
        } else {
            whole.append(reinterpret_cast<const char*>(buf.data()), n);
        }
    }
    // fread returns 0 at the end of the file and on an error alike, so the stream has to be asked
    // which it was, and before fclose ends its life.
    bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (read_error) return failed("cannot read the package");
    if (too_large) return failed("the package is too large for its legacy signature");
    if (!s->prehashed) return check(*s, key, reinterpret_cast<const unsigned char*>(whole.data()), whole.size());
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&st, hash, sizeof hash);
    return check(*s, key, hash, sizeof hash);
}

}  // namespace qwl::updater
