// An open file descriptor that closes itself, and files made for their owner alone.
#ifndef QUORVEXCFG_DESCRIPTOR_POSIX_H
#define QUORVEXCFG_DESCRIPTOR_POSIX_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Creates name in folder readable and writable by its owner alone from the first moment,
// whatever the umask: under a mask such as 0777 it would otherwise be born 0000, and its own
// owner could not read it. The process has one thread, so the mask is its own meanwhile.
inline int create_owner_only(int folder, const char* name, int flags) {
  const mode_t mask = umask(0);
  const int fd = openat(folder, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  umask(mask);
  return fd;
}

#endif
