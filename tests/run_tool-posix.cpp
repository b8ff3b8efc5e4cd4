// Runs the real binary in a child process with its own directory, stdout, user and limits.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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

[[noreturn]] void exec_tool(const fs::path& dir, const std::vector<std::string>& args,
                            const run_options& options, int stdout_fd) {
  reset_signals();
  if (options.file_mode_mask >= 0) umask(static_cast<mode_t>(options.file_mode_mask));
  const bool ready = set_limit(RLIMIT_FSIZE, options.file_size_limit) &&
                     set_limit(RLIMIT_AS, options.memory_limit) && allow_core_files(options) &&
                     become_user(options) && chdir(dir.c_str()) == 0 && set_environment(options) &&
                     set_stdout(options, stdout_fd);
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
  int stdout_fd = -1;
  int read_fd = -1;
  if (!make_stdout(options, pipe_fds, stdout_fd, read_fd)) {
    ADD_FAILURE() << "cannot make the tool's stdout";
    return {};
  }
  const pid_t child = fork();
  if (child == 0) exec_tool(dir, args, options, stdout_fd);
  close(pipe_fds[1]);
  if (stdout_fd != pipe_fds[1]) close(stdout_fd);
  running_tool tool{child, read_fd};
  if (options.time_limit.count() > 0) {
    tool.deadline = std::chrono::steady_clock::now() + options.time_limit;
  }
  return tool;
}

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
