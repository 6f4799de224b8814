// A headless window for tests: 602 x 400, the console font at -20, replies read from a
// string, the output kept in a temporary file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "graphics.h"

class HeadlessKit : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KIRVETH_HEADLESS", "1", 1);
    setenv("KIRVETH_SCREEN", "640x480", 1);
    unsetenv("KIRVETH_SNAPSHOTS");
  }
  void TearDown() override {
    kit::closegraph(1);
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
  }

  // Opens the window with `input` as everything the user will type.
  void Open(const std::string& input = "", int xsize = 602, int ysize = 400) {
    input_ = input;
    in_ = fmemopen(input_.data(), input_.size() ? input_.size() : 1, "r");
    if (input_.empty()) std::fgetc(in_);  // an empty stream: at its end from the start
    out_ = std::tmpfile();
    kit::set_headless_streams(in_, out_);
    kit::bgi_initdata init;
    init.xsize = static_cast<std::int16_t>(xsize);
    init.ysize = static_cast<std::int16_t>(ysize);
    kit::initgraph(init);
    ASSERT_EQ(kit::graphresult(), 0);
    kit::setcolor(0);
    kit::settextstyle(11, 0, -20);
    kit::settextjustify(0, 2);
  }

  // What the headless backend wrote so far.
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

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;
