// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/stop.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kirveth::batch {

namespace {
constexpr std::size_t kBuffer = 1 << 16;
// On Linux a pipe that poll reports as writable has room for a write of this size, so even a
// blocking descriptor returns soon to the next stop check.
constexpr std::size_t kPiece = 4096;  // at most this much per write
}  // namespace

DescriptorOutput::DescriptorOutput(int fd, const std::atomic<bool>* stop)
    : fd_(fd), stop_(stop), buffer_(kBuffer) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// Writes out all pending text and then empties the buffer. On a failed write or a stop the put
// pointers stay as they were, so the buffer still counts its whole text as pending, including any
// part already written.
bool DescriptorOutput::Drain() {
  const char* at = pbase();
  const char* const end = pptr();
  while (at < end) {
    CheckStop(stop_);
    struct pollfd out {
      fd_, POLLOUT, 0
    };
    // The 100 ms timeout bounds how long a stalled reader can delay a stop: ready == 0 goes back
    // to CheckStop. Poll errors other than EINTR fall through to the write, whose result decides.
    const int ready = ::poll(&out, 1, 100);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t n = ::write(fd_, at, std::min<std::size_t>(kPiece, end - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take fewer bytes than asked; the next pass resumes after them.
    at += n;
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return true;
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  // With eof there is no character to store and the call is just a flush; not_eof below then turns
  // eof into a value that means success.
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int DescriptorOutput::sync() {
  if (!Drain()) return -1;
  CheckStop(stop_);  // a stop while the last piece was written
  return 0;
}

HashOutput::HashOutput(const std::atomic<bool>* stop) : stop_(stop), buffer_(kBuffer) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

void HashOutput::Take() {
  CheckStop(stop_);
  for (const char* p = pbase(); p < pptr(); ++p) {
    hash_ ^= static_cast<unsigned char>(*p);
    hash_ *= 0x100000001b3ull;
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

HashOutput::int_type HashOutput::overflow(int_type c) {
  Take();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int HashOutput::sync() {
  Take();
  return 0;
}

// Pending bytes are hashed first, so no flush is needed beforehand. Reading the hash does not
// reset it: later output continues from it.
unsigned long long HashOutput::hash() {
  Take();
  return hash_;
}

}  // namespace kirveth::batch
