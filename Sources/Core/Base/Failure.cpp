/*
 * Turns a caught exception into text for the user, or tells whether it is a cancellation, by
 * rethrowing it and letting the catch clauses sort it by type.
 */
#include "Base/Failure.hpp"

#include <new>
#include <system_error>

namespace lorvane {

std::string describe(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return failure.errorDescription();
    } catch (const Cancelled&) {
        return "The operation was cancelled.";
    } catch (const std::system_error& e) {
        // Only the code's message is used, so a path attached to the error is not shown.
        std::string text = e.code().message();
        if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        return text + ".";
    } catch (const std::bad_alloc&) {
        return "There is not enough memory for this operation.";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unexpected error occurred.";
    }
}

// The pointer must not be null, since rethrowing a null one is undefined.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace lorvane
