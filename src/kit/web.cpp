// SPDX-License-Identifier: GPL-3.0-or-later
// The web presenter (see kit/web.h for what it supports). The page's side of each call is
// in web/kirveth.js (Module.page); this file converts the canvas and asks.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/screen_size.h"
#include "kit/web.h"

// The page's side, in JavaScript: kept out of clang-format, which reads it as C++ (it would
// write `!==` as `!= =`).
// clang-format off
EM_JS(int, page_screen_option, (char* buf, int size), {
  const text = Module.page.screenOption();
  if (!text) return 0;
  stringToUTF8(text, buf, size);
  return 1;
});
EM_JS(int, page_width, (), { return Module.page.size()[0]; });
EM_JS(int, page_height, (), { return Module.page.size()[1]; });
EM_JS(void, page_open, (int w, int h, const char* caption),
      { Module.page.open(w, h, UTF8ToString(caption)); });
EM_JS(void, page_close, (), { Module.page.close(); });
EM_JS(void, page_caption, (const char* caption), { Module.page.caption(UTF8ToString(caption)); });
EM_JS(void, page_present, (const void* rgba, int w, int h),
      { Module.page.present(new Uint8ClampedArray(HEAPU8.buffer, rgba, w * h * 4), w, h); });
EM_JS(void, page_caret, (int visible, int x, int y, int w, int h),
      { Module.page.caret(!!visible, x, y, w, h); });
EM_JS(void, page_begin_reply, (int most), { Module.page.beginReply(most); });
EM_JS(void, page_end_reply, (const char* reply, int n), {
  // The reply's bytes as typed (Latin-1, as the keys are).
  Module.page.endReply(String.fromCharCode.apply(null, HEAPU8.subarray(reply, reply + n)));
});
EM_JS(void, page_text, (const char* text, int header),
      { Module.page.text(UTF8ToString(text), !!header); });
EM_JS(void, page_message, (const char* text, const char* caption),
      { Module.page.message(UTF8ToString(text), UTF8ToString(caption)); });
EM_ASYNC_JS(int, page_next_key, (), { return await Module.page.nextKey(); });
EM_ASYNC_JS(void, page_wait, (int ms), { await Module.page.wait(ms); });
EM_ASYNC_JS(void, page_turn, (), { await Module.page.turn(); });
// clang-format on

namespace kit::internal {

namespace {

class Web final : public Backend {
 public:
  // A page is no display: its size is what the browser window leaves, hardly ever one of
  // the resolutions that the window layout knows. The display it stands for is the largest
  // common one that fits in the page, so that the window laid out for it, text and all,
  // fits in the page too; ?screen= names any display exactly.
  bool display(std::int16_t& x, std::int16_t& y, std::int32_t& colors, std::string&) override {
    static constexpr struct {
      int w, h;
    } kDisplays[] = {{1920, 1200}, {1280, 1024}, {1024, 768}, {800, 600}, {640, 480}};
    int w = kScreenDefaultWidth, h = kScreenDefaultHeight;
    for (const auto& d : kDisplays)
      if (d.w <= page_width() && d.h <= page_height()) {
        w = d.w;
        h = d.h;
        break;
      }
    char option[64];
    if (page_screen_option(option, sizeof option) &&
        parse_screen(option, w, h) != ScreenSize::Valid && !told_) {
      std::fprintf(stderr, "kirveth: ?screen=%s %s; using %dx%d\n", option,
                   screen_problem(option).c_str(), w, h);
      told_ = true;
    }
    x = static_cast<std::int16_t>(w < 1 ? 1 : w > kScreenMax ? kScreenMax : w);
    y = static_cast<std::int16_t>(h < 1 ? 1 : h > kScreenMax ? kScreenMax : h);
    colors = 16777216;
    return true;
  }

  bool open(const bgi_initdata& init, Canvas& canvas, DrawingLog&, std::string&) override {
    canvas_ = &canvas;
    rgba_.assign(static_cast<std::size_t>(canvas.width()) * canvas.height(), 0);
    page_open(canvas.width(), canvas.height(), init.winname);
    canvas.dirty().store(true);
    present();
    return true;
  }

  void close() override {
    present();
    page_caret(0, 0, 0, 0, 0);
    page_close();
    canvas_ = nullptr;
  }

  // The runs change the caption with every header, thousands of times a series, and the
  // page's title costs the page tens of microseconds and the browser more to set: the
  // latest caption becomes the title before every wait and, during the runs, at most
  // every kCaptionMs.
  void set_caption(const char* caption) override {
    caption_ = caption;
    caption_pending_ = true;
    header_ = true;
  }

  // Every line of text, for the page's text of the console; the first after a new caption
  // begins a header of the runs, and the lines after it belong to that header until the
  // next one. The page keeps only the latest header, so during the runs, with thousands of
  // headers a second, a header's lines are kept here and handed over only as the page gets
  // a turn, and before every wait.
  void text_drawn(const char* text) override {
    if (header_) {
      header_ = false;
      in_header_ = true;
      header_lines_ = 0;
    }
    if (!in_header_) {
      page_text(text, 0);
      return;
    }
    if (header_lines_ == header_text_.size()) header_text_.emplace_back();
    header_text_[header_lines_++].assign(text);
    header_pending_ = true;
  }

  // The page puts the latest header into its text as a reply begins; the lines after it
  // are the page's at once.
  void begin_reply(int most) override {
    hand_over_header();
    in_header_ = false;
    page_begin_reply(most);
  }

  void caret(bool visible, int x, int y, int w, int h) override {
    page_caret(visible ? 1 : 0, x, y, w, h);
  }

  int next_key() override {
    present();  // the prompt and the echo so far, before the wait
    return page_next_key();
  }

  void end_reply(const char* reply, int n, bool) override {
    present();
    page_end_reply(reply, n);
  }

  void wait(int ms) override {
    present();
    page_wait(ms);
  }

  // The runs' turns come about every 16 ms, for the page's events; the canvas is copied at
  // most every 33 ms of them, the window's rate, which halves what showing the runs costs.
  void give_turn() override {
    const double now = emscripten_get_now();
    if (now - last_caption_ >= kCaptionMs) show_caption();
    if (now - last_present_ >= kFrameMs) copy_canvas();
    hand_over_header();
    page_turn();
  }

  void message_box(const char* text, const char* caption) override {
    hand_over_header();
    page_message(text, caption);
  }

 private:
  void show_caption() {
    if (!caption_pending_) return;
    caption_pending_ = false;
    last_caption_ = emscripten_get_now();
    page_caption(caption_.c_str());
  }

  // The latest header's lines, when they changed since the page last had them.
  void hand_over_header() {
    if (!header_pending_) return;
    header_pending_ = false;
    for (std::size_t i = 0; i < header_lines_; ++i) page_text(header_text_[i].c_str(), i == 0);
  }

  // The caption, the canvas and the text as they are now, before a wait.
  void present() {
    show_caption();
    copy_canvas();
    hand_over_header();
  }

  // Copies the canvas into the page's pixel order (bytes R, G, B, A) when it changed.
  void copy_canvas() {
    if (!canvas_ || !canvas_->dirty().exchange(false)) return;
    last_present_ = emscripten_get_now();
    const int w = canvas_->width(), h = canvas_->height();
    for (int y = 0; y < h; ++y) {
      std::uint32_t* row = rgba_.data() + static_cast<std::size_t>(y) * w;
      canvas_->copy_row(y, row);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t p = row[x];  // 0x00RRGGBB
        row[x] = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
      }
    }
    page_present(rgba_.data(), w, h);
  }

  static constexpr double kFrameMs = 33;
  static constexpr double kCaptionMs = 250;
  Canvas* canvas_ = nullptr;
  std::vector<std::uint32_t> rgba_;
  double last_present_ = 0;
  bool told_ = false;
  std::string caption_;
  bool caption_pending_ = false;
  bool header_ = false;     // a new caption: the next line begins a header
  bool in_header_ = false;  // the lines drawn belong to the latest header
  std::vector<std::string> header_text_;
  std::size_t header_lines_ = 0;
  bool header_pending_ = false;  // the latest header's lines are not yet the page's
  double last_caption_ = 0;
};

}  // namespace

std::unique_ptr<Backend> make_web() { return std::make_unique<Web>(); }

}  // namespace kit::internal

// For the page, which passes ?screen= to the program as it is: the bounds of a display size
// and what the program would say of a text, so that the page need not know them itself.
extern "C" {
EMSCRIPTEN_KEEPALIVE int kirveth_screen_min_width() { return kit::kScreenMinWidth; }
EMSCRIPTEN_KEEPALIVE int kirveth_screen_min_height() { return kit::kScreenMinHeight; }
EMSCRIPTEN_KEEPALIVE int kirveth_screen_max() { return kit::kScreenMax; }
// "" for a display size the program takes, else e.g. "is not WIDTHxHEIGHT"; valid until the
// next call.
EMSCRIPTEN_KEEPALIVE const char* kirveth_screen_problem(const char* text) {
  static std::string problem;
  problem = kit::screen_problem(text);
  return problem.c_str();
}
}  // extern "C"
