// SPDX-License-Identifier: GPL-3.0-or-later
// A display size, WIDTHxHEIGHT: the one reading of it for --screen, KIRVETH_SCREEN and the
// web page's ?screen=.
#pragma once

#include <string>

namespace kit {

// The displays that the program lays its window out for: from the smallest it knows, whose
// window it fits, to the largest a size in the kit can be.
inline constexpr int kScreenMinWidth = 640, kScreenMinHeight = 480, kScreenMax = 32767;
// The display when none is named (and where a named one is no size): the smallest.
inline constexpr int kScreenDefaultWidth = kScreenMinWidth;
inline constexpr int kScreenDefaultHeight = kScreenMinHeight;

enum class ScreenSize {
  Valid,       // w and h are set
  NotASize,    // not digits, then 'x' or 'X', then digits, with nothing else
  OutOfRange,  // a size, but outside kScreenMinWidth x kScreenMinHeight to kScreenMax
};

// Reads `text` (null reads as not a size); w and h are set only when Valid.
ScreenSize parse_screen(const char* text, int& w, int& h);

// What is wrong with `text`, to follow it in a message: "is not WIDTHxHEIGHT" or "is outside
// the displays from 640x480 to 32767x32767"; empty when it is a valid size.
std::string screen_problem(const char* text);

// A size as the messages and the help name it: "640x480".
std::string screen_text(int w, int h);
// The range of sizes, "640x480 to 32767x32767", and the default, "640x480".
std::string screen_range_text();
std::string screen_default_text();

}  // namespace kit
