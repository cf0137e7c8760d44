// libcurl transfers of the manifest and the package.
#include "updater/fetch.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

namespace qwl::updater {

namespace {

// Runs one blocking libcurl transfer per call and turns the outcome into a Status or the body
// text. Both public fetchers fill a Sink, with either a string or an open FILE, and hand it to
// perform, which checks the address, sets up a fresh handle and lets write_cb push each block into
// the sink. The sink also carries state back: its size verdict outranks libcurl's own code when
// perform picks the error. The prefix comparison lowers only the address side, so a prefix must be
// given in lower case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// The words matter: the front end sorts failures by them.
std::string describe(CURLcode rc, const char* errbuf, const std::string& url) {
    // libcurl does not fill the buffer for every failure; an empty one falls back to the generic
    // text for the code.
    std::string detail = (errbuf && *errbuf) ? errbuf : curl_easy_strerror(rc);
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT: return "connection timed out: " + detail;
        case CURLE_PARTIAL_FILE: return "download incomplete: " + detail;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return "dns lookup failed: " + detail;
        case CURLE_COULDNT_CONNECT: return "connection failed: " + detail;
        case CURLE_GOT_NOTHING: return "connection closed without a reply: " + detail;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR: return "connection reset: " + detail;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM: return "secure connection failed: " + detail;
        // A redirect to another scheme also ends here, since perform allows only https for
        // redirects.
        case CURLE_UNSUPPORTED_PROTOCOL: return "update address must use https: " + url;
        default: return fmt::format("download of {} failed: {}", url, detail);
    }
}

// State of one transfer, shared by perform and write_cb. The caller sets either file or text; the
// sink owns neither of them, nor the handle, which perform creates and frees.
struct Sink {
    std::FILE* file = nullptr;
    std::string* text = nullptr;
    std::uint64_t max = 0;
    std::uint64_t got = 0;
    bool too_large = false;
    bool announced = false;
    CURL* curl = nullptr;
    const DownloadCallbacks* callbacks = nullptr;
};

// libcurl passes 1 as the size argument, so n alone is the byte count. Returning a different
// number makes libcurl abort the transfer.
size_t write_cb(char* data, size_t, size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    if (!s->announced) {
        s->announced = true;
        if (s->callbacks && s->callbacks->started) {
            // Stays -1 when the server sent no length, which reaches the callback as nullopt.
            curl_off_t length = -1;
            curl_easy_getinfo(s->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            s->callbacks->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                               : std::nullopt);
        }
    }
    // Checked before storing, so the sink never holds more than max bytes: with max 100 and got
    // 90, a block of 10 passes and one of 11 is refused whole.
    if (s->got + n > s->max) {
        s->too_large = true;
        return 0;  // ends the transfer with a write error
    }
    s->got += n;
    if (s->file) {
        if (std::fwrite(data, 1, n, s->file) != n) return 0;
    } else {
        s->text->append(data, n);
    }
    if (s->callbacks && s->callbacks->chunk) s->callbacks->chunk(n);
    return n;
}

Status perform(const std::string& url, const FetchOptions& o, Sink& sink) {
    if (auto s = require_https(url); !s.ok()) return s;
    if (o.ca_file) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(*o.ca_file, ec))
            return err("secure connection refused: the CA file " + o.ca_file->string() + " does not exist");
    }
    // The global setup must run once before handles are used, even when two threads fetch at the
    // same time.
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return err("download of " + url + " failed: no transfer handle");
    char errbuf[CURL_ERROR_SIZE] = {0};
    sink.curl = curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (o.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, o.ca_file->c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, o.connect_timeout_seconds);
    // An average below 1 byte per second for stall_seconds ends the transfer as a timeout. Total
    // time is not limited, so a slow download that keeps moving can finish.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, o.stall_seconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quirewell-updater");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &write_cb);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Error pages are not written to the package: the status is checked as
    // soon as the headers are in.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // Must be read before the cleanup frees the handle. errbuf belongs to this frame and stays
    // readable for describe.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Tested first because rc would only show the write error that write_cb provoked.
    if (sink.too_large) return err(fmt::format("download of {} refused: larger than {} bytes", url, sink.max));
    if (rc == CURLE_HTTP_RETURNED_ERROR) return err(fmt::format("update server answered HTTP {} for {}", status, url));
    if (rc != CURLE_OK) return err(describe(rc, errbuf, url));
    return {};
}

}  // namespace

Status require_https(std::string_view url) {
    // The scheme takes 8 characters, so a length of 8 or less means that nothing follows it.
    if (!starts_with_ci(url, "https://") || url.size() <= 8 || url.find_first_of(" \r\n\t") != std::string_view::npos)
        return err("update address must use https: " + std::string(url));
    return {};
}

Result<std::string> fetch_text(const std::string& url, const FetchOptions& o, std::uint64_t max_bytes) {
    std::string text;
    Sink sink;
    sink.text = &text;
    sink.max = max_bytes;
    if (auto s = perform(url, o, sink); !s.ok()) return std::move(s).take_error();
    return text;
}

Status fetch_to_file(const std::string& url, const FetchOptions& o, const std::filesystem::path& out,
                     const DownloadCallbacks& callbacks) {
    // Opened before perform checks the address, so even a refused address creates or truncates the
    // file. After a failure it stays with whatever was written.
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) return err("cannot store the download at " + out.string() + ": " + std::strerror(errno));
    Sink sink;
    sink.file = f;
    sink.max = o.max_bytes;
    sink.callbacks = &callbacks;
    Status s = perform(url, o, sink);
    // An empty body still starts (and ends) a download.
    if (s.ok() && !sink.announced && callbacks.started) callbacks.started(std::uint64_t{0});
    // Closing flushes buffered bytes, so a full disk may show up only here. The file is closed on
    // failure too, but the transfer's error is reported first.
    bool closed = std::fclose(f) == 0;
    if (!s.ok()) return s;
    if (!closed) return err("cannot store the download at " + out.string() + ": " + std::strerror(errno));
    return {};
}

}  // namespace qwl::updater
