// A file that kirveth-batch makes: written under a scratch name beside its own and given its
// name only when complete, so that no half-written file is ever left under it; an existing
// file of that name is never replaced.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace kirveth::batch {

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
  // Completes the file; on failure the scratch file is removed and the reason returned.
  std::optional<std::string> Finish(const std::string& what);

 private:
  std::string path_, scratch_;
  std::FILE* file_ = nullptr;
};

}  // namespace kirveth::batch
