/*
 * Turns a caught exception into an errno value for the code that must not throw.
 */
#include "error_of.h"

#include <cerrno>
#include <system_error>

namespace tempiro {

int ErrorOf(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::system_error& error) {
        // A code of 0 or one of another category falls through to ENOMEM.
        if (error.code().value() != 0 && (error.code().category() == std::generic_category() ||
                                          error.code().category() == std::system_category()))
            return error.code().value();
    } catch (...) {
    }
    return ENOMEM;
}

}  // namespace tempiro
