// SPDX-License-Identifier: GPL-3.0-or-later
// What a presenter may rely on: whenever the kit hands it control (a reply, a pause, a
// frame it asked for, a message box, the close), the canvas already holds everything drawn,
// so that a presenter never has to settle the drawing log itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "kit/backend.h"
#include "kit/graphics.h"

namespace {

using kit::internal::Backend;
using kit::internal::Canvas;
using kit::internal::DrawingLog;

// The calls that a presenter saw, kept by the test: the kit destroys the presenter at
// closegraph.
struct Calls {
  std::string said;  // each call's name, "(incomplete)" after it when the canvas was not
  // The pixel that the canvas must hold.
  int x = 0, y = 0;
  std::uint32_t rgb = 0;
};

// A presenter that types `keys` and notes, at each call the kit makes, whether the canvas
// held the last pixel drawn and nothing was left in the log.
class Recorder final : public Backend {
 public:
  Recorder(std::string keys, Calls& calls) : keys_(std::move(keys)), calls_(calls) {}

  DrawingLog& log() { return *log_; }

  bool display(std::int16_t& x, std::int16_t& y, std::int32_t& colors, std::string&) override {
    x = 640, y = 480, colors = 65536;
    return true;
  }
  bool open(const kit::bgi_initdata&, Canvas& canvas, DrawingLog& log, std::string&) override {
    canvas_ = &canvas;
    log_ = &log;
    return true;
  }
  void close() override { note("close"); }
  void set_caption(const char*) override {}
  void begin_reply(int) override { note("begin_reply"); }
  void caret(bool, int, int, int, int) override { note("caret"); }
  int next_key() override {
    note("next_key");
    if (at_ == keys_.size()) return -1;
    return keys_[at_++];
  }
  void wait(int) override { note("wait"); }
  void frame_ready() override { note("frame_ready"); }
  void message_box(const char*, const char*) override { note("message_box"); }

 private:
  void note(const char* name) {
    const bool complete =
        canvas_ && !log_->pending() && canvas_->get(calls_.x, calls_.y) == calls_.rgb;
    calls_.said += std::string(name) + (complete ? " " : "(incomplete) ");
  }

  std::string keys_;
  std::size_t at_ = 0;
  Calls& calls_;
  Canvas* canvas_ = nullptr;
  DrawingLog* log_ = nullptr;
};

class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<Recorder>("ab\r", calls_);
    recorder_ = owned.get();
    ASSERT_TRUE(kit::internal::use_backend(std::move(owned)));
    kit::bgi_initdata init;
    init.xsize = 602;
    init.ysize = 400;
    kit::initgraph(init);
    ASSERT_EQ(kit::graphresult(), 0);
  }
  void TearDown() override { kit::closegraph(1); }

  // Draws a pixel of a new colour, which the presenter must find on the canvas next time.
  void Draw() {
    ++step_;
    kit::putpixel(step_, 7, step_ % 16);
    calls_.x = step_, calls_.y = 7, calls_.rgb = kit::internal::palette(step_ % 16);
  }

  // The calls since the last look.
  std::string Said() { return std::exchange(calls_.said, ""); }

  Calls calls_;
  Recorder* recorder_ = nullptr;  // until closegraph
  int step_ = 0;
};

TEST_F(PresenterTest, EveryCallToThePresenterFindsTheCanvasComplete) {
  Draw();
  char buf[40];
  ASSERT_EQ(kit::bgi_getstring(0, buf, sizeof buf), 2);
  EXPECT_EQ(Said(), "begin_reply caret next_key next_key next_key caret ");

  Draw();
  EXPECT_EQ(kit::bgi_pause(1), 0);
  EXPECT_EQ(Said(), "wait ");

  // A presenter on its own thread asks for a frame: the next yield settles and says so, once.
  Draw();
  recorder_->log().ask_for_frame();
  EXPECT_EQ(kit::bgi_yield(), 0);
  EXPECT_EQ(kit::bgi_yield(), 0);
  EXPECT_EQ(Said(), "frame_ready ");

  Draw();
  kit::message_box("text", "caption");
  EXPECT_EQ(Said(), "message_box ");

  // The reply's end of input closes the window; the close still finds the canvas complete.
  Draw();
  EXPECT_EQ(kit::bgi_getstring(0, buf, sizeof buf), -1);
  EXPECT_NE(kit::bgi_yield(), 0);
  Draw();
  kit::closegraph(1);
  EXPECT_EQ(Said(), "begin_reply caret next_key caret close ");
}

}  // namespace
