// A file that a program makes on request (the per-run file, kirveth-batch's per-point file and
// picture): written under a scratch name beside its own and given its
// name only when complete, so that no half-written file is ever left under it; an existing
// file of that name is never replaced.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace kirveth {

class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // Refuses a name that exists; `option` names the option in the messages.
  std::optional<std::string> Open(const std::string& option, const std::string& path);
  std::FILE* file() const { return file_; }
  const std::string& path() const { return path_; }
  // Completes the file: flushed, synced and linked under its name (link, unlike rename,
  // refuses a name that exists). On failure, or when a file of that name appeared meanwhile,
  // the scratch file is removed and the reason returned, naming the file as `what`.
  std::optional<std::string> Finish(const std::string& what);
  // Drops the scratch file without giving it the name.
  void Abandon();

 private:
  std::string path_, scratch_;
  std::FILE* file_ = nullptr;
};

}  // namespace kirveth
