// Scratch directories that no other run of the suite can meet: a random name under the
// temporary folder, made with a call that fails when the name is taken.
#include <windows.h>

#include <random>

#include "test_support.h"

fs::path make_scratch_directory(const std::string& name) {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return {};
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path =
        base / ("quorvexcfg-" + name.substr(0, 40) + "-" + std::to_string(random()));
    if (CreateDirectoryW(path.wstring().c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

std::string why_scratch_tests_cannot_pass() {
  return {};
}

// Windows keeps no permission bits for a mask to take away.
void use_the_usual_file_mode_mask() {}
