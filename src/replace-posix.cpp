// Putting a new accounts file in place of the old one so that no crash, failure or second
// run can leave it half written: a temporary file of the run's own beside it, flushed to
// disk, renamed over it, and the folder flushed so that the rename lasts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "accounts_file-posix.h"
#include "accounts_file.h"
#include "new_access-posix.h"
#include "own_file-posix.h"
#include "same_file-posix.h"

temporary_file::~temporary_file() {
  if (!name.empty()) remove_if_still(folder, name, status);
}

replacement::replacement() = default;
replacement::~replacement() = default;

namespace {

// Makes the rename last. The new file is in place by now and nothing can undo that, so only
// a flush that fails for real counts. A folder that could not be opened for it (one that may
// be written but not read) is like a file system that cannot flush folders at all.
bool flush_folder(const found_file& held, reason& why) {
  const int folder = held.readable_folder.get();
  if (folder < 0 || fsync(folder) == 0 || errno == EINVAL) return true;
  why = failed_call(held.folder_name);
  return false;
}

}  // namespace

// Nothing is made where who owns and may read the new list refuses it.
bool begin_replacement(accounts_file& file, replacement& out) {
  const found_file& held = *file.found;
  if (held.plan.refused != refusal::none) {
    out.why = refusal_reason(file.name, held.plan.refused);
    return false;
  }
  const int folder = held.folder.get();
  remove_left_over_files(held.readable_folder.get(), folder, file.name, held.walk.back(),
                         held.runner, file.opened.time.deadline);
  own_file made;
  if (!make_own_file(folder, file.name, held.plan, own_name::given, made, out.why)) return false;
  out.temporary = std::make_unique<temporary_file>();
  out.temporary->file = std::move(made.file);
  out.temporary->folder = folder;
  out.temporary->name = std::move(made.name);
  out.temporary->status = made.status;
  return true;
}

bool write_replacement(replacement& out, std::string_view bytes) {
  const temporary_file& temporary = *out.temporary;
  while (!bytes.empty()) {
    const ssize_t written = write(temporary.file.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return failed(out.why, temporary.name);
    if (written == 0) {
      out.why = {temporary.name, "nothing more could be written"};
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Just before the rename, the list's name must still stand for the file this run locked:
// where another program put a new list in place meanwhile (which a second run may be
// changing), writing over it with a copy of the old would lose it, so the change starts over.
// The temporary name must still stand for this run's file too. Between these checks and the
// rename a window of microseconds remains. The temporary file stays open, and locked, until
// the replacement goes.
bool finish_replacement(accounts_file& file, replacement& out) {
  const found_file& held = *file.found;
  temporary_file& temporary = *out.temporary;
  if (!restore_special_bits(temporary.file.get(), held.plan) || fsync(temporary.file.get()) != 0) {
    return failed(out.why, temporary.name);
  }
  if (!still_names(temporary.folder, temporary.name, temporary.status) ||
      !still_names(temporary.folder, file.name, held.status)) {
    out.replaced_meanwhile = true;
    return false;
  }
  if (renameat(temporary.folder, temporary.name.c_str(), temporary.folder, file.name.c_str()) !=
      0) {
    return failed(out.why, file.name);
  }
  temporary.name.clear();
  return flush_folder(held, out.why);
}
