// The content hash of the image store, computed with OpenSSL's digest.
#include "images/sha256.h"

#include <openssl/evp.h>

namespace qwl::images {

Result<std::string> sha256_hex(ByteView bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty view may carry a null pointer; the digest wants a real one.
    static const unsigned char nothing = 0;
    const void* data = bytes.empty() ? static_cast<const void*>(&nothing) : bytes.data();
    if (EVP_Digest(data, bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        return err("SHA-256 digest failed");
    static const char kHex[] = "0123456789abcdef";
    std::string out(64, '0');
    for (unsigned i = 0; i < 32; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace qwl::images
