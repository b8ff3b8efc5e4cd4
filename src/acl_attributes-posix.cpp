// ACL attributes read and written through descriptors, so that what is read or changed is
// the file that was opened, whatever stands under its name by then.
#include "acl_attributes-posix.h"

#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "descriptor-posix.h"

namespace {

// An ACL of a few entries fits here; a longer one is read at the size it says it has.
constexpr std::size_t usual_size = 4 + 8 * 32;

template <class read_attribute>
acl_reading read_with(read_attribute read) {
  std::array<unsigned char, usual_size> usual;
  ssize_t size = read(usual.data(), usual.size());
  std::vector<unsigned char> longer;
  if (size < 0 && errno == ERANGE) {
    const ssize_t needed = read(nullptr, 0);
    if (needed > 0) {
      longer.resize(static_cast<std::size_t>(needed));
      size = read(longer.data(), longer.size());
    }
  }
  if (size < 0) {
    const bool none = errno == ENODATA || errno == ENOTSUP;
    return {none ? acl_reading::state::none : acl_reading::state::unknown, {}};
  }
  const unsigned char* bytes = longer.empty() ? usual.data() : longer.data();
  const std::optional<acl> entries = parse_acl({bytes, static_cast<std::size_t>(size)});
  if (!entries) return {acl_reading::state::unknown, {}};
  return {acl_reading::state::present, *entries};
}

}  // namespace

acl_reading read_acl(int fd, const char* attribute) {
  return read_with(
      [&](void* into, std::size_t size) { return fgetxattr(fd, attribute, into, size); });
}

acl_reading read_folder_acl(int readable, int folder, const char* attribute) {
  if (readable >= 0) return read_acl(readable, attribute);
  const std::string itself = path_through_proc(folder);
  return read_with([&](void* into, std::size_t size) {
    return getxattr(itself.c_str(), attribute, into, size);
  });
}

bool set_access_acl(int fd, const acl& entries) {
  const std::string bytes = encode_acl(entries);
  return fsetxattr(fd, access_acl_attribute, bytes.data(), bytes.size(), 0) == 0;
}

bool remove_access_acl(int fd) {
  return fremovexattr(fd, access_acl_attribute) == 0 || errno == ENODATA || errno == ENOTSUP;
}
