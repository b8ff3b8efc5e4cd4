// An open file descriptor that closes itself.
#ifndef QUORVEXCFG_DESCRIPTOR_POSIX_H
#define QUORVEXCFG_DESCRIPTOR_POSIX_H

#include <unistd.h>

#include <utility>

class descriptor {
 public:
  descriptor() = default;
  explicit descriptor(int fd) : fd_(fd) {}
  descriptor(descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  descriptor& operator=(descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

#endif
