// SPDX-License-Identifier: GPL-3.0-or-later
// A file that a program makes (the analysis file, the per-run file, kirveth-batch's per-point
// file and picture, the window's snapshots): written under a short scratch name in the folder
// of its own and given its name only when complete, so that no half-written file is ever left
// under it; an existing file of that name is never replaced.
//
// Giving the name tries, in order: link() (which refuses a name that exists); where the file
// system has no hard links, renameat2() with RENAME_NOREPLACE; where that too is refused, an
// exclusive create of the name itself, filled from the scratch file and removed again when it
// cannot be completed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kirveth {

// The system calls the policy makes. A test replaces some of them to inject failures; the
// program never does.
struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* data, size_t size);
  ssize_t (*pread)(int fd, void* data, size_t size, off_t offset);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*link)(const char* from, const char* to);
  // renameat2(RENAME_NOREPLACE) in the current directory; ENOSYS where there is none.
  int (*rename_noreplace)(const char* from, const char* to);
  int (*unlink)(const char* path);
  // syncfs() of the file system holding `fd`; ENOSYS where there is none.
  int (*syncfs)(int fd);
};

// The calls in use (the system's unless a test has replaced them).
FileCalls& NewFileCalls();
// The system's own.
FileCalls SystemFileCalls();

class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // Refuses a name that exists and makes the scratch file; `option` names the option in the
  // messages ("--runs: ...").
  std::optional<std::string> Open(const std::string& option, const std::string& path);
  // Only the scratch file in `folder`, for a name chosen when the file is complete (Publish);
  // the reason (errno's text) on failure.
  std::optional<std::string> OpenScratch(const std::string& folder);

  std::FILE* file() const { return file_; }
  const std::string& path() const { return path_; }

  // Completes the file opened by Open: flushed, synced and given its name. On failure the
  // scratch file is removed and the reason returned, naming the file as `what`; when a file of
  // that name appeared meanwhile, the complete file is kept under a new name beside it
  // (PublishTogether) and the returned message says where.
  std::optional<std::string> Finish(const std::string& what);

  // Flushes and syncs the scratch file once; 0 or the errno of the failure. Publish does it
  // when it has not been done.
  int Complete();
  // Only flushes the scratch file's stream: for files made durable together (SyncTogether)
  // before they are given their names.
  int Flush();
  // Gives the complete scratch file the name `name`: 0, or an errno. EEXIST (the name is
  // taken) and ENAMETOOLONG leave the scratch file for another name; any other failure
  // removes it.
  int Publish(const std::string& name);

  // Drops the scratch file without giving it a name.
  void Abandon();

 private:
  int CopyInPlace(const std::string& name);

  std::string path_, scratch_;
  std::FILE* file_ = nullptr;
  int fd_ = -1;
  int slot_ = -1;           // the scratch file's place in the list removed on a signal
  bool completed_ = false;  // flushed and synced
  int write_error_ = 0;     // the first failed write's errno
  friend struct NewFileStream;
  friend std::vector<int> SyncTogether(const std::vector<NewFile*>& files);
};

// Completes the scratch files of `files` at once, with one flush of their file system to the
// disk (syncfs) where they share one, else one fsync each: the errno of each file's failure,
// 0 where it is complete. Many small files cost one flush rather than one each.
std::vector<int> SyncTogether(const std::vector<NewFile*>& files);

// Syncs the folder itself, so that the names given in it so far survive a crash; 0 or errno.
int SyncFolder(const std::string& folder);

// What became of one file of PublishTogether: given its name (`message` empty), kept under
// another (`kept`, said in `message`), or not made (`error`, said in `message`).
struct Published {
  int error = 0;
  std::string kept;
  std::string message;  // without the program's name; empty when the file took its name
};

// Completes the files opened by Open and gives them their names together: a finished result
// is never deleted, and a run's files keep one set of names. When a name is found taken (a
// file appeared there during the run), every file of the set is kept under the first free
// names beside the ones asked with the same number added ("runs-1.csv", "points-1.csv"), so
// that no folder holds the files of two runs under one set of names. While the names are
// looked at and given, each folder is locked (flock, where the file system has it) against
// the programs' other processes doing the same. A file that cannot be completed is removed,
// the others published without it. `what` names each file in the messages.
std::vector<Published> PublishTogether(const std::vector<NewFile*>& files,
                                       const std::vector<std::string>& what);

// The name beside `path` with `number` added before its extension: "dir/runs.csv", 1 gives
// "dir/runs-1.csv"; "data" gives "data-1".
std::string NumberedName(const std::string& path, unsigned number);

// Whether two names of files yet to be made name the same file: the same folder (as the
// file system sees it, through links) and the same name in it.
bool SameNewFile(const std::string& a, const std::string& b);
// Whether `path` is a name that the analysis files take (digits only: 1000, 1001, ...) in
// the folder `folder`.
bool IsAnalysisName(const std::string& path, const std::string& folder);

// A scratch file with no name in `folder`, for reading and writing, gone with its last
// handle (a killed process leaves nothing); null with errno set when none can be made.
std::FILE* AnonymousFile(const std::string& folder);

// The scratch files that processes killed before they could remove them (kill -9, a machine
// shut down) left in `folder`: those whose name says this machine made them, whose process
// no longer runs and which belong to this user, removed. Their number and bytes.
struct LeftScratch {
  unsigned files = 0;
  std::uint64_t bytes = 0;
};
LeftScratch RemoveLeftScratchFiles(const std::string& folder);
// The same in each folder (once however often it is named), with a message for each folder
// where any were removed ("removed 3 scratch files (21.0 MB) that ended processes left in
// 'runs'"), without the program's name.
std::vector<std::string> ClearLeftScratchFiles(const std::vector<std::string>& folders);

// The folder of a file's path: "." for a bare name, "/" for one in the root.
std::string FolderOf(const std::string& path);

// Removes every scratch file (and half-made file) of this process; safe in a signal handler.
void RemoveScratchFiles();

// Makes the signals that end a program without its own handler (HUP, QUIT, PIPE, USR1,
// ALRM) remove the scratch files first; the program then ends by the signal as before.
void RemoveScratchFilesOnSignals();

}  // namespace kirveth
