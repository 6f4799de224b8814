// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/drawing_log.h"

#include "kit/font.h"

namespace kit::internal {

// Sizes entries_ to the full capacity up front, so that next() can hand out a slot by index
// without growing it.
void DrawingLog::start(Canvas& canvas, Fonts& fonts) {
  entries_.resize(kCapacity);
  canvas_ = &canvas;
  fonts_ = &fonts;
  drop();
  // drop() leaves this flag alone; a request still set here would make the first settle() report a
  // frame.
  frame_asked_.store(false);
}

void DrawingLog::stop() {
  drop();
  canvas_ = nullptr;
  fonts_ = nullptr;
}

void DrawingLog::text(int x, int y, const char* text, int em, std::uint32_t rgb,
                      std::uint32_t background) {
  // Take the slot before reading texts_.size(): on a full log next() replays, which empties texts_
  // and would leave an earlier offset wrong.
  Entry& e = next();
  e = {Entry::Text, rgb, x, y, static_cast<std::int32_t>(texts_.size()), em, background};
  texts_.append(text);
  texts_.push_back('\0');
}

void DrawingLog::drop() {
  count_ = 0;
  texts_.clear();
  pending_.store(false, std::memory_order_release);
}

void DrawingLog::replay() {
  Canvas& c = *canvas_;
  for (int i = 0; i < count_; ++i) {
    const Entry& e = entries_[static_cast<std::size_t>(i)];
    switch (e.kind) {
      case Entry::Pixel:
        c.put(e.x1, e.y1, e.rgb);
        break;
      case Entry::Line:
        draw_line(c, e.x1, e.y1, e.x2, e.y2, e.rgb);
        break;
      case Entry::Rect:
        draw_rectangle(c, e.x1, e.y1, e.x2, e.y2, e.rgb);
        break;
      case Entry::Text:
        if (Font* f = fonts_->get(e.y2))
          f->draw(c, e.x1, e.y1, texts_.data() + e.x2, e.rgb, e.background);
        break;
    }
  }
  drop();
}

// The replay ends in drop(), which lowers pending_, and next() raises it only when it finds the
// log empty on entry.
void DrawingLog::make_room() {
  replay();
  // The entry about to be logged is pending again.
  pending_.store(true, std::memory_order_relaxed);
}

}  // namespace kit::internal
