// SPDX-License-Identifier: GPL-3.0-or-later
// Long pieces of work (reading shards, building and printing a large document) that a stop
// flag, set by a signal handler, ends at once.
#pragma once

#include <atomic>
#include <streambuf>
#include <vector>

namespace kirveth::batch {

// Thrown where a piece of work finds the stop flag set.
struct Interrupted {};

// Throws Interrupted when `stop` is set; a null flag is never set.
inline void CheckStop(const std::atomic<bool>* stop) {
  if (stop && stop->load(std::memory_order_relaxed)) throw Interrupted{};
}

// A stream buffer that hands its text to a file descriptor a piece at a time, each piece
// only once the descriptor can take it, hearing the stop flag between the pieces and while a
// slow reader holds one up. A stop throws Interrupted out of the stream's output (give the
// stream badbit among its exceptions); a write that fails makes the stream bad. Nothing is
// written when the buffer is destroyed: the owner flushes the stream.
class DescriptorOutput : public std::streambuf {
 public:
  DescriptorOutput(int fd, const std::atomic<bool>* stop);

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool Drain();

  int fd_;
  const std::atomic<bool>* stop_;
  std::vector<char> buffer_;
};

// A stream buffer that keeps only the 64-bit FNV-1a hash of the bytes put into it, hearing
// the stop flag every 64 KiB.
class HashOutput : public std::streambuf {
 public:
  explicit HashOutput(const std::atomic<bool>* stop);
  unsigned long long hash();

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  void Take();

  const std::atomic<bool>* stop_;
  unsigned long long hash_ = 0xcbf29ce484222325ull;
  std::vector<char> buffer_;
};

}  // namespace kirveth::batch
