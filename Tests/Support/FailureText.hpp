#pragma once
#include <string>

#include "Failure.hpp"

namespace lorvane {

// The message of the Failure that `call` throws, or "" when it throws none.
template <class Call>
std::string failureText(Call&& call) {
    try {
        call();
    } catch (const Failure& failure) {
        return failure.errorDescription();
    }
    return "";
}

}  // namespace lorvane
