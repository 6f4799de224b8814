// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "kit/png_file.h"

namespace kit::internal {

namespace {

// Writes the image as a new file `name`: 0, or the errno of the failure with `error` set.
int publish_png(const Image& image, const std::string& name, std::string& error) {
  Scratch scratch;
  kirveth::NewFile file;
  if (!write_scratch(image, folder_of(name), scratch, file, error)) return errno;
  if (const int e = file.Publish(name)) {
    error = std::strerror(e);
    return e;
  }
  return 0;
}

}  // namespace

bool write_png(const Canvas& canvas, const char* path, std::string& error) {
  if (canvas.width() <= 0 || canvas.height() <= 0) {
    error = "the canvas is empty";
    errno = EINVAL;
    return false;
  }
  ignore_file_size_signal();
  Image image;
  Indexer indexer;
  grab(canvas, image, indexer);
  // errno is set here, after the scratch file is gone: its removal may change errno.
  if (const int e = publish_png(image, path, error)) {
    errno = e;
    return false;
  }
  return true;
}

// The snapshots of one folder, written in order on a thread of their own. take() waits
// while kMostQueued images are queued, which bounds the memory when the disk is slower than
// the program.
struct Snapshots::Writer {
  static constexpr std::size_t kMostQueued = 4;

  explicit Writer(std::string folder) : dir(std::move(folder)) {
    thread = std::thread([this] { run(); });
  }
  ~Writer() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    work.notify_one();
    thread.join();
  }

  void take(const Canvas& canvas) {
    std::unique_lock lock(mutex);
    room.wait(lock, [&] { return queue.size() < kMostQueued; });
    if (off.load(std::memory_order_relaxed)) return;
    Image image;
    if (!spare.empty()) {
      image = std::move(spare.back());
      spare.pop_back();
    }
    lock.unlock();
    grab(canvas, image, indexer);  // on the calling thread, whose canvas it is
    lock.lock();
    queue.push_back(std::move(image));
    lock.unlock();
    work.notify_one();
  }

  void wait() {
    std::unique_lock lock(mutex);
    room.wait(lock, [&] { return queue.empty() && !busy; });
  }

  void run() {
    Scratch scratch;
    std::unique_lock lock(mutex);
    for (;;) {
      work.wait(lock, [&] { return stop || !queue.empty(); });
      if (queue.empty()) return;  // stopping, with everything written
      Image image = std::move(queue.front());
      queue.pop_front();
      busy = true;
      lock.unlock();
      if (!off.load(std::memory_order_relaxed)) write(image, scratch);
      lock.lock();
      busy = false;
      spare.push_back(std::move(image));
      room.notify_all();
    }
  }

  // Numbers whose name is taken are skipped; the image is encoded once whatever the number.
  void write(const Image& image, Scratch& scratch) {
    char name[32];
    std::snprintf(name, sizeof name, "/%04d.png", next);
    std::string error;
    kirveth::NewFile file;
    if (!write_scratch(image, dir, scratch, file, error)) {
      give_up(dir + name, error);
      return;
    }
    for (int tries = 0; tries < 100000; ++tries) {
      std::snprintf(name, sizeof name, "/%04d.png", next++);
      const std::string path = dir + name;
      const int e = file.Publish(path);
      if (e == 0) return;
      if (e != EEXIST) {
        give_up(path, std::strerror(e));
        return;
      }
      if (!told_skip)
        std::fprintf(stderr, "kirveth: %s exists already; snapshots go to the next free numbers\n",
                     path.c_str());
      told_skip = true;
    }
    off.store(true, std::memory_order_relaxed);
  }

  void give_up(const std::string& path, const std::string& error) {
    std::fprintf(stderr, "kirveth: snapshots are off: cannot write %s: %s\n", path.c_str(),
                 error.c_str());
    off.store(true, std::memory_order_relaxed);
  }

  const std::string dir;
  Indexer indexer;         // the calling thread's
  int next = 1;            // the writer thread's
  bool told_skip = false;  // the writer thread's
  std::atomic<bool> off{false};

  std::mutex mutex;
  std::condition_variable work, room;
  std::deque<Image> queue;
  std::vector<Image> spare;  // buffers of written images, for the next ones
  bool busy = false;         // an image is being written
  bool stop = false;
  std::thread thread;
};

namespace {

// Makes `folder` and every missing folder above it, as mkdir -p does; false with errno set
// when one cannot be made. What an existing name is, is found when a snapshot is written.
bool make_folders(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return true;
  for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    if (mkdir(folder.substr(0, at).c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) return true;
  }
}

}  // namespace

Snapshots::Snapshots() = default;
Snapshots::~Snapshots() = default;

void Snapshots::configure(const char* dir) {
  writer_.reset();  // every snapshot of the folder before is written
  std::string folder = dir ? dir : "";
  if (folder.empty()) return;
  if (!make_folders(folder)) {
    std::fprintf(stderr, "kirveth: snapshots are off: cannot create %s: %s\n", folder.c_str(),
                 std::strerror(errno));
    return;
  }
  ignore_file_size_signal();
  try {
    writer_ = std::make_unique<Writer>(folder);
  } catch (const std::system_error& e) {  // no thread to be had
    std::fprintf(stderr, "kirveth: snapshots are off: %s\n", e.what());
  }
}

bool Snapshots::enabled() const { return writer_ && !writer_->off.load(std::memory_order_relaxed); }

void Snapshots::take(const Canvas& canvas) {
  if (enabled()) writer_->take(canvas);
}

void Snapshots::wait() {
  if (writer_) writer_->wait();
}

}  // namespace kit::internal
