#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "process.h"

namespace {

// A descriptor that a caller left closed would go to the next file opened, and output
// meant for stdout would end up in it. Such a descriptor is held by /dev/null opened for
// reading only, so that writing to it still fails as writing to a closed one does.
bool hold_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (open("/dev/null", O_RDONLY) != fd) return false;
  }
  return true;
}

}  // namespace

bool prepare_process() {
  if (!hold_standard_descriptors()) return false;
  // A core file would hold the passwords in the clear.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  // Over a file-size limit a write then fails, and the run says so and keeps the old file,
  // instead of being killed with a temporary file left behind.
  signal(SIGXFSZ, SIG_IGN);
  // A reader that went away (show piped into head) makes a write fail, and the run says so
  // with its exit status, as for any output that cannot be written.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

bool output_is_terminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool arguments_are_exact(std::span<const program_argument>) {
  return true;
}
