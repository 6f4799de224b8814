// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a program in a child process: its standard input from a string (or /dev/null), its
// standard output and error caught in a scratch folder of its own, its working directory
// and environment as asked.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace child {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// How a program is started besides its arguments.
struct Setting {
  std::string workdir;               // empty: the test's own
  std::optional<std::string> input;  // standard input; none: /dev/null
  std::vector<std::string> env;      // NAME=value set in its environment; NAME alone unset
  int closed = -1;                   // a standard descriptor (0, 1 or 2) it starts without
  std::string output = {};           // standard output to this file instead, when not empty
  // Its file-size limit in bytes (RLIMIT_FSIZE), when not 0; its standard output is then
  // caught through a pipe, to which the limit does not apply.
  long file_size_limit = 0;
};

// What becomes of the working directory once the program is in it: kept, or removed (for
// a program that must cope with a directory gone).
enum class Workdir { Kept, Removed };

struct Finished {
  int code = -1;  // exit code, or 128 + the signal that ended it
  std::string out, err;
};

// Starts `argv` (argv[0] is the program's path); Wait() collects it. A child that is never
// waited for is killed with the object.
class Command {
 public:
  explicit Command(const std::vector<std::string>& argv, const Setting& setting = {},
                   Workdir workdir = Workdir::Kept)
      : scratch_("kirveth-child") {
    out_ = scratch_ / "out";
    err_ = scratch_ / "err";
    const std::string in_path = setting.input ? scratch_ / "in" : std::string("/dev/null");
    if (setting.input) WriteFile(in_path, *setting.input);
    if (!setting.output.empty()) out_ = setting.output;
    if (setting.file_size_limit > 0 && ::pipe(pipe_) != 0) std::abort();
    out_caught_ = setting.output.empty() && pipe_[0] < 0;
    pid_ = ::fork();
    if (pid_ == 0) Exec(argv, setting, workdir, in_path);
    if (pipe_[1] >= 0) ::close(pipe_[1]);
    pipe_[1] = -1;
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  // Waits (at most `seconds`) until the program has installed a handler of `sig`, read from
  // the "SigCgt" mask of /proc: a test that sends a signal too soon would otherwise meet the
  // default action while a slow start (a sanitizer's, a loaded machine's) is still running.
  bool WaitUntilCatching(int sig, double seconds = 30) const {
    const std::string status = "/proc/" + std::to_string(pid_) + "/status";
    for (int waited = 0; waited < seconds * 1000; waited += 5) {
      std::ifstream in(status);
      for (std::string line; std::getline(in, line);)
        if (line.rfind("SigCgt:", 0) == 0 &&
            (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1) != 0)
          return true;
      ::usleep(5000);
    }
    return false;
  }

  Finished Wait() {
    Finished f;
    if (pipe_[0] >= 0) {
      char buffer[4096];
      for (ssize_t n; (n = ::read(pipe_[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
          f.out.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
          break;
      ::close(pipe_[0]);
      pipe_[0] = -1;
    }
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_)
      f.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    if (out_caught_) f.out = ReadFile(out_);
    f.err = ReadFile(err_);
    return f;
  }

 private:
  // In the child: 125 when its environment or working directory cannot be set up, 127 when
  // the program cannot be started.
  [[noreturn]] void Exec(const std::vector<std::string>& argv, const Setting& setting,
                         Workdir workdir, const std::string& in_path) {
    for (const std::string& e : setting.env) {
      const auto eq = e.find('=');
      const int failed = eq == std::string::npos
                             ? ::unsetenv(e.c_str())
                             : ::setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
      if (failed != 0) ::_exit(125);
    }
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out =
        pipe_[1] >= 0 ? pipe_[1] : ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0)
      ::_exit(125);
    if (pipe_[0] >= 0) ::close(pipe_[0]);
    if (setting.closed >= 0) ::close(setting.closed);
    if (setting.file_size_limit > 0) {
      const rlim_t bytes = static_cast<rlim_t>(setting.file_size_limit);
      const rlimit limit{bytes, bytes};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    if (!setting.workdir.empty() && ::chdir(setting.workdir.c_str()) != 0) ::_exit(125);
    if (workdir == Workdir::Removed && ::rmdir(setting.workdir.c_str()) != 0) ::_exit(125);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }

  TempDir scratch_;
  std::string out_, err_;
  int pipe_[2] = {-1, -1};  // standard output under a file-size limit
  bool out_caught_ = true;  // standard output went to the scratch folder's file
  pid_t pid_ = -1;
};

inline Finished Run(const std::vector<std::string>& argv, const Setting& setting = {},
                    Workdir workdir = Workdir::Kept) {
  return Command(argv, setting, workdir).Wait();
}

}  // namespace child
