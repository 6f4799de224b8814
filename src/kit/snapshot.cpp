// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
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

// The snapshots of one folder, written in order on threads of their own. take() waits while
// kMostQueued images are queued, which bounds the memory when the disk is slower than the
// program.
//
// Each is encoded into a scratch file and given its name only once it is on the disk, so that
// no name ever holds a damaged picture; but rather than one flush to the disk a picture, the
// pictures are made durable in batches, with one flush of the file system (SyncTogether) for
// at most kBatch of them or those of kMostWait, then named in order, then the folder synced.
// The encoding thread hands each batch to a naming thread and goes on, so that the program
// does not wait on the disk while a batch is flushed. A crash costs the pictures of the last
// batches (their scratch files are removed by the next run), never a damaged one.
struct Snapshots::Writer {
  static constexpr std::size_t kMostQueued = 4;
  static constexpr std::size_t kBatch = 64;
  static constexpr std::size_t kMostBatches = 2;  // handed on and not yet named
  static constexpr std::chrono::milliseconds kMostWait{1000};
  using Clock = std::chrono::steady_clock;
  using Batch = std::vector<std::unique_ptr<kirveth::NewFile>>;

  explicit Writer(std::string folder) : dir(std::move(folder)) {
    namer = std::thread([this] { name_batches(); });
    try {
      encoder = std::thread([this] { encode(); });
    } catch (...) {
      end_naming();
      throw;
    }
  }
  ~Writer() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    work.notify_all();
    encoder.join();
    end_naming();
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
    work.notify_all();
  }

  // Every snapshot taken so far written and named.
  void wait() {
    std::unique_lock lock(mutex);
    flush_asked = true;
    work.notify_all();
    room.wait(lock, [&] {
      return queue.empty() && !encoding && pending.empty() && batches.empty() && !naming;
    });
  }

 private:
  void end_naming() {
    {
      std::lock_guard lock(mutex);
      encoded_all = true;
    }
    work.notify_all();
    namer.join();
  }

  // The encoding thread: images to scratch files, in batches for the naming thread.
  void encode() {
    Scratch scratch;
    std::unique_lock lock(mutex);
    for (;;) {
      const auto ready = [&] { return stop || flush_asked || !queue.empty(); };
      if (pending.empty())
        work.wait(lock, ready);
      else
        work.wait_until(lock, oldest + kMostWait, ready);
      if (!queue.empty()) {
        Image image = std::move(queue.front());
        queue.pop_front();
        encoding = true;
        lock.unlock();
        std::unique_ptr<kirveth::NewFile> file;
        if (!off.load(std::memory_order_relaxed)) file = write(image, scratch);
        lock.lock();
        encoding = false;
        if (file) {
          if (pending.empty()) oldest = Clock::now();
          pending.push_back(std::move(file));
        }
        spare.push_back(std::move(image));
        room.notify_all();
      }
      const bool idle = queue.empty();
      if (!pending.empty() && (pending.size() >= kBatch || Clock::now() >= oldest + kMostWait ||
                               (idle && (stop || flush_asked)))) {
        // At most kMostBatches wait to be named: their files stay open meanwhile.
        room.wait(lock, [&] { return batches.size() < kMostBatches; });
        batches.push_back(std::move(pending));
        pending.clear();
        work.notify_all();
      }
      if (idle && pending.empty()) {
        flush_asked = false;  // all handed on
        room.notify_all();
        if (stop) return;
      }
    }
  }

  // The naming thread: each batch made durable, then named in order.
  void name_batches() {
    std::unique_lock lock(mutex);
    for (;;) {
      work.wait(lock, [&] { return encoded_all || !batches.empty(); });
      if (batches.empty()) return;  // every batch named, and no more to come
      Batch batch = std::move(batches.front());
      batches.pop_front();
      naming = true;
      room.notify_all();
      lock.unlock();
      publish(batch);
      lock.lock();
      naming = false;
      room.notify_all();
    }
  }

  // Encodes the image into a scratch file, complete but not yet on the disk; none when it
  // could not be written (snapshots then off).
  std::unique_ptr<kirveth::NewFile> write(const Image& image, Scratch& scratch) {
    auto file = std::make_unique<kirveth::NewFile>();
    std::string error;
    if (!write_scratch(image, dir, scratch, *file, error)) {
      give_up(dir + name_of(written + 1), error);  // its number, if none is skipped
      return nullptr;
    }
    ++written;
    return file;
  }

  // Makes a batch durable, then names it in order: numbers whose name is taken are skipped.
  void publish(Batch& batch) {
    std::vector<kirveth::NewFile*> files;
    for (const auto& f : batch) files.push_back(f.get());
    const std::vector<int> errors = kirveth::SyncTogether(files);
    bool named = false;
    for (std::size_t i = 0; i < batch.size() && !off.load(std::memory_order_relaxed); ++i) {
      if (errors[i] != 0) {
        give_up(dir + name_of(next), std::strerror(errors[i]));
        break;
      }
      named = name_one(*batch[i]) || named;
    }
    batch.clear();  // what was not named is removed
    if (named) kirveth::SyncFolder(dir);
  }

  static std::string name_of(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "/%04d.png", number);
    return name;
  }

  bool name_one(kirveth::NewFile& file) {
    for (int tries = 0; tries < 100000; ++tries) {
      const std::string path = dir + name_of(next++);
      const int e = file.Publish(path);
      if (e == 0) return true;
      if (e != EEXIST) {
        give_up(path, std::strerror(e));
        return false;
      }
      if (!told_skip)
        std::fprintf(stderr, "kirveth: %s exists already; snapshots go to the next free numbers\n",
                     path.c_str());
      told_skip = true;
    }
    off.store(true, std::memory_order_relaxed);
    return false;
  }

  void give_up(const std::string& path, const std::string& error) {
    std::fprintf(stderr, "kirveth: snapshots are off: cannot write %s: %s\n", path.c_str(),
                 error.c_str());
    off.store(true, std::memory_order_relaxed);
  }

 public:
  const std::string dir;
  Indexer indexer;  // the calling thread's
  std::atomic<bool> off{false};

 private:
  int written = 0;         // the encoding thread's: snapshots encoded
  int next = 1;            // the naming thread's: the next number
  bool told_skip = false;  // the naming thread's

  std::mutex mutex;  // over what follows
  std::condition_variable work, room;
  std::deque<Image> queue;
  std::vector<Image> spare;   // buffers of written images, for the next ones
  Batch pending;              // encoded, not yet handed on
  std::deque<Batch> batches;  // handed on, not yet named
  Clock::time_point oldest;   // when the first pending one was encoded
  bool encoding = false;      // an image in hand
  bool naming = false;        // a batch in hand
  bool flush_asked = false;   // wait() wants every one named
  bool stop = false;          // no more images will come
  bool encoded_all = false;   // the encoding thread has ended
  std::thread namer, encoder;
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
