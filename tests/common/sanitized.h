// SPDX-License-Identifier: GPL-3.0-or-later
// KIRVETH_TEST_SANITIZED is 1 in a build under ASan or TSan. A sanitizer's runtime reserves
// address space by the terabyte: the tests under an address-space limit cannot run there.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KIRVETH_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KIRVETH_TEST_SANITIZED 1
#endif
#endif
