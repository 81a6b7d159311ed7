/*
 * Rethrows the stored exception, which must not be null, so that the order of the catch clauses
 * sorts it by type into a text or a yes or no.
 */
#include "support/Error.h"

namespace tamblor {

std::string errorText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

bool isCancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace tamblor
