// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/reserve.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace kirveth::batch {
namespace {

// Any thread may fail an allocation: each block is taken by one of them alone.
std::atomic<void*> g_reserve[2] = {nullptr, nullptr};
std::size_t g_reserve_size = 0;

void HoldBack(std::size_t bytes) {
  for (std::atomic<void*>& block : g_reserve) std::free(block.exchange(nullptr));
  for (std::atomic<void*>& block : g_reserve) block = std::malloc(bytes);
  g_reserve_size = g_reserve[0].load() && g_reserve[1].load() ? bytes : 0;
}

void OnNoMemory() {
  if (void* first = g_reserve[0].exchange(nullptr)) {
    std::free(first);
    return;  // tried again
  }
  std::free(g_reserve[1].exchange(nullptr));
  throw std::bad_alloc();
}

}  // namespace

void HoldMemoryInReserve() {
  HoldBack(std::size_t{1} << 20);
  std::set_new_handler(OnNoMemory);
}

void HoldBackAtLeast(std::size_t bytes) {
  if (bytes > g_reserve_size) HoldBack(bytes);
}

}  // namespace kirveth::batch
