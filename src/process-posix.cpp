#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "process.h"
#include "utf8.h"

namespace {

// One look at each standard descriptor tells whether it is a terminal, and else whether it
// is open at all: isatty fails with EBADF only for a closed one.
struct standard_descriptors {
  bool terminal = false;
  std::array<bool, 3> closed{};
};

standard_descriptors look_at_standard_descriptors() {
  standard_descriptors seen;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (isatty(fd) == 1) {
      seen.terminal = true;
    } else {
      seen.closed[static_cast<std::size_t>(fd)] = errno == EBADF;
    }
  }
  return seen;
}

// Whether the run's session has a terminal, which /dev/tty opens for whatever code runs as
// the process, whatever its descriptors are. Only "no such terminal" (or no /dev/tty to open
// it by) says there is none.
bool session_has_a_terminal() {
  const int own = open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return errno != ENXIO && errno != ENOENT;
  close(own);
  return true;
}

// A process of the same user may attach to a dumpable process and take its descriptors: a
// run started as a user from root's terminal would hand that user root's terminal.
bool keep_terminal_from_the_user(const standard_descriptors& seen) {
  if (!seen.terminal && !session_has_a_terminal()) return true;
  return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

// A descriptor that a caller left closed would go to the next file opened, and output
// meant for stdout would end up in it. Such a descriptor is held by /dev/null opened for
// reading only, so that writing to it still fails as writing to a closed one does.
bool hold_standard_descriptors(const standard_descriptors& seen) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (seen.closed[static_cast<std::size_t>(fd)] && open("/dev/null", O_RDONLY) != fd) {
      return false;
    }
  }
  return true;
}

// The character set of the user's locale for LC_CTYPE where it is UTF-8; any other, and a
// locale that cannot be loaded, counts as the C locale's. The tool is linked statically,
// and a static C library converts only UTF-8 and ASCII itself: for any other character set
// mbrtowc would load a conversion module, and a shared C library with it, beside its own.
void take_users_character_set() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return;
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C");
}

}  // namespace

bool prepare_process() {
  const standard_descriptors seen = look_at_standard_descriptors();
  if (!keep_terminal_from_the_user(seen)) return false;
  if (!hold_standard_descriptors(seen)) return false;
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

listing_form output_listing_form() {
  if (isatty(STDOUT_FILENO) != 1) return listing_form::as_stored;
  take_users_character_set();
  return listing_form::for_terminal;
}

bool arguments_are_exact(std::span<const program_argument>) {
  return true;
}

bool is_system_text(std::string_view name) {
  return is_utf8_text(name);
}

bool enter_folder(const program_argument& folder, reason& why) {
  if (chdir(std::string(folder.text).c_str()) == 0) return true;
  return failed(why, folder.text);
}
