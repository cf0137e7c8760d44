// Dialog answers for hosts without a person at the screen (the loopback host
// under browser tests): the test queues the answers, each dialog a page opens
// takes the next one, and every dialog asked for is recorded so the test can
// check what was shown. An empty queue answers null, as a cancelled dialog.
#pragma once

#include <deque>
#include <vector>

#include "util/json.h"

namespace qwl::shell {

class ScriptedDialogs {
public:
    // Replaces the queue with these answers (a JSON array, one value per dialog).
    void set_answers(const JsonIn& answers);
    // Records the request (kind and options) and returns the next answer.
    Json answer(const JsonIn& request);

    Json pending() const;  // the answers not yet taken
    Json asked() const;    // every request so far, oldest first

private:
    std::deque<Json> answers_;
    std::vector<Json> asked_;
};

}  // namespace qwl::shell
