// SPDX-License-Identifier: GPL-3.0-or-later
// The reply editor: keys from the presenter into the caller's buffer, echoed onto the canvas
// with a caret, Backspace taking back the last character.
#include "kit/graphics_state.h"

namespace kit {

using namespace internal;

int bgi_getstring(int echo, char* buf, int size) {
  if (!buf || size <= 0) return 0;
  buf[0] = '\0';
  if (!drawing()) return 0;
  if (closed()) return -1;
  // The reply's echo draws straight onto the canvas, after what came before.
  Canvas& canvas = seen_canvas();
  Font* f = font();
  Backend& b = *g.backend;
  b.begin_reply(size - 1);
  const int h = f ? f->height() : 0;
  const int caret_w = h >= 32 ? 2 : 1;
  auto show_caret = [&] { b.caret(true, g.cpx, g.cpy + h / 4, caret_w, h / 2); };
  const std::uint32_t fg = palette(g.colour), bg = palette(g.back);
  show_caret();
  const int start_x = g.cpx;
  int n = 0;
  for (;;) {
    const int key = b.next_key();
    if (key < 0) {
      buf[n] = '\0';
      b.caret(false, 0, 0, 0, 0);
      b.end_reply(buf, n, true);
      raise_closed();
      return -1;
    }
    if (key == 13) {
      buf[n] = '\0';
      if (g.text_observer && f) {
        // The echo drew the printable characters alone, one after another.
        std::string drawn;
        for (int i = 0; i < n; ++i)
          if (buf[i] >= 32 && buf[i] <= 126) drawn += buf[i];
        TextBox box{start_x, g.cpy, g.cpx - start_x, h};
        f->ink(drawn.c_str(), box.ink_x, box.ink_y, box.ink_width, box.ink_height);
        box.ink_x += start_x;
        box.ink_y += g.cpy;
        g.text_observer(buf, box, g.text_observer_context);
      }
      b.caret(false, 0, 0, 0, 0);
      b.end_reply(buf, n, false);
      return n;
    }
    if (key == 8) {
      if (n == 0) continue;
      const unsigned char c = static_cast<unsigned char>(buf[--n]);
      if (echo && f && c >= 32 && c <= 126) {
        const char s[2] = {static_cast<char>(c), '\0'};
        g.cpx -= f->glyph(c).advance;
        f->draw(canvas, g.cpx, g.cpy, s, bg, bg);
      }
      show_caret();
      continue;
    }
    if (n >= size - 1) continue;  // the buffer is full: further keys are ignored
    buf[n++] = static_cast<char>(key);
    if (echo && f && key >= 32 && key <= 126) {
      const char s[2] = {static_cast<char>(key), '\0'};
      f->draw(canvas, g.cpx, g.cpy, s, fg, bg);
      g.cpx += f->glyph(static_cast<unsigned char>(key)).advance;
      show_caret();
    }
  }
}

}  // namespace kit
