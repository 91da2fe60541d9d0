#pragma once
#include <exception>
#include <string>

namespace lorvane {

// The one error type of the system's own messages: a fixed English text the user sees.
class Failure : public std::exception {
public:
    explicit Failure(std::string message) : message_(std::move(message)) {}
    const std::string& errorDescription() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    bool operator==(const Failure& other) const { return message_ == other.message_; }

private:
    std::string message_;
};

// A cancelled task stops with this; callers drop it silently and never show it.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "Cancelled"; }
};

// The text a user sees for any caught exception: a Failure's message, a system
// error's readable text, or a generic sentence for anything else.
std::string describe(std::exception_ptr error);

// Whether an error is a cancellation, which callers drop instead of showing.
bool isCancellation(const std::exception_ptr& error);
inline std::string describeCurrent() { return describe(std::current_exception()); }

}  // namespace lorvane
