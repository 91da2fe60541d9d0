#pragma once
#include <functional>
#include <string>

#include "Base/Failure.hpp"

namespace lorvane::test {

// The message of the Failure that `run` throws, or "" when it throws none.
inline std::string failureText(const std::function<void()>& run) {
    try {
        run();
    } catch (const Failure& failure) {
        return failure.errorDescription();
    }
    return "";
}

}  // namespace lorvane::test
