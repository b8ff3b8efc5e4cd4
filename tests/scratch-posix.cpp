// Scratch directories that no other run of the suite can meet: mkdtemp under TMPDIR; and
// who may not use them.
#include <stdlib.h>
#include <sys/stat.h>

#include "test_support.h"
#include "walk-posix.h"

fs::path make_scratch_directory(const std::string& name) {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return {};
  // mkdtemp needs the six X's last and overwrites them in place, so the template is a mutable
  // string.
  std::string path = (base / ("quorvexcfg-" + name.substr(0, 40) + "-XXXXXX")).string();
  if (mkdtemp(path.data()) == nullptr) return {};
  return path;
}

fs::path closed_to_others(const fs::path& path) {
  // Climbs from the parent and stops before the root, which is its own parent: for /a/b/c it
  // checks /a/b, then /a.
  for (fs::path above = path.parent_path(); above != above.parent_path();
       above = above.parent_path()) {
    struct stat status {};
    // A folder that cannot be examined counts as closed.
    if (stat(above.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return above;
  }
  return {};
}

std::string why_scratch_tests_cannot_pass() {
  const runner_ids runner = running_user();
  if (runner.user != runner.overflow) return {};
  return "run as the overflow user (uid " + std::to_string(runner.user) +
         "), whom the tool trusts with nothing of its own (quorvexcfg-security(7))";
}

void use_the_usual_file_mode_mask() {
  // Child processes inherit this: a file requested as 0666 gets 0644.
  umask(022);
}
