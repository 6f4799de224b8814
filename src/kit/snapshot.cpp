#include "kit/snapshot.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kit::internal {

namespace {

// A write that runs into the file-size limit must fail as a write (EFBIG) rather than end
// the program with SIGXFSZ, so that the partial file can be removed and the failure said.
void ignore_file_size_signal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// The colours of an image in the order they first appear, with every pixel's index. The
// canvas mostly holds a few colours and the shades of its antialiased text, so the palette
// form is the usual one, and a quarter of the size of the pixels.
class Indexer {
 public:
  void start(std::vector<png_color>& palette) {
    palette.clear();
    std::fill(std::begin(key_), std::end(key_), 0u);
    last_ = ~0u;
    last_index_ = 0;
  }
  // Indexes n pixels into `index`; false once the image has more than 256 colours. Sixteen
  // pixels of the last colour are passed at a compare; other stretches of sixteen go pixel by
  // pixel through the table, with a test that is nearly always passed rather than one per
  // change of colour, since antialiased text changes colour every pixel or two.
  bool add(const std::uint32_t* px, std::size_t n, png_byte* index,
           std::vector<png_color>& palette) {
    std::uint32_t last = last_;
    png_byte last_index = last_index_;
    for (std::size_t i = 0; i < n;) {
#ifdef __SSE2__
      if (i + 16 <= n && same16(last, px + i)) {
        std::memset(index + i, last_index, 16);
        i += 16;
        continue;
      }
#endif
      for (const std::size_t end = std::min(n, i + 16); i < end; ++i) {
        const std::uint32_t c = px[i] & 0xFFFFFFu;
        const std::uint32_t slot = home(c);
        int found = value_[slot];
        if (key_[slot] != c + 1) [[unlikely]] {
          found = lookup(c, palette);
          if (found < 0) return false;
        }
        last = c;
        last_index = static_cast<png_byte>(found);
        index[i] = last_index;
      }
    }
    last_ = last;
    last_index_ = last_index;
    return true;
  }
  // Indexes n pixels of the one colour c.
  bool add_run(std::uint32_t c, std::size_t n, png_byte* index, std::vector<png_color>& palette) {
    c &= 0xFFFFFFu;
    if (c != last_) {
      const int found = lookup(c, palette);
      if (found < 0) return false;
      last_ = c;
      last_index_ = static_cast<png_byte>(found);
    }
    std::memset(index, last_index_, n);
    return true;
  }

 private:
#ifdef __SSE2__
  // Whether the 16 pixels from px all have colour c.
  static bool same16(std::uint32_t c, const std::uint32_t* px) {
    const __m128i colour = _mm_set1_epi32(0xFFFFFF);
    const __m128i last = _mm_set1_epi32(static_cast<int>(c));
    const auto differs = [&](int at) {
      return _mm_and_si128(
          _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + at)), last),
          colour);
    };
    const __m128i d = _mm_or_si128(_mm_or_si128(differs(0), differs(4)),
                                   _mm_or_si128(differs(8), differs(12)));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(d, _mm_setzero_si128())) == 0xFFFF;
  }
#endif

  static std::uint32_t home(std::uint32_t c) { return (c * 0x9E3779B1u) >> (32 - kBits); }

  // The index of colour c, entered in the palette when new; -1 when the palette is full.
  int lookup(std::uint32_t c, std::vector<png_color>& palette) {
    // Open addressing on colour + 1, so that 0 marks a free slot.
    std::uint32_t slot = home(c);
    while (key_[slot] != 0 && key_[slot] != c + 1) slot = (slot + 1) & (kSlots - 1);
    if (key_[slot] == 0) {
      if (palette.size() == 256) return -1;
      key_[slot] = c + 1;
      value_[slot] = static_cast<png_byte>(palette.size());
      palette.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                         static_cast<png_byte>(c)});
    }
    return value_[slot];
  }

  static constexpr int kBits = 10;
  static constexpr std::uint32_t kSlots = 1u << kBits;  // at most a quarter full
  std::uint32_t key_[kSlots];
  png_byte value_[kSlots];
  std::uint32_t last_ = ~0u;
  png_byte last_index_ = 0;
};

// One canvas as the encoder takes it: its palette and an index per pixel, or, with more than
// 256 colours, its pixels.
struct Image {
  int width = 0, height = 0;
  bool indexed = false;
  std::vector<png_color> palette;
  std::vector<png_byte> index;     // row after row, width entries each
  std::vector<std::uint32_t> px;   // the same, when not indexed
};

// Copies the canvas, indexing it row by row straight from its pixels, so that what goes to
// the encoder's thread is the small indexed form. Blocks that nothing has drawn on since the
// canvas was last cleared hold its clean colour and are not read at all: most of a canvas
// is background, and reading it all would cost more than the rest of the indexing.
void grab(const Canvas& canvas, Image& image, Indexer& indexer) {
  image.width = canvas.width();
  image.height = canvas.height();
  const std::size_t w = static_cast<std::size_t>(image.width);
  const std::size_t pixels = w * static_cast<std::size_t>(image.height);
  image.index.resize(pixels);
  image.indexed = true;
  indexer.start(image.palette);
  const std::size_t block = std::size_t{1} << canvas.block_shift();
  canvas.read_rows([&](int y, const std::uint32_t* px, std::uint64_t touched) {
    png_byte* index = image.index.data() + w * y;
    // Runs of blocks drawn on, and runs of clean ones, in turn.
    std::size_t x = 0;
    while (x < w && image.indexed) {
      const int b = static_cast<int>(x / block);
      const std::uint64_t from = b < 64 ? touched >> b : 0;
      const bool drawn = from & 1u;
      const int blocks = drawn ? std::countr_one(from) : std::countr_zero(from);
      const std::size_t n = std::min(static_cast<std::size_t>(blocks) * block, w - x);
      image.indexed = drawn ? indexer.add(px + x, n, index + x, image.palette)
                            : indexer.add_run(canvas.clean(), n, index + x, image.palette);
      x += n;
    }
  });
  if (image.indexed) return;
  image.px.resize(pixels);
  canvas.read_rows([&](int y, const std::uint32_t* px, std::uint64_t) {
    std::memcpy(image.px.data() + w * y, px, w * sizeof *px);
  });
}

struct Output {
  std::FILE* f;
  int error = 0;  // errno of the first failed write
};

void write_data(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Output*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, out->f) != length) {
    out->error = errno ? errno : EIO;
    png_error(png, "write failed");
  }
}

void flush_data(png_structp) {}

// The encoder's scratch, kept from one image to the next.
// The memory that libpng and zlib ask for is kept from one image to the next: every image
// asks for the same few blocks, and given back to the C library the large ones are returned
// to the system and faulted in and cleared again for the next image, thousands of times in a
// series. Each block starts with its size.
class Blocks {
 public:
  Blocks() = default;
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;
  ~Blocks() {
    for (void* b : kept_) std::free(b);
  }

  static png_voidp allocate(png_structp png, png_alloc_size_t size) {
    auto& self = *static_cast<Blocks*>(png_get_mem_ptr(png));
    for (std::size_t i = 0; i < self.kept_.size(); ++i) {
      if (size_of(self.kept_[i]) == size) {
        void* b = self.kept_[i];
        self.kept_[i] = self.kept_.back();
        self.kept_.pop_back();
        return static_cast<char*>(b) + kHeader;
      }
    }
    if (size > SIZE_MAX - kHeader) return nullptr;
    void* b = std::malloc(size + kHeader);
    if (!b) return nullptr;
    std::memcpy(b, &size, sizeof size);
    return static_cast<char*>(b) + kHeader;
  }
  static void release(png_structp png, png_voidp p) {
    if (!p) return;
    auto& self = *static_cast<Blocks*>(png_get_mem_ptr(png));
    void* b = static_cast<char*>(p) - kHeader;
    if (self.kept_.size() < kMostKept) {
      self.kept_.push_back(b);  // reserved, so this does not allocate
    } else {
      std::free(b);
    }
  }

  void reserve() { kept_.reserve(kMostKept); }

 private:
  static constexpr std::size_t kHeader = 16;  // keeps the blocks 16-byte aligned
  static constexpr std::size_t kMostKept = 32;
  static png_alloc_size_t size_of(void* b) {
    png_alloc_size_t size;
    std::memcpy(&size, b, sizeof size);
    return size;
  }
  std::vector<void*> kept_;
};

struct Scratch {
  std::vector<png_byte> row;
  Blocks blocks;
  Scratch() { blocks.reserve(); }
};

int depth_of(const Image& image) {
  if (!image.indexed) return 8;
  const std::size_t n = image.palette.size();
  return n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
}

// Row y in the form the PNG holds it.
const png_byte* row_of(const Image& image, int depth, int y, Scratch& s) {
  const std::size_t w = static_cast<std::size_t>(image.width);
  png_byte* row = s.row.data();
  if (!image.indexed) {
    const std::uint32_t* in = image.px.data() + w * y;
    for (std::size_t x = 0; x < w; ++x) {
      row[3 * x] = static_cast<png_byte>(in[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(in[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(in[x]);
    }
    return row;
  }
  const png_byte* in = image.index.data() + w * y;
  if (depth == 8) return in;
  // Packed from the high bits down, the leftmost pixel first.
  const int per_byte = 8 / depth;
  std::memset(row, 0, (w + per_byte - 1) / per_byte);
  for (std::size_t x = 0; x < w; ++x)
    row[x / per_byte] |=
        static_cast<png_byte>(in[x] << (8 - depth - static_cast<int>(x % per_byte) * depth));
  return row;
}

// Everything that can fail inside libpng, which reports failure by longjmp to `png`'s buffer.
void write_image(png_structp png, png_infop info, const Image& image, Output& out, Scratch& s) {
  const int depth = depth_of(image);
  s.row.resize(static_cast<std::size_t>(image.width) * (image.indexed ? 1 : 3));
  png_set_write_fn(png, &out, write_data, flush_data);
  png_set_compression_level(png, 1);
  // Every index is below the palette's size by construction; libpng's check of each byte
  // would cost as much as the deflate of the rows.
  png_set_check_for_invalid_index(png, 0);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), depth,
               image.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.indexed)
    png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_byte*>(row_of(image, depth, y, s)));
  png_write_end(png, nullptr);
}

// Encodes the image to `out`: an indexed PNG of 1, 2, 4 or 8 bits when it has at most 256
// colours, else 8-bit RGB. Compression favours speed (no filter, the fastest deflate level),
// since a series writes thousands of these.
bool encode(const Image& image, Output& out, Scratch& s) {
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr,
                                              &s.blocks, Blocks::allocate, Blocks::release);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  write_image(png, info, image, out, s);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes the image to a new temporary file in `folder` and returns its name, or an empty
// name with `error` set (errno kept).
std::string write_temporary(const Image& image, const std::string& folder, Scratch& scratch,
                            std::string& error) {
  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 1000; ++tries) {
    char name[64];
    std::snprintf(name, sizeof name, "/.kirveth-%ld-%u.png.part", static_cast<long>(getpid()),
                  serial.fetch_add(1, std::memory_order_relaxed));
    temp = folder + name;
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = std::strerror(errno);
    return {};
  }
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    const int e = errno;
    close(fd);
    unlink(temp.c_str());
    error = std::strerror(e);
    errno = e;
    return {};
  }
  static thread_local char buffer[1 << 16];
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
  Output out{f};
  const bool encoded = encode(image, out, scratch);
  const int write_error = out.error;
  const bool closed = std::fclose(f) == 0;
  const int close_error = errno;
  if (!encoded || !closed) {
    unlink(temp.c_str());
    int e = EIO;
    if (write_error != 0) {
      e = write_error;
      error = std::strerror(e);
    } else if (!closed) {
      e = close_error;
      error = std::strerror(e);
    } else {
      error = "the PNG encoder failed";
    }
    errno = e;
    return {};
  }
  return temp;
}

// Gives the complete file `temp` the name `path` unless that name is taken (errno EEXIST).
bool publish(const std::string& temp, const std::string& path) {
  if (link(temp.c_str(), path.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  // A filesystem without hard links: a rename that refuses to replace does the same.
  const int link_error = errno;
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EEXIST) errno = link_error;
  return false;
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
  Scratch scratch;
  const std::string name = path;
  const std::string temp = write_temporary(image, folder_of(name), scratch, error);
  if (temp.empty()) return false;
  const bool published = publish(temp, name);
  const int e = errno;
  unlink(temp.c_str());
  if (!published) {
    error = std::strerror(e);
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
    const std::string temp = write_temporary(image, dir, scratch, error);
    if (temp.empty()) {
      give_up(dir + name, error);
      return;
    }
    for (int tries = 0; tries < 100000; ++tries) {
      std::snprintf(name, sizeof name, "/%04d.png", next++);
      const std::string path = dir + name;
      if (publish(temp, path)) {
        unlink(temp.c_str());
        return;
      }
      if (errno != EEXIST) {
        give_up(path, std::strerror(errno));
        unlink(temp.c_str());
        return;
      }
      if (!told_skip)
        std::fprintf(stderr, "kirveth: %s exists already; snapshots go to the next free numbers\n",
                     path.c_str());
      told_skip = true;
    }
    unlink(temp.c_str());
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

Snapshots::Snapshots() = default;
Snapshots::~Snapshots() = default;

void Snapshots::configure(const char* dir) {
  writer_.reset();  // every snapshot of the folder before is written
  std::string folder = dir ? dir : "";
  if (folder.empty()) return;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 && mkdir(folder.c_str(), 0777) != 0) {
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

bool Snapshots::enabled() const {
  return writer_ && !writer_->off.load(std::memory_order_relaxed);
}

void Snapshots::take(const Canvas& canvas) {
  if (enabled()) writer_->take(canvas);
}

void Snapshots::wait() {
  if (writer_) writer_->wait();
}

}  // namespace kit::internal
