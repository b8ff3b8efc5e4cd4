// The least a durable replace of the list in the current folder does, the floor that `add` is
// measured by: read the list, write it and one record more to a new file, flush that, rename it
// over the list and flush the folder, so that the new list survives a crash. No lock, no
// checks of who may have put what where.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <array>

namespace {

int fail(const char* what) {
  perror(what);
  return 1;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

int main() {
  static std::array<char, 1 << 20> buffer;  // as dd's bs=1M; too large for the stack
  const int list = open("accounts", O_RDONLY | O_CLOEXEC);
  if (list < 0) return fail("accounts");
  const int copy = open("accounts.new", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (copy < 0) return fail("accounts.new");
  ssize_t got;
  while ((got = read(list, buffer.data(), buffer.size())) > 0) {
    if (!write_all(copy, buffer.data(), static_cast<size_t>(got))) return fail("write");
  }
  if (got < 0) return fail("read");
  const std::array<char, 158> record{};  // the size of the account that add appends
  if (!write_all(copy, record.data(), record.size())) return fail("write");
  if (fsync(copy) != 0) return fail("fsync");
  if (rename("accounts.new", "accounts") != 0) return fail("rename");
  const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || fsync(folder) != 0) return fail("fsync of the folder");
  return 0;
}
