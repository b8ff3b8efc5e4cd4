// Putting a new accounts file in place of the old one so that no crash, failure or second
// run can leave it half written: a temporary file of the run's own beside it, flushed to
// disk, renamed over it, and the folder flushed so that the rename lasts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "accounts_file.h"
#include "new_access-posix.h"
#include "own_file-posix.h"

// One that never took the list's place goes, while its lock is still held, and only while its
// name still stands for it.
replacement::~replacement() {
  if (!temporary.empty() && still_names(folder, temporary, status)) {
    unlinkat(folder, temporary.c_str(), 0);
  }
}

namespace {

// Makes the rename last. The new file is in place by now and nothing can undo that, so only
// a flush that fails for real counts. A folder that could not be opened for it (one that may
// be written but not read) is like a file system that cannot flush folders at all.
bool flush_folder(const accounts_file& file, reason& why) {
  if (!file.listing.is_open() || fsync(file.listing.get()) == 0 || errno == EINVAL) return true;
  why = failed_call(file.folder_name);
  return false;
}

}  // namespace

// Nothing is made where who owns and may read the new list refuses it.
bool begin_replacement(accounts_file& file, replacement& out) {
  if (file.plan.refused != refusal::none) {
    out.why = {file.name, std::string(refusal_words(file.plan.refused))};
    return false;
  }
  out.folder = file.folder.get();
  remove_left_over_files(file.listing.get(), out.folder, file.name, file.walk.back(), file.runner,
                         file.time.deadline);
  own_file made;
  if (!make_own_file(out.folder, file.name, file.plan, true, made, out.why)) return false;
  out.file = std::move(made.file);
  out.temporary = std::move(made.name);
  out.status = made.status;
  return true;
}

bool write_replacement(replacement& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(out.file.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return failed(out.why, out.temporary);
    if (written == 0) {
      out.why = {out.temporary, "nothing more could be written"};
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
  if (!restore_special_bits(out.file.get(), file.plan) || fsync(out.file.get()) != 0) {
    return failed(out.why, out.temporary);
  }
  if (!still_names(out.folder, out.temporary, out.status) ||
      !still_names(out.folder, file.name, file.status)) {
    out.overtaken = true;
    return false;
  }
  if (renameat(out.folder, out.temporary.c_str(), out.folder, file.name.c_str()) != 0) {
    return failed(out.why, file.name);
  }
  out.temporary.clear();
  return flush_folder(file, out.why);
}
