// An open file descriptor that closes itself.
#ifndef QUORVEXCFG_DESCRIPTOR_POSIX_H
#define QUORVEXCFG_DESCRIPTOR_POSIX_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

class descriptor {
 public:
  descriptor() = default;
  explicit descriptor(int fd) : fd_(fd) {}
  descriptor(descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Closes the one it held, at once, and takes other's.
  descriptor& operator=(descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Closes it now, saying whether that went well.
  bool close_now() { return ::close(std::exchange(fd_, -1)) == 0; }
  // A second descriptor of the same open file, or none.
  descriptor duplicate() const { return descriptor(fcntl(fd_, F_DUPFD_CLOEXEC, 0)); }

 private:
  int fd_ = -1;
};

// The path through /proc that opens the file a descriptor holds, whatever its name is now.
inline std::string path_through_proc(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

#endif
