/*
 * Closes a held descriptor when its owner dies or takes over another's, and leaves the other
 * holding -1.
 */
#include "file_descriptor.h"

#include <unistd.h>

namespace shell {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace shell
