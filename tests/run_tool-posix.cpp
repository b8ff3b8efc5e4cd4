// Runs the real binary in a child process with its own directory, stdout, user and limits.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "test_support.h"

namespace {

bool set_limit(int resource, long value) {
  if (value < 0) return true;
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  return setrlimit(resource, &limit) == 0;
}

// The tool starts as a user's shell would start it: every signal at its default, none
// blocked, so that it must look after SIGXFSZ and the like itself.
void reset_signals() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool become_user(const run_options& options) {
  if (options.user < 0) return true;
  std::vector<gid_t> groups(options.groups.begin(), options.groups.end());
  return setgroups(groups.size(), groups.data()) == 0 &&
         setgid(static_cast<gid_t>(options.group < 0 ? options.user : options.group)) == 0 &&
         setuid(static_cast<uid_t>(options.user)) == 0;
}

bool set_stdout(const run_options& options, int stdout_fd) {
  if (options.close_stderr && close(STDERR_FILENO) != 0) return false;
  if (options.close_stdout) return close(STDOUT_FILENO) == 0;
  return dup2(stdout_fd, STDOUT_FILENO) >= 0;
}

// Standard input and error as the options ask, once stdout is in place; on a terminal, those
// that stay the terminal's.
bool set_input_and_errors(const run_options& options, int input_fd, int errors_fd) {
  if (input_fd >= 0 && dup2(input_fd, STDIN_FILENO) < 0) return false;
  if (errors_fd >= 0 && dup2(errors_fd, STDERR_FILENO) < 0) return false;
  if (!options.stderr_path.empty()) {
    const int fd =
        open(options.stderr_path.c_str(), options.stderr_read_only ? O_RDONLY : O_WRONLY);
    if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) return false;
  }
  return !options.errors_to_stdout || dup2(STDOUT_FILENO, STDERR_FILENO) >= 0;
}

// The child's own session, with the terminal named as its controlling terminal and as its
// standard input, output and error.
bool take_terminal(const std::string& name) {
  if (setsid() < 0) return false;
  const int terminal = open(name.c_str(), O_RDWR);
  if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) return false;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (dup2(terminal, fd) < 0) return false;
  }
  return close(terminal) == 0;
}

// A new pseudo-terminal, its other side and its name, in the mode a terminal starts in.
int open_controlling_terminal(std::string& name) {
  const int other_side = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (other_side < 0 || grantpt(other_side) != 0 || unlockpt(other_side) != 0) return -1;
  name = ptsname(other_side);
  return other_side;
}

// A file of the test's own under TMPDIR, already unlinked, to keep a run's standard error.
int open_errors_file() {
  const char* const temporary = std::getenv("TMPDIR");
  std::string name =
      std::string(temporary && *temporary ? temporary : "/tmp") + "/quorvexcfg-errors-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

// Writes bytes into the pipe and closes it: at once, or a byte at a time with pause between,
// from a thread of its own, as a slow program would.
void feed(int pipe_end, std::string bytes, std::chrono::milliseconds pause) {
  const auto write_and_close = [pipe_end, bytes = std::move(bytes), pause] {
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
    const std::size_t step = pause.count() > 0 ? 1 : bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      if (at > 0) std::this_thread::sleep_for(pause);
      if (write(pipe_end, bytes.data() + at, std::min(step, bytes.size() - at)) < 0) break;
    }
    close(pipe_end);
  };
  if (pause.count() == 0) {
    write_and_close();
  } else {
    std::thread(write_and_close).detach();
  }
}

// A pseudo-terminal in raw mode, so that line ends come through as they are written: the
// side the tool writes to goes in terminal, the side to read from is returned.
int open_terminal(int& terminal) {
  const int reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (reader < 0 || grantpt(reader) != 0 || unlockpt(reader) != 0) return -1;
  terminal = open(ptsname(reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode;
  if (terminal < 0 || tcgetattr(terminal, &mode) != 0) return -1;
  cfmakeraw(&mode);
  return tcsetattr(terminal, TCSANOW, &mode) == 0 ? reader : -1;
}

// Where the tool's stdout goes, and where the test reads it from.
bool make_stdout(const run_options& options, int pipe_fds[2], int& stdout_fd, int& read_fd) {
  read_fd = pipe_fds[0];
  stdout_fd = pipe_fds[1];
  if (!options.stdout_path.empty()) {
    stdout_fd = open(options.stdout_path.c_str(), O_WRONLY | O_CLOEXEC);
  } else if (options.stdout_terminal) {
    read_fd = open_terminal(stdout_fd);
    close(pipe_fds[0]);
  } else if (options.reader_gone) {
    int gone[2];
    if (pipe2(gone, O_CLOEXEC) != 0) return false;
    close(gone[0]);
    stdout_fd = gone[1];
  }
  return stdout_fd >= 0 && read_fd >= 0;
}

bool allow_core_files(const run_options& options) {
  if (!options.allow_core_files) return true;
  rlimit limit;
  if (getrlimit(RLIMIT_CORE, &limit) != 0) return false;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_CORE, &limit) == 0;
}

bool set_environment(const run_options& options) {
  for (const std::string& setting : options.environment) {
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos ||
        setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1) != 0) {
      return false;
    }
  }
  return true;
}

// Where the child's standard descriptors come from.
struct child_descriptors {
  int stdout_fd = -1;
  int input_fd = -1;     // standard input, or the null device where -1
  int errors_fd = -1;    // standard error, or left as it is where -1
  std::string terminal;  // the controlling terminal's name, if it has one
};

bool set_descriptors(const run_options& options, const child_descriptors& fds) {
  if (!fds.terminal.empty()) return set_input_and_errors(options, -1, fds.errors_fd);
  const char* const input_path =
      options.input_path.empty() ? "/dev/null" : options.input_path.c_str();
  const int input_fd = fds.input_fd >= 0 ? fds.input_fd : open(input_path, O_RDONLY);
  return set_stdout(options, fds.stdout_fd) &&
         set_input_and_errors(options, input_fd, fds.errors_fd);
}

[[noreturn]] void exec_tool(const fs::path& dir, const std::vector<std::string>& args,
                            const run_options& options, const child_descriptors& fds) {
  reset_signals();
  if (!fds.terminal.empty() && !take_terminal(fds.terminal)) _exit(127);
  if (options.file_mode_mask >= 0) umask(static_cast<mode_t>(options.file_mode_mask));
  const bool ready = set_limit(RLIMIT_FSIZE, options.file_size_limit) &&
                     set_limit(RLIMIT_AS, options.memory_limit) &&
                     set_limit(RLIMIT_CORE, options.core_file_limit) && allow_core_files(options) &&
                     become_user(options) && chdir(dir.c_str()) == 0 && set_environment(options) &&
                     set_descriptors(options, fds);
  if (!ready) _exit(127);
  std::vector<std::string> words = options.wrapper;
  words.push_back(options.program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Waits for output until the deadline, if there is one.
bool wait_for_output(int fd, std::chrono::steady_clock::time_point deadline) {
  if (deadline == std::chrono::steady_clock::time_point{}) return true;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  pollfd readable{fd, POLLIN, 0};
  return left.count() > 0 && poll(&readable, 1, static_cast<int>(left.count())) > 0;
}

std::string drain(int fd, std::chrono::steady_clock::time_point deadline, bool& in_time) {
  std::string out;
  char buffer[4096];
  for (;;) {
    if (!wait_for_output(fd, deadline)) {
      in_time = false;
      break;
    }
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

// Whether the run ends before the deadline, if there is one; it is left to be waited for.
bool ends_by(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  if (deadline == std::chrono::steady_clock::time_point{}) return true;
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

running_tool start_tool(const fs::path& dir, const std::vector<std::string>& args,
                        const run_options& options) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  child_descriptors fds;
  int read_fd = -1;
  if (options.controlling_terminal) {
    read_fd = open_controlling_terminal(fds.terminal);
    close(pipe_fds[0]);
    fds.stdout_fd = pipe_fds[1];
  } else if (!make_stdout(options, pipe_fds, fds.stdout_fd, read_fd)) {
    ADD_FAILURE() << "cannot make the tool's stdout";
    return {};
  }
  int input_fds[2] = {-1, -1};
  if (options.input && pipe2(input_fds, O_CLOEXEC) != 0) return {};
  fds.input_fd = input_fds[0];
  if (options.capture_errors) fds.errors_fd = open_errors_file();
  if (read_fd < 0 || (options.capture_errors && fds.errors_fd < 0)) {
    ADD_FAILURE() << "cannot make the tool's terminal or its standard error";
    return {};
  }
  const pid_t child = fork();
  if (child == 0) exec_tool(dir, args, options, fds);
  close(pipe_fds[1]);
  if (fds.stdout_fd != pipe_fds[1]) close(fds.stdout_fd);
  if (options.input) feed(input_fds[1], *options.input, options.input_pause);
  running_tool tool{child, read_fd};
  tool.input = input_fds[0];
  tool.errors = fds.errors_fd;
  if (options.time_limit.count() > 0) {
    tool.deadline = std::chrono::steady_clock::now() + options.time_limit;
  }
  return tool;
}

namespace {

// All that is left to read from fd, which is then closed.
std::string rest_of(int fd) {
  std::string rest;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    rest.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return rest;
}

}  // namespace

run_result finish_tool(running_tool& tool) {
  run_result result;
  bool in_time = true;
  result.output = drain(static_cast<int>(tool.output), tool.deadline, in_time);
  close(static_cast<int>(tool.output));
  const auto pid = static_cast<pid_t>(tool.process);
  if (!in_time || !ends_by(pid, tool.deadline)) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (tool.errors >= 0) {
    lseek(static_cast<int>(tool.errors), 0, SEEK_SET);
    result.errors = rest_of(static_cast<int>(tool.errors));
  }
  if (tool.input >= 0) result.input_left = rest_of(static_cast<int>(tool.input));
  return result;
}

void kill_tool(running_tool& tool) {
  kill(static_cast<pid_t>(tool.process), SIGKILL);
}

long wrapped_process(const running_tool& tool) {
  const std::string children = "/proc/" + std::to_string(tool.process) + "/task/" +
                               std::to_string(tool.process) + "/children";
  for (int attempt = 0; attempt < 500; ++attempt) {
    long child = -1;
    std::ifstream(children) >> child;
    if (child > 0) return child;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::optional<std::string> read_as(long user, const std::vector<long>& groups,
                                   const fs::path& path) {
  run_options as_user;
  as_user.program = "/bin/cat";
  as_user.user = user;
  as_user.groups = groups;
  as_user.time_limit = std::chrono::seconds(10);
  const run_result read = run_tool("/", {path.string()}, as_user);
  if (read.exit_status != 0) return std::nullopt;
  return read.output;
}

std::string without_leak_check() {
  const char* const options = std::getenv("ASAN_OPTIONS");
  return "ASAN_OPTIONS=" + std::string(options != nullptr ? options : "") + ":detect_leaks=0";
}

bool set_acl(const fs::path& dir, const std::vector<std::string>& args) {
  if (access(setfacl_path, X_OK) != 0) return false;
  run_options options;
  options.program = setfacl_path;
  return run_tool(dir, args, options).exit_status == 0;
}
