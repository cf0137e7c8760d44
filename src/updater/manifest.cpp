// Reading the update manifest. Only the fields the updater uses are checked;
// anything else the manifest carries is kept in `raw` and otherwise ignored.
#include "updater/manifest.h"

#include "updater/semver.h"

namespace qwl::updater {

Result<Offer> parse_manifest(std::string_view text, std::string_view platform) {
    JsonIn m = JsonIn::parse(text.begin(), text.end(), nullptr, false);
    if (m.is_discarded() || !m.is_object()) return err("update manifest is not a JSON object");
    auto text_field = [](const JsonIn& obj, const char* key) -> std::optional<std::string> {
        auto it = obj.find(key);
        if (it == obj.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    Offer o;
    auto version = text_field(m, "version");
    if (!version || !parse_version(*version)) return err("update manifest has no valid `version`");
    o.version = *version;
    // A leading "v" is tolerated on input but never shown.
    if (!o.version.empty() && (o.version[0] == 'v' || o.version[0] == 'V')) o.version.erase(0, 1);
    o.notes = text_field(m, "notes");
    o.pub_date = text_field(m, "pub_date");

    auto platforms = m.find("platforms");
    if (platforms == m.end() || !platforms->is_object())
        return err("update manifest has no `platforms`");
    auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end() || !entry->is_object())
        return err("update manifest has no entry for platform " + std::string(platform));
    auto url = text_field(*entry, "url");
    if (!url || url->empty()) return err("update manifest entry " + std::string(platform) + " has no `url`");
    auto signature = text_field(*entry, "signature");
    if (!signature || signature->empty())
        return err("update manifest entry " + std::string(platform) + " has no `signature`");
    o.url = *url;
    o.signature = *signature;
    o.raw = std::move(m);
    return o;
}

}  // namespace qwl::updater
