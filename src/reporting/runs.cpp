#include "reporting/runs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kirveth {

const char* RunOutcomeName(RunEnd end) {
  switch (end) {
    case RunEnd::Takeover: return "takeover";
    case RunEnd::Dieout: return "dieout";
    case RunEnd::Crash: return "crash";
    default: return "in_progress";
  }
}

void WriteRunRow(std::FILE* rows, u32 seed, i32 run, RunEnd end, u32 generations, u32 first,
                 u32 max_A1) {
  std::fprintf(rows, "%lu,%ld,%s,%lu,%lu,%lu\n", static_cast<unsigned long>(seed),
               static_cast<long>(run), RunOutcomeName(end),
               static_cast<unsigned long>(generations), static_cast<unsigned long>(first),
               static_cast<unsigned long>(max_A1));
}

namespace {

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

std::optional<std::string> RunsFile::Open(const std::string& path) {
  path_ = path;
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0)
    return option_ + ": '" + path + "' exists; name a new file (it is never overwritten)";
  scratch_ = path + ".partial-XXXXXX";
  const int fd = ::mkstemp(scratch_.data());
  if (fd < 0) {
    scratch_.clear();
    return option_ + ": cannot create '" + path + "': " + std::strerror(errno);
  }
  // mkstemp makes the file private; the finished file gets the usual permissions.
  ::fchmod(fd, 0644 & ~CurrentUmask());
  file_ = ::fdopen(fd, "w");
  if (!file_) {
    ::close(fd);
    Abandon();
    return option_ + ": cannot create '" + path + "': " + std::strerror(errno);
  }
  std::fputs(kRunsHeader, file_);
  return std::nullopt;
}

std::optional<std::string> RunsFile::Finish() {
  std::string error;
  if (std::fflush(file_) != 0 || std::ferror(file_) || ::fsync(::fileno(file_)) != 0)
    error = std::strerror(errno);
  if (std::fclose(file_) != 0 && error.empty()) error = std::strerror(errno);
  file_ = nullptr;
  // link, unlike rename, refuses a name that exists.
  if (error.empty() && ::link(scratch_.c_str(), path_.c_str()) != 0)
    error = errno == EEXIST ? std::string("a file of that name appeared meanwhile")
                            : std::string(std::strerror(errno));
  Abandon();
  if (!error.empty()) return "cannot complete the per-run file '" + path_ + "': " + error;
  return std::nullopt;
}

void RunsFile::Abandon() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!scratch_.empty()) ::unlink(scratch_.c_str());
  scratch_.clear();
}

RunsFile::~RunsFile() { Abandon(); }

}  // namespace kirveth
