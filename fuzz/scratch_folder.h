// A folder of the fuzz target's own under TMPDIR, removed when the target exits, so that
// runs side by side never meet and leave nothing behind. A run that crashes leaves it, with
// the files it was working on.
#ifndef QUORVEXCFG_SCRATCH_FOLDER_H
#define QUORVEXCFG_SCRATCH_FOLDER_H

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

struct scratch_folder {
  explicit scratch_folder(const char* name) {
    const char* temporary = std::getenv("TMPDIR");
    path = std::string(temporary && *temporary ? temporary : "/tmp") + "/" + name + "-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) std::abort();
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  ~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

#endif
