// The password read on POSIX: typed at the terminal with echo off, or the first line of
// standard input, read with read(2) so that no buffer keeps a copy nor takes bytes past it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "descriptor-posix.h"
#include "password_input.h"

namespace {

// The terminal while a prompt waits with echo off: a signal handler must put it back
// whatever the run is doing, and can reach nothing but what is set here, before the
// handlers are put in place and while armed.
struct silenced_terminal {
  int fd = -1;
  termios before{};  // as the user had it
  termios silent{};  // echo off
  volatile std::sig_atomic_t armed = 0;
};
silenced_terminal terminal_state;

// Whether a signal's default action ends the run (with a core file or without): every one
// but those that stop or continue it or are ignored by default. KILL cannot be caught.
bool ends_the_run(int number) {
  switch (number) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      return true;
  }
}

// The run ignores these itself, so that a write fails instead of ending it (prepare_process);
// at the prompt nothing is written that could raise them, so only a kill sends them there,
// and it ends the run as it would any other.
bool ignored_by_the_run(int number) {
  return number == SIGPIPE || number == SIGXFSZ;
}

constexpr std::size_t signal_count = NSIG;  // signal numbers run from 1 to NSIG - 1

// What was typed of a password goes too, or the shell would read it once echo is back, however
// the prompt is left (Ctrl-C and Ctrl-Z flush it themselves, a kill does not).
void put_terminal_back() {
  if (!terminal_state.armed) return;
  tcflush(terminal_state.fd, TCIFLUSH);
  tcsetattr(terminal_state.fd, TCSANOW, &terminal_state.before);
}

// The terminal as it was, and then the signal's own end of the run: it is raised again with
// its default action, which takes effect as soon as the handler returns and unblocks it.
extern "C" void on_ending_signal(int number) {
  const int saved = errno;
  put_terminal_back();
  signal(number, SIG_DFL);
  raise(number);
  errno = saved;
}

// Ctrl-Z: the terminal as it was while the run is stopped, and echo off again once it goes on
// (fg sends SIGCONT, which ends the stop made here).
extern "C" void on_stop_signal(int number) {
  const int saved = errno;
  put_terminal_back();
  signal(number, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, number);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(number);
  struct sigaction again {};
  again.sa_handler = on_stop_signal;
  again.sa_flags = SA_RESTART;
  sigaction(number, &again, nullptr);
  if (terminal_state.armed) tcsetattr(terminal_state.fd, TCSANOW, &terminal_state.silent);
  errno = saved;
}

// Handles the signal from now on, but where whoever started the run had it ignored (nohup):
// then it changes nothing, and is let be. What was there is kept in saved; returns whether
// the signal was taken. Another ending signal waits while the terminal is put back.
bool handle(int number, void (*handler)(int), struct sigaction& saved) {
  if (sigaction(number, nullptr, &saved) != 0) return false;
  if (saved.sa_handler == SIG_IGN && !ignored_by_the_run(number)) return false;
  struct sigaction taken {};
  taken.sa_flags = SA_RESTART;
  taken.sa_handler = handler;
  sigfillset(&taken.sa_mask);
  return sigaction(number, &taken, nullptr) == 0;
}

// Echo off on the terminal, and the handlers that put it back, for as long as it lives.
struct echo_off {
  explicit echo_off(int fd) {
    if (tcgetattr(fd, &terminal_state.before) != 0) {
      error = errno;
      return;
    }
    terminal_state.fd = fd;
    terminal_state.silent = terminal_state.before;
    terminal_state.silent.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    for (std::size_t i = 1; i < signal_count; ++i) {
      const int number = static_cast<int>(i);
      taken[i] = ends_the_run(number) && handle(number, on_ending_signal, saved[i]);
    }
    handle(SIGTSTP, on_stop_signal, saved_stop_handler);
    terminal_state.armed = 1;
    // What was typed before the prompt showed was echoed, and is no part of the answer.
    silenced = tcsetattr(fd, TCSAFLUSH, &terminal_state.silent) == 0;
    error = errno;
  }
  echo_off(const echo_off&) = delete;
  echo_off& operator=(const echo_off&) = delete;
  // Nothing typed is left for the shell to run, and the terminal is as it was.
  ~echo_off() {
    if (terminal_state.fd < 0) return;
    put_terminal_back();
    terminal_state.armed = 0;
    for (std::size_t i = 1; i < signal_count; ++i) {
      if (taken[i]) sigaction(static_cast<int>(i), &saved[i], nullptr);
    }
    sigaction(SIGTSTP, &saved_stop_handler, nullptr);
    terminal_state.fd = -1;
  }

  bool silenced = false;
  int error = ENOTTY;
  // Indexed by signal number: whether the prompt handles it, and what was there before.
  std::array<bool, signal_count> taken{};
  std::array<struct sigaction, signal_count> saved{};
  struct sigaction saved_stop_handler {};
};

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t done = write(fd, text.data(), text.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;  // a prompt that cannot be shown still lets the user type
    text.remove_prefix(static_cast<std::size_t>(done));
  }
}

// Waits until fd can be read, where it was left non-blocking by whoever opened it.
bool wait_for_input(int fd) {
  pollfd readable{fd, POLLIN, 0};
  return poll(&readable, 1, -1) >= 0 || errno == EINTR;
}

enum class line_end { line, end_of_input, failed };

// How reading a line ended, and the system's error where it failed.
struct line_read {
  line_end end;
  system_error_code error = 0;
};

// Reads up to and including the next line end, one read(2) at a time of at most the room
// left, so that not a byte past the line is taken from a pipe; each is one byte there, as a
// pipe cannot give back what was read too far. A terminal hands over at most a line a
// read. What does not fit is read, and dropped. The line end is not kept.
line_read read_line(int fd, bool byte_by_byte, typed_password& line) {
  std::array<char, 256> dropped;
  bool any = false;
  for (;;) {
    const bool fits = line.length < line.bytes.size();
    char* const into = fits ? line.bytes.data() + line.length : dropped.data();
    const std::size_t room = fits ? line.bytes.size() - line.length : dropped.size();
    const ssize_t got = read(fd, into, byte_by_byte ? 1 : room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN && wait_for_input(fd)) continue;
    if (got < 0) {
      const system_error_code error = last_system_error();
      clear_secret(dropped.data(), dropped.size());
      return {line_end::failed, error};
    }
    const auto count = static_cast<std::size_t>(got);
    const auto* const end = static_cast<const char*>(memchr(into, '\n', count));
    const std::size_t taken = end ? static_cast<std::size_t>(end - into) : count;
    if (fits) line.length += taken;
    any = any || got > 0;
    if (end || got == 0) {
      clear_secret(dropped.data(), dropped.size());
      if (end && line.length > 0 && line.bytes[line.length - 1] == '\r') --line.length;
      return {any ? line_end::line : line_end::end_of_input};
    }
  }
}

// The password typed twice. Input that ends at the first prompt is no password given; at the
// second, the password was not typed again, which is no match.
password_read read_from_terminal(int fd, typed_password& password, reason& why) {
  echo_off silent(fd);
  if (!silent.silenced) {
    why = {"terminal", {}, static_cast<system_error_code>(silent.error)};
    return password_read::none_given;
  }
  typed_password again;
  for (typed_password* line : {&password, &again}) {
    const bool first = line == &password;
    write_all(fd, first ? "Password: " : "Retype password: ");
    const line_read read = read_line(fd, false, *line);
    write_all(fd, "\n");
    if (read.end == line_end::failed) why = {"terminal", {}, read.error};
    if (read.end == line_end::failed || (read.end == line_end::end_of_input && first)) {
      return password_read::none_given;
    }
    if (read.end == line_end::end_of_input) return password_read::mismatch;
  }
  return password.text() == again.text() ? password_read::read : password_read::mismatch;
}

}  // namespace

void clear_secret(void* memory, std::size_t size) {
  explicit_bzero(memory, size);
}

// The prompt goes to the process's own terminal (/dev/tty), as the one the user types at, never
// to standard output, which a script may read; where the process has none, to standard
// input, which is a terminal.
password_read read_password(typed_password& password, reason& why) {
  if (isatty(STDIN_FILENO) == 1) {
    const descriptor own(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    return read_from_terminal(own.is_open() ? own.get() : STDIN_FILENO, password, why);
  }
  const line_read read = read_line(STDIN_FILENO, true, password);
  if (read.end == line_end::failed) why = {"standard input", {}, read.error};
  return read.end == line_end::line ? password_read::read : password_read::none_given;
}
