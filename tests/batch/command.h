// Runs a program with its standard output and error caught in files.
#pragma once

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kirveth::cmd {

struct Finished {
  int code = -1;  // exit code, or 128 + the signal that ended it
  std::string out, err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A fresh directory, removed with what it holds.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/kirveth-test-XXXXXX";
    if (::mkdtemp(pattern)) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// How a command is started besides its arguments.
struct Setting {
  std::string workdir;                // empty: the test's own
  std::optional<std::string> input;   // standard input; none: /dev/null
  std::vector<std::string> env;       // NAME=value added to the environment
};

// Starts `argv`; Wait() collects it.
class Command {
 public:
  explicit Command(const std::vector<std::string>& argv, const Setting& setting = {}) {
    out_ = scratch_ / "out";
    err_ = scratch_ / "err";
    const std::string in_path = setting.input ? scratch_ / "in" : std::string("/dev/null");
    if (setting.input) std::ofstream(in_path, std::ios::binary) << *setting.input;
    const std::string& workdir = setting.workdir;
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const std::string& e : setting.env) ::putenv(const_cast<char*>(e.c_str()));
      const int in = ::open(in_path.c_str(), O_RDONLY);
      const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (!workdir.empty() && ::chdir(workdir.c_str()) != 0) ::_exit(126);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  pid_t pid() const { return pid_; }
  Finished Wait() {
    Finished f;
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_)
      f.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    f.out = Slurp(out_);
    f.err = Slurp(err_);
    return f;
  }
  ~Command() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  TempDir scratch_;
  std::string out_, err_;
  pid_t pid_ = -1;
};

inline Finished RunCommand(const std::vector<std::string>& argv, const Setting& setting = {}) {
  return Command(argv, setting).Wait();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An analysis file without its date and time line and its time and rate line: what does
// not depend on when and how fast the series ran.
inline std::string WithoutClock(const std::string& report) {
  std::string out;
  for (const std::string& line : Lines(report))
    if (line.find(" date = ") == std::string::npos && line.find(" total time") == std::string::npos)
      out += line + "\n";
  return out;
}

}  // namespace kirveth::cmd
