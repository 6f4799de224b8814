// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/new_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kirveth {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int SystemRenameNoReplace(const char* from, const char* to) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(RENAME_NOREPLACE)
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  (void)from;
  (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

int SystemSyncfs(int fd) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  return ::syncfs(fd);
#else
  (void)fd;
  errno = ENOSYS;
  return -1;
#endif
}

FileCalls g_calls = SystemFileCalls();

// The names to remove when a signal ends the program: scratch files, and a file being filled
// in place. A slot is free (0), being set (1) or holds a name (2); the handler only reads.
struct Slot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
constexpr int kSlots = 64;
Slot g_slots[kSlots];

int Remember(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!g_slots[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].state.store(2);
    return i;
  }
  return -1;  // more files at once than the list holds: they are still removed on any exit
}

void Forget(int& slot) {
  if (slot >= 0) g_slots[slot].state.store(0);
  slot = -1;
}

// Six letters and digits that tell this machine's boot and process namespace from others
// (a hash of the kernel's boot id and the PID namespace), so that a process id in a scratch
// file's name is judged only where it means this process; empty where neither can be read.
const std::string& HostTag() {
  static const std::string tag = [] {
    std::string id;
    char buffer[128];
    const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) id.append(buffer, static_cast<std::size_t>(n));
      ::close(fd);
    }
    const ssize_t n = ::readlink("/proc/self/ns/pid", buffer, sizeof buffer);
    if (id.empty() || n <= 0) return std::string();
    id.append(buffer, static_cast<std::size_t>(n));
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (const char c : id) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    for (int i = 0; i < 6; ++i, h /= 36) text += kLetters[h % 36];
    return text;
  }();
  return tag;
}

constexpr const char kScratchPrefix[] = ".kirveth-";

// ".kirveth-PID-TAG-RANDOM": the process that made it, the machine's tag (HostTag, or
// "------" where there is none) and eight letters and digits different for every call in
// every process, so that a later run can tell a scratch file that a killed process left. The
// name is short, so that any name the file system takes for the file itself can be given to
// it.
std::string ShortRandomName() {
  static std::atomic<std::uint64_t> counter{0};
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = (static_cast<std::uint64_t>(::getpid()) << 32) ^
                    static_cast<std::uint64_t>(now.tv_nsec) ^
                    (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                    (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  // A 64-bit mixer, so that neighbouring inputs give unrelated names.
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::string& tag = HostTag();
  std::string name = std::string(kScratchPrefix) + std::to_string(::getpid()) + "-" +
                     (tag.empty() ? std::string("------") : tag) + "-";
  for (int i = 0; i < 8; ++i, x /= 36) name += kLetters[x % 36];
  return name;
}

// The process id in a scratch file's name made on this machine, or 0 for any other name.
pid_t ScratchProcess(const std::string& name) {
  const std::string& tag = HostTag();
  const std::size_t prefix = sizeof kScratchPrefix - 1;
  if (tag.empty() || name.compare(0, prefix, kScratchPrefix) != 0) return 0;
  const std::size_t dash = name.find('-', prefix);
  if (dash == std::string::npos || dash == prefix || dash - prefix > 9 ||
      name.size() != dash + 1 + tag.size() + 1 + 8 ||
      name.compare(dash + 1, tag.size(), tag) != 0 || name[dash + 1 + tag.size()] != '-')
    return 0;
  pid_t pid = 0;
  for (std::size_t i = prefix; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

// The errors of link() on a file system (or mount) without hard links.
bool NoHardLinks(int error) {
  return error == EPERM || error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EMLINK || error == ENOSYS;
}

// The errors of renameat2(RENAME_NOREPLACE) where the flag or the call is not supported.
bool NoExclusiveRename(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EPERM || error == EXDEV;
}

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = NewFileCalls().write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

FileCalls SystemFileCalls() {
  return FileCalls{
      SystemOpen, ::write,     ::pread, ::fsync, ::close, ::link, SystemRenameNoReplace,
      ::unlink,   SystemSyncfs};
}

FileCalls& NewFileCalls() { return g_calls; }

// The stream of a NewFile: every write goes through the calls above, and the first failure
// is kept for the message.
struct NewFileStream {
  static ssize_t Write(void* cookie, const char* data, size_t size) {
    auto* f = static_cast<NewFile*>(cookie);
    if (f->write_error_ != 0) return -1;
    if (const int error = WriteAll(f->fd_, data, size)) {
      f->write_error_ = error;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }
  static int Close(void*) { return 0; }  // the descriptor is the NewFile's

  static std::FILE* Open(NewFile& f) {
#if defined(__GLIBC__)
    cookie_io_functions_t io{};
    io.write = Write;
    io.close = Close;
    return ::fopencookie(&f, "w", io);
#else
    return ::fdopen(::dup(f.fd_), "w");
#endif
  }
};

std::optional<std::string> NewFile::OpenScratch(const std::string& folder) {
  Abandon();
  const std::string prefix = folder.empty() ? std::string() : folder + "/";
  int error = EEXIST;
  for (int tries = 0; tries < 100 && error == EEXIST; ++tries) {
    scratch_ = prefix + ShortRandomName();
    fd_ = NewFileCalls().open(scratch_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    error = fd_ < 0 ? errno : 0;
    if (error == EINTR) error = EEXIST;  // try again
  }
  if (fd_ < 0) {
    scratch_.clear();
    return std::string(std::strerror(error));
  }
  slot_ = Remember(scratch_);
  file_ = NewFileStream::Open(*this);
  if (!file_) {
    const int why = errno;
    Abandon();
    return std::string(std::strerror(why));
  }
  return std::nullopt;
}

std::optional<std::string> NewFile::Open(const std::string& option, const std::string& path) {
  path_ = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0)
    return option + ": '" + path + "' exists; name a new file (it is never overwritten)";
  if (errno == ENAMETOOLONG)
    return option + ": cannot create '" + path + "': " + std::strerror(errno);
  const std::string folder = FolderOf(path);
  if (auto error = OpenScratch(folder)) {
    path_ = path;
    return option + ": cannot create '" + path + "': cannot make a file in the folder '" + folder +
           "': " + *error;
  }
  return std::nullopt;
}

int NewFile::Flush() {
  if (completed_) return 0;
  if (!file_) return EBADF;
  int error = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_))
    error = write_error_ != 0 ? write_error_ : (errno != 0 ? errno : EIO);
  if (error == 0 && write_error_ != 0) error = write_error_;
  return error;
}

int NewFile::Complete() {
  if (completed_) return 0;
  int error = Flush();
#if !defined(__GLIBC__)
  // The stream writes on a descriptor of its own, the same file.
  if (error == 0 && ::fsync(::fileno(file_)) != 0) error = errno;
#endif
  if (error == 0 && NewFileCalls().fsync(fd_) != 0) error = errno;
  if (error == 0) completed_ = true;
  return error;
}

std::vector<int> SyncTogether(const std::vector<NewFile*>& files) {
  std::vector<int> errors(files.size(), 0);
  bool one_system = true;
  dev_t device = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    NewFile& f = *files[i];
    errors[i] = f.Flush();
    struct stat st {};
    if (errors[i] == 0 && (f.fd_ < 0 || ::fstat(f.fd_, &st) != 0)) one_system = false;
    if (errors[i] == 0 && i > 0 && st.st_dev != device) one_system = false;
    device = st.st_dev;
  }
  // One flush of their file system to the disk, rather than one for each file.
  const auto first = std::find(errors.begin(), errors.end(), 0);
  if (one_system && first != errors.end() &&
      NewFileCalls().syncfs(files[static_cast<std::size_t>(first - errors.begin())]->fd_) == 0) {
    for (std::size_t i = 0; i < files.size(); ++i)
      if (errors[i] == 0) files[i]->completed_ = true;
    return errors;
  }
  for (std::size_t i = 0; i < files.size(); ++i)
    if (errors[i] == 0) errors[i] = files[i]->Complete();
  return errors;
}

int SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = NewFileCalls().fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Creates `name` exclusively and fills it from the scratch file; a file that cannot be
// completed is removed again.
int NewFile::CopyInPlace(const std::string& name) {
  const int out = NewFileCalls().open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return errno;
  int in_place = Remember(name);
  int error = 0;
  char buffer[1 << 16];
  for (off_t at = 0; error == 0;) {
    const ssize_t n = NewFileCalls().pread(fd_, buffer, sizeof buffer, at);
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    if (n == 0) break;
    error = WriteAll(out, buffer, static_cast<std::size_t>(n));
    at += n;
  }
  if (error == 0 && NewFileCalls().fsync(out) != 0) error = errno;
  if (NewFileCalls().close(out) != 0 && error == 0) error = errno;
  if (error != 0) NewFileCalls().unlink(name.c_str());
  Forget(in_place);
  return error;
}

int NewFile::Publish(const std::string& name) {
  if (int error = Complete()) {
    Abandon();
    return error;
  }
  int error = 0;
  if (NewFileCalls().link(scratch_.c_str(), name.c_str()) != 0) {
    error = errno;
    if (NoHardLinks(error)) {
      if (NewFileCalls().rename_noreplace(scratch_.c_str(), name.c_str()) == 0) {
        // The scratch file is the file now.
        Forget(slot_);
        scratch_.clear();
        Abandon();
        return 0;
      }
      error = errno;
      if (NoExclusiveRename(error)) error = CopyInPlace(name);
    }
  }
  // The scratch file waits for another name.
  if (error == EEXIST || error == ENAMETOOLONG) return error;
  Abandon();
  return error;
}

std::optional<std::string> NewFile::Finish(const std::string& what) {
  const Published published = PublishTogether({this}, {what})[0];
  if (published.message.empty()) return std::nullopt;
  return published.message;
}

void NewFile::Abandon() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (fd_ >= 0) NewFileCalls().close(fd_);
  fd_ = -1;
  if (!scratch_.empty()) NewFileCalls().unlink(scratch_.c_str());
  scratch_.clear();
  Forget(slot_);
  completed_ = false;
  write_error_ = 0;
}

NewFile::~NewFile() { Abandon(); }

namespace {

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return a == b;
}

}  // namespace

bool SameNewFile(const std::string& a, const std::string& b) {
  return NameOf(a) == NameOf(b) && SameFolder(FolderOf(a), FolderOf(b));
}

bool IsAnalysisName(const std::string& path, const std::string& folder) {
  const std::string name = NameOf(path);
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
         SameFolder(FolderOf(path), folder.empty() ? "." : folder);
}

std::string NumberedName(const std::string& path, unsigned number) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= start) dot = path.size();  // none, or a hidden name
  return path.substr(0, dot) + "-" + std::to_string(number) + path.substr(dot);
}

namespace {

// Whether a look finds `path` taken; a name too long for the file system is left to the
// publishing, which then takes a short one.
bool NameTaken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENAMETOOLONG);
}

// Exclusive locks on the folders of a set of files, taken in one order (by device and
// inode), so that two processes publishing into the same folders never wait on each other
// in a circle. A folder whose lock cannot be had within ten seconds (a process stopped
// while it holds it) or at all (a file system without locks) is published into without.
class FolderLocks {
 public:
  explicit FolderLocks(const std::vector<std::string>& paths) {
#if !defined(__EMSCRIPTEN__)
    std::vector<std::pair<std::pair<dev_t, ino_t>, int>> folders;
    for (const std::string& path : paths) {
      const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat st {};
      if (fd < 0) continue;
      if (::fstat(fd, &st) != 0 || std::any_of(folders.begin(), folders.end(), [&](const auto& f) {
            return f.first == std::pair{st.st_dev, st.st_ino};
          })) {
        ::close(fd);
        continue;
      }
      folders.push_back({{st.st_dev, st.st_ino}, fd});
    }
    std::sort(folders.begin(), folders.end());
    for (const auto& [id, fd] : folders) {
      fds_.push_back(fd);
      for (int waited = 0;
           ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK && waited < 1000; ++waited)
        ::usleep(10000);
    }
#else
    (void)paths;
#endif
  }
  ~FolderLocks() {
    for (const int fd : fds_) ::close(fd);  // which unlocks
  }
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

 private:
  std::vector<int> fds_;
};

}  // namespace

std::vector<Published> PublishTogether(const std::vector<NewFile*>& files,
                                       const std::vector<std::string>& what) {
  std::vector<Published> done(files.size());
  std::vector<std::size_t> ready;  // the files complete, to be named
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < files.size(); ++i) {
    NewFile& f = *files[i];
    if (const int error = f.Complete()) {
      done[i].error = error;
      done[i].message =
          "cannot complete " + what[i] + " '" + f.path() + "': " + std::strerror(error);
      f.Abandon();
      continue;
    }
    ready.push_back(i);
    paths.push_back(f.path());
  }
  const FolderLocks locks(paths);
  // The first number whose names are all free, or 0 when the names asked are.
  std::string taken;
  for (const std::size_t i : ready)
    if (taken.empty() && NameTaken(files[i]->path())) taken = files[i]->path();
  unsigned number = 0;
  if (!taken.empty())
    for (number = 1; number < 100000; ++number)
      if (std::none_of(ready.begin(), ready.end(), [&](std::size_t i) {
            return NameTaken(NumberedName(files[i]->path(), number));
          }))
        break;
  for (const std::size_t i : ready) {
    NewFile& f = *files[i];
    const std::string path = f.path();
    // A name taken after the look (by a process that does not lock) moves this file alone
    // on to the next free number.
    // A numbered name too long for the file system (the name asked was as long as it takes)
    // gives way to a short one in the same folder.
    int error = EEXIST;
    std::string name;
    bool short_names = false;
    for (unsigned n = number, tries = 0; tries < 100000; ++tries, ++n) {
      name = n == 0 ? path : NumberedName(short_names ? FolderOf(path) + "/kirveth-kept" : path, n);
      error = f.Publish(name);
      if (error == ENAMETOOLONG && n > 0 && !short_names) {
        short_names = true;
        n = 0;  // from 1 again
        continue;
      }
      if (error != EEXIST) break;
    }
    Published& p = done[i];
    p.error = error;
    if (error != 0) {
      f.Abandon();
      p.message = "cannot complete " + what[i] + " '" + path + "': " + std::strerror(error);
    } else if (name != path) {
      p.kept = name;
      // Its own name taken, found by the look or by the publishing; or another's.
      const std::string& why = number == 0 || taken == path ? path : taken;
      p.message = "'" + why + "' appeared meanwhile; " +
                  (why == path ? std::string() : std::string("with the run's other files, ")) +
                  what[i] + " is kept as '" + name + "' (a file is never overwritten)";
    }
    f.Abandon();
  }
  return done;
}

std::FILE* AnonymousFile(const std::string& folder) {
  const std::string dir = folder.empty() ? std::string(".") : folder;
  int fd = -1;
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
  fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  // Where the file system makes no file without a name: a scratch name, removed at once.
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    const std::string path = dir + "/" + ShortRandomName();
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
      ::unlink(path.c_str());
    else if (errno != EEXIST && errno != EINTR)
      return nullptr;
  }
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "w+");
  if (!file) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

LeftScratch RemoveLeftScratchFiles(const std::string& folder) {
  LeftScratch left;
#if !defined(__EMSCRIPTEN__)
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return left;
  const std::string prefix = folder.empty() ? std::string() : folder + "/";
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t pid = ScratchProcess(entry->d_name);
    // Another process's, which no longer runs (a process id taken again by another keeps
    // the file: it may be that process's).
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    const std::string path = prefix + entry->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (::unlink(path.c_str()) != 0) continue;
    ++left.files;
    left.bytes += static_cast<std::uint64_t>(st.st_size);
  }
  ::closedir(dir);
#else
  (void)folder;
#endif
  return left;
}

std::vector<std::string> ClearLeftScratchFiles(const std::vector<std::string>& asked) {
  std::vector<std::string> said, folders;
  for (const std::string& folder : asked) {
    if (std::any_of(folders.begin(), folders.end(),
                    [&](const std::string& f) { return SameFolder(f, folder); }))
      continue;
    folders.push_back(folder);
    const LeftScratch left = RemoveLeftScratchFiles(folder);
    if (left.files == 0) continue;
    char size[32];
    std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(left.bytes) / 1e6);
    said.push_back("removed " + std::to_string(left.files) +
                   (left.files == 1 ? " scratch file" : " scratch files") + " (" + size +
                   ") that ended processes left in '" + folder + "'");
  }
  return said;
}

void RemoveScratchFiles() {
  for (Slot& slot : g_slots)
    if (slot.state.load() == 2) ::unlink(slot.path);
}

namespace {

extern "C" void RemoveAndEnd(int sig) {
  const int saved = errno;
  RemoveScratchFiles();
  errno = saved;
  // The handler was reset to the default: the signal ends the program as it would have.
  ::raise(sig);
}

}  // namespace

void RemoveScratchFilesOnSignals() {
  for (const int sig : {SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    // A signal ignored on purpose (nohup) or handled by the program stays as it is.
    if (old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = RemoveAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace kirveth
