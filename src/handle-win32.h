// An open Windows handle that closes itself.
#ifndef QUORVEXCFG_HANDLE_WIN32_H
#define QUORVEXCFG_HANDLE_WIN32_H

#include <windows.h>

#include <utility>

class unique_handle {
 public:
  unique_handle() = default;
  // The calls that open a file answer INVALID_HANDLE_VALUE for none; it is kept as none.
  explicit unique_handle(HANDLE handle)
      : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  unique_handle(unique_handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  // Closes the one it held, at once, and takes other's.
  unique_handle& operator=(unique_handle&& other) noexcept {
    if (this != &other) {
      if (handle_ != nullptr) CloseHandle(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~unique_handle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool is_open() const { return handle_ != nullptr; }
  // Closes it now, saying whether that went well.
  bool close_now() { return CloseHandle(std::exchange(handle_, nullptr)) != 0; }

 private:
  HANDLE handle_ = nullptr;
};

#endif
