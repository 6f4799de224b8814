// SPDX-License-Identifier: GPL-3.0-or-later
// The headless presenter (see kit/headless.h for what it supports).
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kit/headless.h"
#include "kit/screen_size.h"

namespace kit::internal {

namespace {

// Carries a session over two stdio streams: drawn text goes out line by line, and replies are read
// back key by key. A text's line end is held back in line_open_ until the next text, the end of a
// reply or close, so that a reply lands on its prompt's line. The streams are borrowed: close
// flushes the output and closes neither.
class Headless final : public Backend {
 public:
  Headless(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}

  bool display(std::int16_t& x, std::int16_t& y, std::int32_t& colors, std::string&) override {
    int w = kScreenDefaultWidth, h = kScreenDefaultHeight;
    const char* s = std::getenv("KIRVETH_SCREEN");
    // 320x200 is out of range, so w and h keep 640x480; an unset or empty variable does the same
    // without a message.
    if (s && *s && parse_screen(s, w, h) != ScreenSize::Valid && !told_screen_) {
      std::fprintf(stderr, "kirveth: KIRVETH_SCREEN=%s %s; using %s\n", s,
                   screen_problem(s).c_str(), screen_default_text().c_str());
      told_screen_ = true;
    }
    // parse_screen admits at most 32767, the largest std::int16_t, so neither cast loses bits.
    x = static_cast<std::int16_t>(w);
    y = static_cast<std::int16_t>(h);
    colors = 65536;
    return true;
  }

  bool open(const bgi_initdata&, Canvas&, DrawingLog&, std::string&) override { return true; }

  void close() override {
    end_line();
    std::fflush(out_);
  }

  void set_caption(const char*) override {}

  void text_drawn(const char* text) override {
    end_line();
    std::fputs(text, out_);
    line_open_ = true;
  }

  void begin_reply(int) override { std::fflush(out_); }
  void caret(bool, int, int, int, int) override {}

  int next_key() override {
    for (;;) {
      if (closed()) return -1;
      // Cleared so that the EINTR test sees this read's error and not an older one.
      errno = 0;
      const int c = std::getc(in_);
      if (c == EOF) {
        // A signal that is not ours interrupts the read: read on.
        if (std::ferror(in_) && errno == EINTR && !closed()) {
          std::clearerr(in_);
          continue;
        }
        return -1;
      }
      if (c == '\n') return 13;
      if (c == '\r') {
        // CR LF must count as one Enter: any other byte after the CR goes back and is the next
        // key.
        const int d = std::getc(in_);
        if (d != '\n' && d != EOF) std::ungetc(d, in_);
        return 13;
      }
      return c;
    }
  }

  void end_reply(const char* reply, int n, bool) override {
    // A terminal has echoed the typed line already; otherwise the output shows the reply as
    // it would have appeared, so that a transcript reads like the session.
    if (!(isatty(fileno(in_)) && isatty(fileno(out_))))
      for (int i = 0; i < n; ++i)
        if (reply[i] >= 32 && reply[i] <= 126) std::fputc(reply[i], out_);
    std::fputc('\n', out_);
    line_open_ = false;
    std::fflush(out_);
  }

  void wait(int ms) override {
    std::fflush(out_);
    while (ms > 0 && !closed()) {
      // 50 ms sleeps as 20, 20 and 10, so a closed window ends the wait early.
      const int slice = ms < 20 ? ms : 20;
      timespec ts{0, slice * 1000000L};
      nanosleep(&ts, nullptr);
      ms -= slice;
    }
  }

 private:
  void end_line() {
    if (line_open_) std::fputc('\n', out_);
    line_open_ = false;
  }

  std::FILE* in_;
  std::FILE* out_;
  bool line_open_ = false;
  bool told_screen_ = false;
};

}  // namespace

std::unique_ptr<Backend> make_headless(std::FILE* in, std::FILE* out) {
  return std::make_unique<Headless>(in, out);
}

}  // namespace kit::internal
