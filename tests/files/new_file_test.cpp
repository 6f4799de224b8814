// SPDX-License-Identifier: GPL-3.0-or-later
// The one way files are made: named only when complete, never over a file, by link, by an
// exclusive rename or by an exclusive create in place, with failures injected into the calls.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "batch/command.h"
#include "engine/series.h"
#include "files/new_file.h"
#include "reporting/analysis.h"

namespace kirveth {
namespace {

namespace fs = std::filesystem;
using cmd::Slurp;
using cmd::TempDir;

std::vector<std::string> Names(const fs::path& dir) { return EntryNames(dir); }

// What the injected calls do; 0 where they do what the system does.
struct Faults {
  int link = 0;                  // errno of link()
  int rename = 0;                // errno of renameat2(RENAME_NOREPLACE)
  int scratch_write = 0;         // errno of every write to the scratch file
  int in_place_write = 0;        // errno of every write to the file created in place
  int fsync = 0;                 // errno of fsync()
  int scratch_taken = 0;         // how many scratch names are found taken (EEXIST) first
  bool taken_meanwhile = false;  // the name appears just before it is given
};
Faults g_faults;
// FakeOpen, AppearMeanwhile and the tests share this name. It has to equal the path text handed to
// open(), since it is compared as a string and not as a file.
std::string g_target;      // the name being given
std::set<int> g_in_place;  // descriptors of files created in place

// Tells the two kinds of file apart by path alone: the target itself means a create in place, any
// other path a scratch file. The count of taken names runs down with each refusal, so
// scratch_taken = 2 fails the first two scratch opens with EEXIST and lets the third through to
// the system.
int FakeOpen(const char* path, int flags, mode_t mode) {
  const bool in_place = path == g_target;
  if (!in_place && g_faults.scratch_taken > 0) {
    --g_faults.scratch_taken;
    errno = EEXIST;
    return -1;
  }
  const int fd = SystemFileCalls().open(path, flags, mode);
  // write() gets a descriptor and no path, so the kind of file has to be remembered here for
  // FakeWrite to pick the right fault.
  if (fd >= 0 && in_place) g_in_place.insert(fd);
  return fd;
}
ssize_t FakeWrite(int fd, const void* data, size_t size) {
  const int error = g_in_place.count(fd) ? g_faults.in_place_write : g_faults.scratch_write;
  if (error) {
    errno = error;
    return -1;
  }
  return SystemFileCalls().write(fd, data, size);
}
int FakeFsync(int fd) {
  if (g_faults.fsync) {
    errno = g_faults.fsync;
    return -1;
  }
  return SystemFileCalls().fsync(fd);
}
int FakeClose(int fd) {
  // Forgotten before the real close, because the system hands out descriptor numbers again: a
  // stale entry would give a later scratch file the fault meant for the file created in place.
  g_in_place.erase(fd);
  return SystemFileCalls().close(fd);
}
// Plays another program that creates the target first. A file already there is left alone, so
// repeated calls neither truncate nor rewrite it.
void AppearMeanwhile() {
  if (g_faults.taken_meanwhile && !fs::exists(g_target)) std::ofstream(g_target) << "theirs\n";
}
int FakeLink(const char* from, const char* to) {
  // Comes before the injected error, so that with link = EPERM the other file is already there
  // when the rename or the create in place is tried. FakeRename therefore needs no such call of
  // its own.
  AppearMeanwhile();
  if (g_faults.link) {
    errno = g_faults.link;
    return -1;
  }
  return SystemFileCalls().link(from, to);
}
int FakeRename(const char* from, const char* to) {
  if (g_faults.rename) {
    errno = g_faults.rename;
    return -1;
  }
  return SystemFileCalls().rename_noreplace(from, to);
}

class NewFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reference is to the table that NewFile calls through, so the fakes stay in force until
    // TearDown puts the system's calls back. The tests further down that do not use this fixture
    // rely on that.
    FileCalls& calls = NewFileCalls();
    calls.open = FakeOpen;
    calls.write = FakeWrite;
    calls.fsync = FakeFsync;
    calls.close = FakeClose;
    calls.link = FakeLink;
    calls.rename_noreplace = FakeRename;
  }
  void TearDown() override {
    NewFileCalls() = SystemFileCalls();
    g_faults = {};
    g_in_place.clear();
  }
  TempDir dir_;
};

TEST_F(NewFileTest, IsNamedOrFailsWholeWhateverTheCallsAnswer) {
  struct Case {
    const char* name;
    Faults faults;
    const char* error;  // in the message; nullptr: the file is made
  };
  const std::string content(200000, 'x');  // more than one buffer of the stream and the copy
  const Case cases[] = {
      {"every call works", {}, nullptr},
      {"no hard links (EPERM): renamed", {.link = EPERM}, nullptr},
      {"another mount (EXDEV): renamed", {.link = EXDEV}, nullptr},
      {"no links, no exclusive rename: created in place",
       {.link = EPERM, .rename = EINVAL},
       nullptr},
      {"no links, rename unknown (ENOSYS): created in place",
       {.link = EMLINK, .rename = ENOSYS},
       nullptr},
      {"a scratch name taken twice", {.scratch_taken = 2}, nullptr},
      // A finished file is never deleted: kept beside the name, which is left as it is.
      {"the name appears before the link", {.taken_meanwhile = true}, "kept as"},
      {"the name appears before the rename", {.link = EPERM, .taken_meanwhile = true}, "kept as"},
      {"the name appears before the create in place",
       {.link = EPERM, .rename = EINVAL, .taken_meanwhile = true},
       "kept as"},
      {"the file-size limit (EFBIG)", {.scratch_write = EFBIG}, std::strerror(EFBIG)},
      {"a full disk (ENOSPC)", {.scratch_write = ENOSPC}, std::strerror(ENOSPC)},
      {"a full disk found by fsync", {.fsync = ENOSPC}, std::strerror(ENOSPC)},
      {"a full disk while created in place",
       {.link = EPERM, .rename = EINVAL, .in_place_write = ENOSPC},
       std::strerror(ENOSPC)},
      {"a link that fails otherwise (EIO)", {.link = EIO}, std::strerror(EIO)},
      {"a rename that fails otherwise (EACCES)",
       {.link = EPERM, .rename = EACCES},
       std::strerror(EACCES)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / "out.csv";
    fs::remove(path);
    g_faults = c.faults;
    g_target = path;
    {
      NewFile file;
      ASSERT_EQ(file.Open("--runs", path), std::nullopt);
      std::fputs(content.c_str(), file.file());
      const auto error = file.Finish("the per-run file");
      if (c.error == nullptr) {
        EXPECT_EQ(error, std::nullopt) << *error;
      } else if (c.faults.taken_meanwhile) {
        EXPECT_EQ(error, "'" + path + "' appeared meanwhile; the per-run file is kept as '" +
                             (dir_ / "out-1.csv") + "' (a file is never overwritten)");
      } else {
        ASSERT_TRUE(error);
        EXPECT_NE(error->find("cannot complete the per-run file '" + path + "': "),
                  std::string::npos)
            << *error;
        EXPECT_NE(error->find(c.error), std::string::npos) << *error;
      }
    }
    if (c.error == nullptr) {
      EXPECT_TRUE(Slurp(path) == content) << "the content differs";
      EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"out.csv"});
    } else if (c.faults.taken_meanwhile) {
      EXPECT_EQ(Slurp(path), "theirs\n") << "the other file is kept";
      EXPECT_TRUE(Slurp(dir_ / "out-1.csv") == content) << "the finished file is kept";
      EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"out-1.csv", "out.csv"}));
      fs::remove(dir_ / "out-1.csv");
    } else {
      EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{}) << "nothing half-written";
    }
  }
}

// The files of a run are named together: a second set with the same names, opened while the
// names were free (a run started alongside), is kept whole under the first number free for
// all of them.
TEST_F(NewFileTest, ASetOfFilesKeepsOneSetOfNames) {
  const std::vector<std::string> what = {"the per-run file", "the per-point file"};
  NewFile sets[2][2];
  for (NewFile(&set)[2] : sets) {
    ASSERT_EQ(set[0].Open("--runs", dir_ / "r.csv"), std::nullopt);
    ASSERT_EQ(set[1].Open("--points", dir_ / "p.csv"), std::nullopt);
  }
  const auto publish = [&](NewFile(&set)[2], const char* text) {
    for (NewFile& f : set) std::fputs(text, f.file());
    return PublishTogether({&set[0], &set[1]}, what);
  };
  const std::vector<Published> first = publish(sets[0], "first\n");
  EXPECT_TRUE(first[0].message.empty() && first[1].message.empty());
  std::ofstream(dir_ / "p-1.csv") << "theirs\n";  // -1 free for one of them only
  const std::vector<Published> second = publish(sets[1], "second\n");
  EXPECT_EQ(second[0].kept, dir_ / "r-2.csv");
  EXPECT_EQ(second[1].kept, dir_ / "p-2.csv");
  EXPECT_NE(second[0].message.find("'" + (dir_ / "r.csv") + "' appeared meanwhile"),
            std::string::npos)
      << second[0].message;
  EXPECT_EQ(Slurp(dir_ / "r.csv"), "first\n");
  EXPECT_EQ(Slurp(dir_ / "p.csv"), "first\n");
  EXPECT_EQ(Slurp(dir_ / "r-2.csv"), "second\n");
  EXPECT_EQ(Slurp(dir_ / "p-2.csv"), "second\n");
  EXPECT_EQ(NumberedName("a/b.c/data", 3), "a/b.c/data-3");
  EXPECT_EQ(NumberedName(".hidden", 1), ".hidden-1");
}

TEST_F(NewFileTest, TheAnalysisFileTakesTheSameWays) {
  Series s;
  s.seed = 7;
  const AnalysisStamp when{};
  const std::string number = dir_ / "1000";
  // The first set of faults leads to the exclusive rename, the second to the create in place. Both
  // must give the same name and the same text as a plain link would.
  for (const Faults faults : {Faults{.link = EPERM}, Faults{.link = EPERM, .rename = EINVAL}}) {
    g_faults = faults;
    g_target = number;
    const SavedAnalysis saved = SaveAnalysisIn(dir_.path(), s, when);
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.name, "1000");
    EXPECT_EQ(Slurp(number), FormatAnalysis(s, when, "1000"));
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"1000"});
    fs::remove(number);
  }
  // The number taken between the look and the link: the next one, naming itself.
  g_faults = {.taken_meanwhile = true};
  // g_target is still "1000" from the loop. That number looks free, FakeLink then creates it and
  // the real link finds it taken, so the save moves on to 1001. On that second link "1000" exists
  // already and nothing more appears. The text must be formatted anew, as it contains its own
  // number.
  const SavedAnalysis saved = SaveAnalysisIn(dir_.path(), s, when);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.name, "1001");
  EXPECT_EQ(Slurp(dir_ / "1001"), FormatAnalysis(s, when, "1001"));
  EXPECT_EQ(Slurp(number), "theirs\n");
  // A full disk: no number taken.
  fs::remove(number);
  fs::remove(dir_ / "1001");
  g_faults = {.scratch_write = ENOSPC};
  // The directory was emptied just before, so any entry found afterwards would come from this
  // failed save.
  const SavedAnalysis full = SaveAnalysisIn(dir_.path(), s, when);
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.error, std::strerror(ENOSPC));
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{});
}

TEST(NewFile, TakesEveryNameTheFileSystemTakes) {
  TempDir dir;
  for (const std::size_t length : {241u, 250u, 255u}) {
    const std::string path = dir / std::string(length, 'n');
    NewFile file;
    ASSERT_EQ(file.Open("--runs", path), std::nullopt) << length;
    std::fputs("row\n", file.file());
    EXPECT_EQ(file.Finish("the per-run file"), std::nullopt) << length;
    EXPECT_EQ(Slurp(path), "row\n");
  }
  // The longest name taken meanwhile: no longer name can be added to it, so the file is kept
  // under a short one.
  {
    const std::string path = dir / std::string(255, 'm');
    NewFile file;
    ASSERT_EQ(file.Open("--runs", path), std::nullopt);
    std::fputs("row\n", file.file());
    std::ofstream(path) << "theirs\n";
    const auto kept = file.Finish("the per-run file");
    ASSERT_TRUE(kept);
    EXPECT_NE(kept->find("kept as '" + (dir / "kirveth-kept-1") + "'"), std::string::npos) << *kept;
    EXPECT_EQ(Slurp(dir / "kirveth-kept-1"), "row\n");
  }
  // One byte more is the name's own fault, and said so.
  NewFile file;
  const auto error = file.Open("--runs", dir / std::string(256, 'n'));
  ASSERT_TRUE(error);
  EXPECT_NE(error->find(std::strerror(ENAMETOOLONG)), std::string::npos) << *error;
  EXPECT_EQ(error->find("scratch"), std::string::npos) << *error;
}

// The work is done in a forked child, because the signal must really end a process. Death by
// signal runs no destructors, so the files can only disappear through what
// RemoveScratchFilesOnSignals installed.
TEST(NewFile, SignalsThatEndTheProgramRemoveTheScratchFiles) {
  for (const int sig : {SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM}) {
    TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // SIGQUIT dumps core by default; a limit of zero keeps the test from leaving a core file
      // behind.
      const struct rlimit no_core { 0, 0 };
      ::setrlimit(RLIMIT_CORE, &no_core);
      RemoveScratchFilesOnSignals();
      // Two files are open at once, so removing just one of them would show in the directory
      // listing.
      NewFile a, b;
      // The child leaves by _exit and never returns into the test framework. Status 3 means a file
      // could not be opened, 4 that the signal did not end the process; either one fails the
      // WIFSIGNALED check in the parent.
      if (a.Open("--points", dir / "a.csv") || b.Open("--plot", dir / "b.svg")) ::_exit(3);
      std::fputs("half", a.file());
      // Pushes the text out of the stream's buffer, so the signal arrives with a partly written
      // file.
      std::fflush(a.file());
      ::raise(sig);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(sig) << ": status " << status;
    // The parent must see the original signal as the cause of death, so cleaning up may not turn
    // it into an ordinary exit.
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{}) << strsignal(sig);
  }
}

}  // namespace
}  // namespace kirveth
