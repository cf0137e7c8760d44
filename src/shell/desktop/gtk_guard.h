// Runs a GLib callback's body so that nothing escapes into C frames. A fatal
// failure on the main thread ends the process as it would anywhere else.
#pragma once

#include <cstdlib>
#include <exception>
#include <source_location>
#include <string>

#include "lib/panic.h"

namespace qwl::shell {

template <class Fn>
void guarded(const char* where, Fn&& fn) {
    try {
        fn();
    } catch (const PanicUnwind&) {
        std::_Exit(kPanicExitStatus);  // the crash record has been written
    } catch (const std::exception& e) {
        write_panic_log(std::string(where) + ": " + e.what(), std::source_location::current());
        std::_Exit(kPanicExitStatus);
    } catch (...) {
        write_panic_log(std::string(where) + ": unknown exception", std::source_location::current());
        std::_Exit(kPanicExitStatus);
    }
}

}  // namespace qwl::shell
