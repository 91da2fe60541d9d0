#pragma once
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace lorvane {

// What a request ended with: its value, or the error it stopped with (Cancelled included).
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    // The value, or the error rethrown.
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct Outcome<void> {
    std::exception_ptr error;

    void take() const {
        if (error) std::rethrow_exception(error);
    }
};

// Called once with the outcome of a request, on the thread that ran it (or, for a request
// still queued when its runner goes, on the thread destroying the runner). Must not throw.
template <class T>
using Done = std::function<void(Outcome<T>)>;

}  // namespace lorvane
