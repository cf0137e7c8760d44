// The updater's built-in settings. The build sets them (QWL_UPDATE_ENDPOINT,
// QWL_UPDATE_PUBKEY, QWL_DOWNLOAD_PAGE); a build without an endpoint never
// looks for updates.
#include "updater/updater.h"

#ifndef QWL_UPDATE_ENDPOINT
#define QWL_UPDATE_ENDPOINT ""
#endif
#ifndef QWL_UPDATE_PUBKEY
#define QWL_UPDATE_PUBKEY ""
#endif
#ifndef QWL_DOWNLOAD_PAGE
#define QWL_DOWNLOAD_PAGE ""
#endif

namespace qwl::updater {

Settings built_in_settings(std::string current_version) {
    Settings s;
    s.endpoint = QWL_UPDATE_ENDPOINT;
    s.pubkey = QWL_UPDATE_PUBKEY;
    s.download_page = QWL_DOWNLOAD_PAGE;
    s.current_version = std::move(current_version);
    return s;
}

}  // namespace qwl::updater
