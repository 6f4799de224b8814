// SPDX-License-Identifier: GPL-3.0-or-later
// The console: lines move yp by whole line heights, prompts read replies into bu.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "common/headless_window.h"
#include "console/console.h"

namespace {

using kirveth::console;
using kirveth::EndProgram;
using kirveth::gpf4;
using kirveth::gpf5;

// Drives gpf4 and gpf5 through a headless window and checks how far console.yp moves, what lands
// in console.bu, and what reaches the screen or the output stream. The typed keys are handed to
// OpenConsole in advance and the prompts consume them in order. console is a global, so
// OpenConsole resets it and puts the position at (10, 4), on which the pixel checks rely. The end
// of the program shows as an EndProgram exception that carries the exit status.
class ConsoleTest : public HeadlessWindow {
 protected:
  void OpenConsole(const std::string& input) {
    Open(input);
    console = {};
    console.xp = 10;
    console.yp = 4;
  }
};

TEST_F(ConsoleTest, LinesMoveDownByTheirCount) {
  OpenConsole("");
  struct Case {
    int nlines, dy;
  };
  // yp adds up over the cases (4, 4, 27, 73, 142), so the step is measured from a fresh y. The 21
  // is the length of "Population size = 400", whatever the line count.
  for (Case c : {Case{0, 0}, Case{1, 23}, Case{2, 46}, Case{3, 69}}) {
    const int y = console.yp;
    EXPECT_EQ(gpf4(c.nlines, "Population size = %d", 400), 21);
    EXPECT_EQ(console.yp - y, c.dy) << c.nlines;
  }
  EXPECT_EQ(console.xp, 10);
}

TEST_F(ConsoleTest, RepliesFillBuAndNoinput) {
  // Six replies: the backspace turns 12 into 1 before the 3 comes, a backspace on an empty reply
  // removes nothing, and \r\n is one line end, or the last prompt would not get the 5.
  OpenConsole("300\n\n12\b3\n\b\n  2.5 \r\n5\n");
  struct Case {
    const char* bu;
    int noinput;
  };
  const Case cases[] = {{"300", 0}, {"", 1}, {"13", 0}, {"", 1}, {"  2.5 ", 0}};
  for (const Case& c : cases) {
    const int y = console.yp;
    gpf5(-1, "Number of nesting sites (default: %d) = ", 200);
    EXPECT_STREQ(console.bu, c.bu);
    EXPECT_EQ(console.noinput, c.noinput) << c.bu;
    EXPECT_EQ(console.yp - y, 23);
  }
  const int y = console.yp;
  gpf5(-2, "Delay = ");
  EXPECT_STREQ(console.bu, "5");
  EXPECT_EQ(console.yp - y, 46);
}

TEST_F(ConsoleTest, TranscriptShowsLinesPromptsAndReplies) {
  OpenConsole("300\n\n");
  gpf4(1, "Evolution in a Finite Population");
  gpf5(-1, "Sites = ");
  gpf5(-2, "Delay = ");
  gpf4(0, "done");
  kit::closegraph(1);
  // The newlines do not follow the line counts: the -2 prompt and the line of count 0 both end
  // with a single one.
  EXPECT_EQ(Output(), "Evolution in a Finite Population\nSites = 300\nDelay = \ndone\n");
}

TEST_F(ConsoleTest, PromptWaitsAfterTheDrawnLine) {
  OpenConsole("7\n");
  gpf5(-1, "Sites = ");
  const int x = 10 + kit::textwidth("Sites = ");
  // The reply's echo starts right after the prompt: nothing inked before it beyond the
  // prompt's own cell, and the 7 is there.
  int inked_after = 0;
  // Rows 4 to 26 are the first line: 23 pixels down from yp = 4.
  for (int y = 4; y < 27; ++y)
    for (int px = x; px < x + kit::textwidth("7"); ++px)
      inked_after += kit::getpixel_rgb(px, y) != kWhite;
  EXPECT_GT(inked_after, 5);
}

TEST_F(ConsoleTest, ReplyKeepsAtMost39CharactersAndDrawsNoMore) {
  const std::string typed(45, '8');
  OpenConsole(typed + "\b\b9\n");
  gpf5(-1, "Sites = ");
  // Of the 45 keys 39 are kept, the two backspaces leave 37, and the 9 makes 38.
  EXPECT_EQ(std::string(console.bu), std::string(37, '8') + "9");
  // The ignored keys were not drawn: the echo ends after 38 characters.
  const int end = 10 + kit::textwidth("Sites = ") + 38 * kit::textwidth("8");
  for (int y = 4; y < 27; ++y)
    for (int px = end + 2; px < 601; ++px)
      ASSERT_EQ(kit::getpixel_rgb(px, y), kWhite) << px << "," << y;
}

TEST_F(ConsoleTest, OtherCodesAreStoredButNotDrawn) {
  // The literal is split because a hex escape takes in all hex digits that follow: "\x1ba" would
  // be one character.
  OpenConsole(
      "\t\x1b"
      "a\n");
  gpf5(-1, "> ");
  EXPECT_STREQ(console.bu,
               "\t\x1b"
               "a");
  const int x = 10 + kit::textwidth("> ");
  int inked = 0;
  for (int y = 4; y < 27; ++y)
    for (int px = x; px < x + kit::textwidth("a"); ++px)
      inked += kit::getpixel_rgb(px, y) != kWhite;
  EXPECT_GT(inked, 5);  // the a is drawn where the reply began
}

TEST_F(ConsoleTest, Gpf4EndsTheProgramOnAnEmptyReply) {
  OpenConsole("\n");
  try {
    // A negative count makes gpf4 read a reply as well, and an empty one throws instead of
    // returning.
    gpf4(-1, "      Type return to quit.  ");
    FAIL() << "gpf4 returned";
  } catch (const EndProgram& e) {
    EXPECT_EQ(e.status, 0);
  }
}

TEST_F(ConsoleTest, Gpf4GoesOnAfterAReply) {
  OpenConsole("x\n");
  const int y = console.yp;
  gpf4(-1, "      Type return to quit.  ");
  EXPECT_STREQ(console.bu, "x");
  EXPECT_EQ(console.yp - y, 23);
}

TEST_F(ConsoleTest, EndOfInputEndsTheProgramWithStatus0) {
  for (const char* input : {"", "12"}) {  // nothing typed; a reply cut off by the end
    OpenConsole(input);
    try {
      gpf5(-1, "Sites = ");
      FAIL() << "gpf5 returned";
    } catch (const EndProgram& e) {
      EXPECT_EQ(e.status, 0);
    }
    EXPECT_EQ(std::string(console.bu), input);  // terminated, whatever was typed
    EXPECT_NE(kit::bgi_yield(), 0);
    TearDown();
    in_ = out_ = nullptr;
  }
}

TEST_F(ConsoleTest, SigtermWhileAReplyIsReadEndsTheProgram) {
  OpenConsole("");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // input that never comes: the read blocks
  std::FILE* in = fdopen(fds[0], "r");
  // The window is closed and opened again so that it reads from the pipe and not from the string
  // given to OpenConsole.
  kit::closegraph(1);
  kit::set_headless_streams(in, out_);
  kit::bgi_initdata init;
  init.xsize = 602;
  init.ysize = 400;
  kit::initgraph(init);
  const pthread_t reader = pthread_self();
  std::atomic<bool> returned{false};
  const int feed = fds[1];
  std::thread killer([&returned, reader, feed] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Aimed at the reading thread, because it is that thread's blocked read which has to be
    // interrupted.
    pthread_kill(reader, SIGTERM);
    // If the read went on regardless, end it with a reply, so that the test fails, not hangs.
    for (int i = 0; i < 200 && !returned; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!returned) (void)!write(feed, "7\n", 2);
  });
  // Stays -1 if gpf5 returns normally, as it would after the fallback reply.
  int status = -1;
  try {
    gpf5(-1, "Sites = ");
  } catch (const EndProgram& e) {
    status = e.status;
  }
  // Set before the join; otherwise the killer waits out its 200 * 10 ms and writes the reply.
  returned = true;
  killer.join();
  EXPECT_EQ(status, 0);
  kit::closegraph(1);
  std::fclose(in);
  close(fds[1]);
}

TEST_F(ConsoleTest, LongLinesAreCutAt139Characters) {
  OpenConsole("");
  const std::string wide(300, 'w');
  // The full text would be 300 + 602 characters: 1e300 has 301 digits before the point and 300
  // after it.
  EXPECT_EQ(gpf4(1, "%s%.300f", wide.c_str(), 1e300), 139);
  EXPECT_EQ(console.yp, 4 + 23);
}

}  // namespace
