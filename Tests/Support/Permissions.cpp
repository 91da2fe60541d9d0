/*
 * Clears file-permission bits from the calling thread's effective capabilities and restores the
 * saved set on destruction. The raw system calls act on one thread, so destroy the object on the
 * thread that made it.
 */
#include "Permissions.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

namespace lorvane::test {

namespace {

// Capabilities 1, 2 and 3 give the mask 0b1110, all within the first data word.
constexpr std::uint32_t passOver = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH | 1u << CAP_FOWNER;

bool capabilities(__user_cap_data_struct (&data)[2]) {
    // Version 3 uses two 32-bit words per set; pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

void setCapabilities(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset failed");
}

}  // namespace

PermissionsBind::PermissionsBind() {
    __user_cap_data_struct data[2]{};
    if (!capabilities(data) || (data[0].effective & passOver) == 0) return;
    effective_[0] = data[0].effective;
    effective_[1] = data[1].effective;
    data[0].effective &= ~passOver;
    setCapabilities(data);
    lowered_ = true;
}

PermissionsBind::~PermissionsBind() {
    if (!lowered_) return;
    __user_cap_data_struct data[2]{};
    // Reads afresh because capset also writes the permitted and inheritable sets, which must stay
    // as they are.
    if (!capabilities(data)) return;
    data[0].effective = effective_[0];
    data[1].effective = effective_[1];
    // An exception leaving a destructor would terminate the program.
    try {
        setCapabilities(data);
    } catch (...) {
    }
}

}  // namespace lorvane::test
