/*
 * Output is staged in a scratch file next to its target, then published with a hard link. Open
 * must succeed before the caller writes through file() and calls Finish; an empty optional means
 * success, a string the error. Finish, Abandon and the destructor share one cleanup, which can be
 * repeated harmlessly because it resets the stream and the scratch name.
 */
#include "reporting/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kirveth {
namespace {

mode_t CurrentUmask() {
  // The mask can be read only by setting it, so the old one is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

std::optional<std::string> NewFile::Open(const std::string& option, const std::string& path) {
  path_ = path;
  struct stat st{};
  // lstat does not follow links, so even a dangling symbolic link counts as existing.
  if (::lstat(path.c_str(), &st) == 0)
    return option + ": '" + path + "' exists; name a new file (it is never overwritten)";
  scratch_ = path + ".partial-XXXXXX";
  const int fd = ::mkstemp(scratch_.data());
  if (fd < 0) {
    scratch_.clear();
    return option + ": cannot create '" + path + "': " + std::strerror(errno);
  }
  // mkstemp makes the file private; the finished file gets the usual permissions.
  ::fchmod(fd, 0644 & ~CurrentUmask());
  file_ = ::fdopen(fd, "w");
  if (!file_) {
    // Saved first, since the cleanup calls may change errno.
    const int why = errno;
    ::close(fd);
    Abandon();
    return option + ": cannot create '" + path + "': " + std::strerror(why);
  }
  return std::nullopt;
}

std::optional<std::string> NewFile::Finish(const std::string& what) {
  std::string error;
  if (std::fflush(file_) != 0 || std::ferror(file_) || ::fsync(::fileno(file_)) != 0)
    error = std::strerror(errno);
  // The stream is closed even after a failed flush, but the first error is the one reported.
  if (std::fclose(file_) != 0 && error.empty()) error = std::strerror(errno);
  file_ = nullptr;
  if (error.empty() && ::link(scratch_.c_str(), path_.c_str()) != 0)
    error = errno == EEXIST ? std::string("a file of that name appeared meanwhile")
                            : std::string(std::strerror(errno));
  // After a successful link this removes only the scratch name; the data stays under path_.
  Abandon();
  if (!error.empty()) return "cannot complete " + what + " '" + path_ + "': " + error;
  return std::nullopt;
}

void NewFile::Abandon() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!scratch_.empty()) ::unlink(scratch_.c_str());
  scratch_.clear();
}

NewFile::~NewFile() { Abandon(); }

}  // namespace kirveth
