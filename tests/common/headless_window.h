// SPDX-License-Identifier: GPL-3.0-or-later
// A headless window, by default of the 640x480 display's size (602 x 400), with the console
// font at -20, what the user will type given as a string and what the program writes kept for
// the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/graphics.h"

class HeadlessWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KIRVETH_HEADLESS", "1", 1);
    unsetenv("KIRVETH_SCREEN");
    unsetenv("KIRVETH_SNAPSHOTS");
  }
  void TearDown() override { Close(); }

  void Close() {
    kit::closegraph(1);
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    in_ = out_ = nullptr;
  }

  // Opens the window; `input` is everything the user types, its end closes the window.
  // Without `by_name` the headless presenter is not chosen by name: initgraph chooses it
  // from KIRVETH_HEADLESS.
  void Open(const std::string& input = "", int xsize = 602, int ysize = 400, bool by_name = true) {
    Close();
    input_ = input + '\0';
    in_ = fmemopen(input_.data(), input_.size() - 1 ? input_.size() - 1 : 1, "r");
    if (input.empty()) std::fgetc(in_);  // at its end from the start
    out_ = std::tmpfile();
    kit::set_headless_streams(in_, out_);
    if (by_name) kit::choose_presenter(kit::Presenter::Headless);
    kit::bgi_initdata init;
    init.xsize = static_cast<std::int16_t>(xsize);
    init.ysize = static_cast<std::int16_t>(ysize);
    kit::initgraph(init);
    ASSERT_EQ(kit::graphresult(), 0);
    kit::setcolor(0);
    kit::settextstyle(11, 0, -20);
    kit::settextjustify(0, 2);
  }

  // Everything written to the headless output so far.
  std::string Output() {
    std::fflush(out_);
    std::string s;
    std::rewind(out_);
    for (int c; (c = std::fgetc(out_)) != EOF;) s += static_cast<char>(c);
    return s;
  }

  std::string input_;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
};

// Colour indices of the standard palette, and two of its colours as the canvas holds them.
constexpr int kBlackIndex = 0, kBlueIndex = 1, kWhiteIndex = 15;
constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;
