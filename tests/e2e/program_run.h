// Runs the real program headless in a directory of its own, with the replies as its standard
// input, and collects its exit status, output and files.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kirveth-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct ProgramRun {
  int status = -1;        // exit status; -1 when the program did not exit normally
  std::string out, err;   // standard output and error
};

struct Options {
  fs::path snapshots;        // KIRVETH_SNAPSHOTS, when not empty
  bool remove_workdir = false;  // the working directory is removed once the program is in it
  int closed = -1;           // a standard descriptor (0, 1 or 2) closed, as by <&- or >&-
  fs::path output = {};      // standard output to this file (e.g. /dev/full), when not empty
  // The program's file-size limit in bytes (RLIMIT_FSIZE), when not 0; its standard output
  // then goes through a pipe, to which the limit does not apply.
  long file_size_limit = 0;
};

// Runs the program in `workdir` with `input` as standard input, headless.
inline ProgramRun RunProgram(const fs::path& workdir, const std::string& input, const Options& opt = {}) {
  const fs::path io = workdir.parent_path() / (workdir.filename().string() + ".io");
  fs::create_directories(io);
  WriteFile(io / "in", input);
  int pipe_fds[2] = {-1, -1};
  if (opt.file_size_limit > 0 && ::pipe(pipe_fds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open((io / "in").c_str(), O_RDONLY);
    const int out = opt.file_size_limit > 0 ? pipe_fds[1]
                    : ::open((opt.output.empty() ? io / "out" : opt.output).c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(workdir.c_str()) != 0)
      ::_exit(127);
    if (opt.closed >= 0) ::close(opt.closed);
    if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
    if (opt.file_size_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(opt.file_size_limit),
                         static_cast<rlim_t>(opt.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(124);
    }
    if (opt.remove_workdir && ::rmdir(workdir.c_str()) != 0) ::_exit(126);
    ::setenv("KIRVETH_HEADLESS", "1", 1);
    ::unsetenv("KIRVETH_SCREEN");
    if (opt.snapshots.empty())
      ::unsetenv("KIRVETH_SNAPSHOTS");
    else
      ::setenv("KIRVETH_SNAPSHOTS", opt.snapshots.c_str(), 1);
    ::execl(KIRVETH_BINARY, KIRVETH_BINARY, static_cast<char*>(nullptr));
    ::_exit(125);
  }
  ProgramRun run;
  if (pipe_fds[0] >= 0) {
    ::close(pipe_fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;)
      if (n > 0) run.out.append(buffer, static_cast<std::size_t>(n));
      else if (errno != EINTR) break;
    ::close(pipe_fds[0]);
  }
  int wstatus = 0;
  if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
    run.status = WEXITSTATUS(wstatus);
  if (pipe_fds[0] < 0 && opt.output.empty()) run.out = ReadFile(io / "out");
  run.err = ReadFile(io / "err");
  std::error_code ignored;
  fs::remove_all(io, ignored);
  return run;
}

// The regular files of a directory, by name.
inline std::vector<std::string> FileNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace e2e
