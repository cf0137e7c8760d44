/*
 * Hands out queued dialog answers first in, first out, and keeps a separate log of requests that
 * replacing the answers does not clear.
 */
#include "shell/common/scripted_dialogs.h"

namespace qwl::shell {

void ScriptedDialogs::set_answers(const JsonIn& answers) {
    // Cleared before the type check, so a value that is not an array empties the queue.
    answers_.clear();
    if (!answers.is_array()) return;
    for (const auto& a : answers) answers_.push_back(Json::parse(a.dump()));
}

Json ScriptedDialogs::answer(const JsonIn& request) {
    asked_.push_back(Json::parse(request.dump()));
    // The request is already logged here, so a dialog without an answer still shows up in asked().
    if (answers_.empty()) return nullptr;
    Json next = std::move(answers_.front());
    answers_.pop_front();
    return next;
}

Json ScriptedDialogs::pending() const {
    Json out = Json::array();
    for (const auto& a : answers_) out.push_back(a);
    return out;
}

Json ScriptedDialogs::asked() const {
    Json out = Json::array();
    for (const auto& a : asked_) out.push_back(a);
    return out;
}

}  // namespace qwl::shell
