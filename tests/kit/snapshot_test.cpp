// SPDX-License-Identifier: GPL-3.0-or-later
// PNG files of the canvas: decoded pixels equal the canvas in every form the encoder picks,
// snapshots come out in the order taken, a write that fails leaves no file behind, and without
// a thread for the writer snapshots are off.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/sanitized.h"
#include "common/temp_dir.h"
#include "e2e/png_image.h"
#include "files/new_file.h"
#include "kit/canvas.h"
#include "kit/snapshot.h"

namespace {

using kit::internal::Canvas;

// A fresh folder, removed with what it holds.
struct Folder {
  const TempDir temp{"kit-png"};
  const std::string path = temp.path().string();
  // Every name in the folder, hidden ones included.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    DIR* d = opendir(path.c_str());
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A canvas with `colours` different colours, spread over it in stripes and speckles.
void Paint(Canvas& c, int colours, std::uint32_t seed = 1) {
  c.resize(97, 61, 0xFFFFFF);
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const int k = (x * 7 + y * 13 + static_cast<int>(seed)) % colours;
      c.put(x, y, 0xFFFFFF - static_cast<std::uint32_t>(k) * 0x010203u * seed);
    }
}

void ExpectSamePixels(const Canvas& c, const std::string& path) {
  const e2e::Image image = e2e::ReadPng(path);
  ASSERT_TRUE(image.ok()) << path;
  ASSERT_EQ(image.width, c.width());
  ASSERT_EQ(image.height, c.height());
  int wrong = 0;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const std::uint32_t v = c.get(x, y);
      const e2e::Rgb want{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                          static_cast<std::uint8_t>(v)};
      wrong += !(image.at(x, y) == want);
    }
  EXPECT_EQ(wrong, 0) << path;
}

// The PNG colour type and bit depth from the header.
std::pair<int, int> TypeAndDepth(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), {});
  if (bytes.size() < 26) return {-1, -1};
  return {static_cast<unsigned char>(bytes[25]), static_cast<unsigned char>(bytes[24])};
}

TEST(Png, DecodesToTheCanvasInEveryForm) {
  struct Case {
    int colours;
    int type, depth;  // 3: indexed; 2: RGB
  };
  const Case cases[] = {{1, 3, 1},  {2, 3, 1},  {3, 3, 2},   {4, 3, 2},   {5, 3, 4},
                        {16, 3, 4}, {17, 3, 8}, {256, 3, 8}, {257, 2, 8}, {3000, 2, 8}};
  Folder dir;
  for (const Case& k : cases) {
    Canvas c;
    Paint(c, k.colours);
    const std::string path = dir.path + "/" + std::to_string(k.colours) + ".png";
    std::string error;
    ASSERT_TRUE(kit::internal::write_png(c, path.c_str(), error)) << error;
    EXPECT_EQ(TypeAndDepth(path), std::make_pair(k.type, k.depth)) << k.colours;
    ExpectSamePixels(c, path);
  }
  EXPECT_EQ(dir.names().size(), std::size(cases));  // no temporary file is left
}

// Long runs of one colour are indexed many pixels at a time: runs that start and end at every
// offset, in rows whose width is no multiple of the step, and pixels that differ from the
// background only in the byte above the colour, which the file does not hold.
TEST(Png, RunsOfOneColourEndingAnywhereDecodeExactly) {
  Canvas c;
  c.resize(97, 61, 0xFFFFFF);
  for (int y = 0; y < c.height(); ++y) {
    const int start = y % 37, length = 1 + y % 23;
    for (int x = start; x < start + length; ++x) c.put(x, y, y % 3 == 0 ? 0x0000FF : 0x808080);
    c.put(c.width() - 1 - y % 19, y, 0xFF000000u | 0xFFFFFFu);
    c.put(c.width() - 1 - y % 5, y, 0x00FF00);
  }
  Folder dir;
  const std::string path = dir.path + "/runs.png";
  std::string error;
  ASSERT_TRUE(kit::internal::write_png(c, path.c_str(), error)) << error;
  EXPECT_EQ(TypeAndDepth(path), std::make_pair(3, 2));  // four colours
  ExpectSamePixels(c, path);
}

// Blocks not drawn on since the last clear are taken as the clear colour without being read:
// after clears of a new colour and of the same one, with drawing before and after them.
TEST(Png, ClearedCanvasesDecodeExactly) {
  Canvas c;
  c.resize(97, 61, 0xFFFFFF);
  for (int x = 0; x < c.width(); x += 3) c.put(x, x % 61, 0xFF0000);
  Folder dir;
  int files = 0;
  const auto expect_same = [&] {
    const std::string path = dir.path + "/" + std::to_string(++files) + ".png";
    std::string error;
    ASSERT_TRUE(kit::internal::write_png(c, path.c_str(), error)) << error;
    ExpectSamePixels(c, path);
  };
  expect_same();
  c.fill(0x000080);  // a new colour: every pixel
  expect_same();
  for (int y = 0; y < c.height(); y += 2) c.put(96 - y, y, 0x00FF00);
  c.put(0, 0, 0xFFFF00);
  c.put(96, 60, 0xFFFF00);
  expect_same();
  c.fill(0x000080);  // the same colour: only the blocks drawn on
  c.put(50, 30, 0xFFFFFF);
  expect_same();
}

TEST(Png, NeverReplacesAFile) {
  Folder dir;
  const std::string path = dir.path + "/taken.png";
  { std::ofstream(path) << "earlier"; }
  Canvas c;
  Paint(c, 5);
  std::string error;
  EXPECT_FALSE(kit::internal::write_png(c, path.c_str(), error));
  EXPECT_EQ(errno, EEXIST);
  std::ifstream f(path);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), {}), "earlier");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"taken.png"});
}

TEST(Snapshots, ComeOutInTheOrderTakenWithTheirOwnPixels) {
  Folder dir;
  kit::internal::Snapshots shots;
  shots.configure(dir.path.c_str());
  // More than are queued at once, each different, and some with too many colours to index.
  std::vector<Canvas> canvases(12);
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    Paint(canvases[i], i % 4 == 3 ? 400 : static_cast<int>(i) + 2,
          static_cast<std::uint32_t>(i + 1));
    shots.take(canvases[i]);
  }
  shots.wait();
  ASSERT_EQ(dir.names().size(), canvases.size());
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/%04zu.png", i + 1);
    ExpectSamePixels(canvases[i], dir.path + name);
  }
}

// The snapshots are not flushed to the disk one by one: a batch at a time, with one flush of
// the file system, and each is named only after the flush that holds it, so that a crash
// costs the last ones, never a damaged one under a name.
std::vector<std::string> g_events;
int CountedFsync(int fd) {
  struct stat st {};
  g_events.push_back(::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "folder" : "file");
  return kirveth::SystemFileCalls().fsync(fd);
}
int CountedSyncfs(int fd) {
  g_events.push_back("syncfs");
  return kirveth::SystemFileCalls().syncfs(fd);
}
int CountedLink(const char* from, const char* to) {
  g_events.push_back("link");
  return kirveth::SystemFileCalls().link(from, to);
}

TEST(Snapshots, AreFlushedToTheDiskInBatchesBeforeTheyAreNamed) {
  Folder dir;
  kirveth::FileCalls& calls = kirveth::NewFileCalls();
  calls.fsync = CountedFsync;
  calls.syncfs = CountedSyncfs;
  calls.link = CountedLink;
  g_events.clear();
  {
    kit::internal::Snapshots shots;
    shots.configure(dir.path.c_str());
    Canvas canvas;
    for (int i = 0; i < 20; ++i) {
      Paint(canvas, i + 2, static_cast<std::uint32_t>(i + 1));
      shots.take(canvas);
    }
    shots.wait();
  }
  calls = kirveth::SystemFileCalls();
  EXPECT_EQ(dir.names().size(), 20u);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "link"), 20);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "file"), 0) << "no flush a picture";
  const auto syncs = std::count(g_events.begin(), g_events.end(), "syncfs");
  EXPECT_GE(syncs, 1);
  EXPECT_LE(syncs, 2);
  EXPECT_NE(g_events.front(), "link") << "a name given before its picture is on the disk";
  EXPECT_EQ(g_events.back(), "folder") << "the names flushed after the last is given";
}

TEST(Snapshots, TheMissingFoldersAboveTheirFolderAreMade) {
  Folder dir;
  {
    kit::internal::Snapshots shots;
    shots.configure((dir.path + "/shots/a/b").c_str());
    ASSERT_TRUE(shots.enabled());
    Canvas c;
    Paint(c, 3);
    shots.take(c);
    shots.wait();
    ExpectSamePixels(c, dir.path + "/shots/a/b/0001.png");
  }
  // A file where a folder should be: off, said with the reason.
  { std::ofstream(dir.path + "/file") << "x"; }
  testing::internal::CaptureStderr();
  kit::internal::Snapshots shots;
  shots.configure((dir.path + "/file/a").c_str());
  EXPECT_FALSE(shots.enabled());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kirveth: snapshots are off: cannot create " + dir.path + "/file/a: Not a directory\n");
}

// Where the file system has neither hard links nor an exclusive rename (link and renameat2
// refused, as on some network mounts), snapshots are still written, by an exclusive create
// in place, and still skip a number that is taken.
int NoLink(const char*, const char*) {
  errno = EPERM;
  return -1;
}
int NoRename(const char*, const char*) {
  errno = EINVAL;
  return -1;
}

TEST(Snapshots, AreWrittenWhereTheFileSystemHasNoHardLinks) {
  Folder dir;
  { std::ofstream(dir.path + "/0002.png") << "earlier"; }
  kirveth::NewFileCalls().link = NoLink;
  kirveth::NewFileCalls().rename_noreplace = NoRename;
  testing::internal::CaptureStderr();
  std::vector<Canvas> canvases(2);
  {
    kit::internal::Snapshots shots;
    shots.configure(dir.path.c_str());
    for (std::size_t i = 0; i < canvases.size(); ++i) {
      Paint(canvases[i], static_cast<int>(i) + 3, static_cast<std::uint32_t>(i + 1));
      shots.take(canvases[i]);
    }
    shots.wait();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  kirveth::NewFileCalls() = kirveth::SystemFileCalls();
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"0001.png", "0002.png", "0003.png"})) << err;
  ExpectSamePixels(canvases[0], dir.path + "/0001.png");
  ExpectSamePixels(canvases[1], dir.path + "/0003.png");
  EXPECT_NE(err.find("0002.png exists already"), std::string::npos) << err;
}

TEST(Snapshots, AFailedWriteLeavesNoFileAndTurnsThemOff) {
  Folder dir;
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  small.rlim_cur = 300;  // smaller than any of these PNGs
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  testing::internal::CaptureStderr();
  {
    kit::internal::Snapshots shots;
    shots.configure(dir.path.c_str());
    Canvas c;
    Paint(c, 200);
    shots.take(c);
    shots.wait();
    EXPECT_FALSE(shots.enabled());
    shots.take(c);  // off: nothing more is tried or said
  }
  const std::string err = testing::internal::GetCapturedStderr();
  setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_EQ(err,
            "kirveth: snapshots are off: cannot write " + dir.path + "/0001.png: File too large\n");
  EXPECT_TRUE(dir.names().empty());
}

#ifdef KIRVETH_TEST_SANITIZED
TEST(Snapshots, NoThreadToBeHadTurnsThemOffAndSaysSo) {
  GTEST_SKIP() << "a sanitizer's runtime cannot work under the address-space limit used here";
}
#else
// In a child: its address space limited to what it uses now and a little more, so that no
// thread stack can be mapped, snapshots are configured into a new folder. Exits 0 when they
// are off and the folder stays empty.
[[noreturn]] void ConfigureWithoutRoomForAThread() {
  int status = 0;
  {
    Folder dir;
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t bytes =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    kit::internal::Snapshots shots;
    shots.configure(dir.path.c_str());
    Canvas empty;
    shots.take(empty);  // off: nothing is tried
    shots.wait();
    if (shots.enabled())
      status = 4;
    else if (!dir.names().empty())
      status = 5;
  }
  std::_Exit(status);
}

TEST(Snapshots, NoThreadToBeHadTurnsThemOffAndSaysSo) {
  // A fresh process (the test binary run again for this test alone): one forked from here
  // could reuse the cached stack of a thread of an earlier test without mapping a new one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ConfigureWithoutRoomForAThread(), ::testing::ExitedWithCode(0),
              "^kirveth: snapshots are off: [^\n]+\n$");
}
#endif

}  // namespace
