#pragma once
#include <cstdint>

namespace lorvane::test {

// Makes file permissions bind on this thread, and on the threads it starts meanwhile, even
// when the tests run as an administrator: lowers the capabilities that pass over them
// (they stay permitted) and raises them again on destruction. Nothing to do otherwise.
class PermissionsBind {
public:
    PermissionsBind();
    ~PermissionsBind();
    PermissionsBind(const PermissionsBind&) = delete;
    PermissionsBind& operator=(const PermissionsBind&) = delete;

private:
    std::uint32_t effective_[2] = {0, 0};
    bool lowered_ = false;
};

}  // namespace lorvane::test
