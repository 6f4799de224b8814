// SPDX-License-Identifier: GPL-3.0-or-later
// The memory that libpng and zlib ask for, kept from one image to the next.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kit::internal {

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

}  // namespace kit::internal
