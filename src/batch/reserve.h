// SPDX-License-Identifier: GPL-3.0-or-later
// Memory held back from the start in two blocks, given up one at a time when an allocation
// fails: the first lets the allocation be tried again (the JSON library's destructors
// allocate as they take a wide tree apart, and a destructor cannot fail), the second is
// given up with the failure, so that what the stack's unwinding runs still finds some.
// Without them a failure inside a parse or a tree's destruction ended the program in
// std::terminate. Their pages are never touched.
#pragma once

#include <cstddef>

namespace kirveth::batch {

// Holds back a first reserve and makes a failed allocation give it up (std::set_new_handler).
void HoldMemoryInReserve();

// Makes each block of the reserve `bytes` at least. Called while no other thread runs.
void HoldBackAtLeast(std::size_t bytes);

}  // namespace kirveth::batch
