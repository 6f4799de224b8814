// SPDX-License-Identifier: GPL-3.0-or-later
// The window presenter (see kit/window.h for what it supports): a window of the chosen client
// size and position with the caption, not resizable (so without a sizing border and, on most
// window managers, without maximise), repainted from the canvas when uncovered.
//
// All of SDL runs on one thread of the presenter's own, which waits for window events and
// presents the canvas when it changed, at most every 33 ms, plus once more shortly after
// the changes stop. The program's thread only writes the canvas: it pays no event pump and
// no present per generation, and bgi_yield reads one flag.
#include <SDL2/SDL.h>

#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/window.h"
#include "kit/window_identity.h"
#include "kit/x_errors.h"

namespace kit::internal {

namespace {

// SDL's drivers that show nothing: with only these there is no window.
bool invisible_driver(const char* driver) {
  return !driver || !std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy") ||
         !std::strcmp(driver, "evdev");
}

// Without a desktop session (XDG_RUNTIME_DIR unset, WAYLAND_DISPLAY not a full path, no
// WAYLAND_SOCKET) no Wayland display can be reached, and the Wayland library says so on
// standard error when SDL tries it. SDL is then told to try its other drivers only, so that
// the program's own message is the only one. A driver chosen with SDL_VIDEODRIVER is kept.
void skip_unreachable_wayland() {
  if (SDL_GetHint(SDL_HINT_VIDEODRIVER)) return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if ((runtime && runtime[0] == '/') || (display && display[0] == '/') ||
      std::getenv("WAYLAND_SOCKET"))
    return;
  std::string drivers;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* d = SDL_GetVideoDriver(i);
    if (invisible_driver(d) || !std::strcmp(d, "wayland")) continue;
    if (!drivers.empty()) drivers += ',';
    drivers += d;
  }
  if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

constexpr Uint64 kFrameMs = 33;   // about 30 presents a second at most
constexpr Uint64 kSettleMs = 50;  // one more present after the last change
constexpr int kIdleMs = 50;       // how often an idle backend looks at the signal flag

class Window final : public Backend {
 public:
  ~Window() override { stop(); }

  bool display(std::int16_t& x, std::int16_t& y, std::int32_t& colors,
               std::string& error) override {
    if (!start(error)) return false;
    x = disp_w_;
    y = disp_h_;
    colors = disp_colors_;
    return true;
  }

  bool open(const bgi_initdata& init, Canvas& canvas, DrawingLog& log,
            std::string& error) override {
    if (!start(error)) return false;
    log_ = &log;
    bool ok = false;
    call([&] { ok = create(init, canvas, error); });
    return ok;
  }

  void close() override { stop(); }

  void set_caption(const char* caption) override {
    {
      std::lock_guard lk(mu_);
      caption_ = caption;
      caption_pending_ = true;
    }
    wake();
  }

  void begin_reply(int) override {
    std::lock_guard lk(mu_);
    keys_.clear();
  }

  void caret(bool visible, int x, int y, int w, int h) override {
    {
      std::lock_guard lk(mu_);
      caret_ = {visible, x, y, w, h};
      redraw_ = true;
    }
    wake();
  }

  int next_key() override {
    std::unique_lock lk(mu_);
    redraw_ = true;  // show the canvas before the wait
    wake();
    keys_cv_.wait(lk, [&] { return !keys_.empty() || closed(); });
    if (closed()) return -1;
    const int k = keys_.front();
    keys_.pop_front();
    return k;
  }

  void frame_ready() override { wake(); }

  void message_box(const char* text, const char* caption) override {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
  }

  void wait(int ms) override {
    std::unique_lock lk(mu_);
    redraw_ = true;
    wake();
    keys_cv_.wait_for(lk, std::chrono::milliseconds(ms), [] { return closed(); });
  }

 private:
  struct Caret {
    bool visible = false;
    int x = 0, y = 0, w = 0, h = 0;
  };

  // Starts the SDL thread and waits until it has the display (or failed).
  bool start(std::string& error) {
    if (started_) {
      error = start_error_;
      return start_ok_;
    }
    started_ = true;
    set_window_class();
    std::unique_lock lk(mu_);
    thread_ = std::thread([this] { run(); });
    ready_cv_.wait(lk, [&] { return ready_; });
    error = start_error_;
    return start_ok_;
  }

  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lk(mu_);
      running_ = false;
    }
    wake();
    // Called on the SDL thread itself (the program ended from there), the thread cannot be
    // waited for: it ends with the process.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
      return;
    }
    thread_.join();
  }

  // Runs fn on the SDL thread and waits for it.
  void call(const std::function<void()>& fn) {
    std::unique_lock lk(mu_);
    bool done = false;
    commands_.push_back([&] {
      fn();
      std::lock_guard lk2(mu_);
      done = true;
      done_cv_.notify_all();
    });
    lk.unlock();
    wake();
    lk.lock();
    done_cv_.wait(lk, [&] { return done; });
  }

  // Interrupts the SDL thread's wait; repeated calls before it woke cost nothing more.
  void wake() {
    if (!wake_type_ || wake_pending_.exchange(true)) return;
    SDL_Event e{};
    e.type = wake_type_;
    SDL_PushEvent(&e);
  }

  void ready(bool ok, std::string error) {
    std::lock_guard lk(mu_);
    start_ok_ = ok;
    start_error_ = std::move(error);
    ready_ = true;
    ready_cv_.notify_all();
  }

  void run() {
    // Ctrl-C and kill are the kit's to handle, the same as in the headless backend.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's surface in shared memory, without a 3D renderer behind it: a software
    // renderer would run a thread per core on every present, beside the simulation.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    skip_unreachable_wayland();
    handle_x_errors();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      ready(false, std::string("no display (") + SDL_GetError() + ")");
      return;
    }
    // Without a display SDL may settle for a driver that shows nothing; that is no window.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (invisible_driver(driver)) {
      ready(false, std::string("no display (only SDL's invisible '") + (driver ? driver : "?") +
                       "' video driver is available)");
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
      ready(false, std::string("the display cannot be measured (") + SDL_GetError() + ")");
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return;
    }
    disp_w_ = static_cast<std::int16_t>(mode.w > 32767 ? 32767 : mode.w);
    disp_h_ = static_cast<std::int16_t>(mode.h > 32767 ? 32767 : mode.h);
    const int bits = SDL_BITSPERPIXEL(mode.format);
    disp_colors_ = bits >= 31 ? INT32_MAX : std::int32_t{1} << bits;
    wake_type_ = SDL_RegisterEvents(1);
    running_ = true;
    ready(true, "");

    for (;;) {
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, timeout())) {
        handle(e);
        while (SDL_PollEvent(&e)) handle(e);
      }
      std::deque<std::function<void()>> commands;
      std::string caption;
      bool new_caption = false, stop = false;
      {
        std::lock_guard lk(mu_);
        commands.swap(commands_);
        if (caption_pending_) caption = caption_, new_caption = true, caption_pending_ = false;
        stop = !running_;
      }
      for (auto& c : commands) c();
      if (stop) break;
      if (new_caption && window_) SDL_SetWindowTitle(window_, caption.c_str());
      if (closed()) {  // a signal, or the close button: let a waiting reply see it
        std::lock_guard lk(mu_);
        keys_cv_.notify_all();
      }
      maybe_present();
    }
    // Every wake pushed so far arrives before the window goes. SDL wakes a waiting thread by
    // sending an X event to the window over a connection of its own; one that reaches the
    // server after the window was destroyed is a BadWindow error (passed over, see
    // kit/x_errors.h).
    for (int i = 0; i < 100 && wake_pending_.load(); ++i) {
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, 10)) handle(e);
    }
    if (staging_) SDL_FreeSurface(staging_);
    staging_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }

  bool create(const bgi_initdata& init, Canvas& canvas, std::string& error) {
    window_ = SDL_CreateWindow(init.winname, init.xpos, init.ypos, canvas.width(), canvas.height(),
                               SDL_WINDOW_HIDDEN);
    if (!window_) {
      error = std::string("the window cannot be created (") + SDL_GetError() + ")";
      return false;
    }
    staging_ = SDL_CreateRGBSurfaceWithFormat(0, canvas.width(), canvas.height(), 32,
                                              SDL_PIXELFORMAT_RGB888);
    if (!staging_) {
      error = std::string("no memory for the window's image (") + SDL_GetError() + ")";
      SDL_DestroyWindow(window_);
      window_ = nullptr;
      return false;
    }
    canvas_ = &canvas;
    if (SDL_Surface* icon = load_window_icon()) {
      SDL_SetWindowIcon(window_, icon);
      SDL_FreeSurface(icon);
    }
    SDL_ShowWindow(window_);
    SDL_StartTextInput();
    expose_ = true;
    return true;
  }

  void push_key(int code) {
    std::lock_guard lk(mu_);
    keys_.push_back(code);
    keys_cv_.notify_all();
  }

  void handle(const SDL_Event& e) {
    if (e.type == wake_type_) {
      wake_pending_.store(false);
      return;
    }
    switch (e.type) {
      case SDL_QUIT:
        raise_closed();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) raise_closed();
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
            e.window.event == SDL_WINDOWEVENT_RESTORED)
          expose_ = true;
        break;
      case SDL_TEXTINPUT: {
        // UTF-8 to character codes; only those of one byte's range can be stored.
        const auto* p = reinterpret_cast<const unsigned char*>(e.text.text);
        while (*p) {
          unsigned cp = *p++;
          int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
          if (extra) cp &= 0x3F >> extra;
          for (; extra && (*p & 0xC0) == 0x80; --extra) cp = (cp << 6) | (*p++ & 0x3F);
          if (cp >= 32 && cp < 256 && cp != 127) push_key(static_cast<int>(cp));
        }
        break;
      }
      case SDL_KEYDOWN:
        switch (e.key.keysym.sym) {
          case SDLK_RETURN:
          case SDLK_KP_ENTER:
            push_key(13);
            break;
          case SDLK_BACKSPACE:
            push_key(8);
            break;
          case SDLK_TAB:
            push_key(9);
            break;
          case SDLK_ESCAPE:
            push_key(27);
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
  }

  // A frame was asked of the drawing thread, which has neither replayed the log for it nor
  // emptied it otherwise.
  bool awaiting_frame() const { return requested_ && log_->frame_asked() && log_->pending(); }

  bool wants_present() {
    if (!canvas_) return false;
    bool redraw;
    {
      std::lock_guard lk(mu_);
      redraw = redraw_;
    }
    return expose_ || redraw || canvas_->dirty().load(std::memory_order_relaxed) || log_->pending();
  }

  int timeout() {
    if (!canvas_) return kIdleMs;
    // A frame asked of the drawing thread: its frame_ready wakes us.
    if (awaiting_frame()) return kIdleMs;
    const Uint64 now = SDL_GetTicks64();
    const Uint64 next = wants_present() ? last_present_ + kFrameMs : settle_at_;
    if (!next) return kIdleMs;
    if (next <= now) return 1;
    return static_cast<int>(next - now < static_cast<Uint64>(kIdleMs) ? next - now : kIdleMs);
  }

  void maybe_present() {
    if (!canvas_) return;
    const Uint64 now = SDL_GetTicks64();
    const bool settle = settle_at_ && now >= settle_at_;
    if (!(wants_present() || settle) || now < last_present_ + kFrameMs) return;
    // Never a canvas that lacks logged drawing: the drawing thread replays the log at its
    // next bgi_yield (or any other point where the canvas is seen) and wakes us.
    // Once asked, the copy goes ahead when the log was replayed, even if the program has
    // logged more since: that is later drawing, for the next frame.
    if (awaiting_frame()) return;
    if (!requested_ && log_->pending()) {
      requested_ = true;
      log_->ask_for_frame();
      return;
    }
    requested_ = false;
    // Lowered before the copy: a change made during the copy raises it again.
    const bool changed = canvas_->dirty().exchange(false, std::memory_order_acquire);
    Caret caret;
    {
      std::lock_guard lk(mu_);
      caret = caret_;
      redraw_ = false;
    }
    expose_ = false;
    present(caret);
    last_present_ = SDL_GetTicks64();
    // A pixel written just as the flag was lowered may have missed this copy: one more
    // present after the changes stop shows it.
    settle_at_ = changed ? last_present_ + kSettleMs : 0;
  }

  void present(const Caret& caret) {
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (!target) return;
    // Straight into the window's surface when it has the canvas's pixel format, else
    // through the staging surface, which SDL converts.
    const bool direct = target->format->format == staging_->format->format &&
                        target->w >= canvas_->width() && target->h >= canvas_->height();
    SDL_Surface* into = direct ? target : staging_;
    if (SDL_MUSTLOCK(into)) SDL_LockSurface(into);
    auto* base = static_cast<std::uint8_t*>(into->pixels);
    canvas_->copy_rows(base, into->pitch);
    if (caret.visible)  // the caret inverts what it covers, as a text caret does
      for (int y = caret.y; y < caret.y + caret.h; ++y)
        for (int x = caret.x; x < caret.x + caret.w; ++x)
          if (canvas_->inside(x, y))
            reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(y) *
                                                        into->pitch)[x] ^= 0xFFFFFF;
    if (SDL_MUSTLOCK(into)) SDL_UnlockSurface(into);
    if (!direct) SDL_BlitSurface(staging_, nullptr, target, nullptr);
    SDL_UpdateWindowSurface(window_);
  }

  // Set up before the thread reports ready, read-only afterwards.
  bool started_ = false, ready_ = false, start_ok_ = false;
  std::string start_error_;
  std::int16_t disp_w_ = 0, disp_h_ = 0;
  std::int32_t disp_colors_ = 0;
  std::atomic<Uint32> wake_type_{0};
  std::thread thread_;

  // Shared, under mu_.
  std::mutex mu_;
  std::condition_variable ready_cv_, done_cv_, keys_cv_;
  bool running_ = false;
  std::deque<std::function<void()>> commands_;
  std::string caption_;
  bool caption_pending_ = false;
  std::deque<int> keys_;
  Caret caret_;
  bool redraw_ = false;
  std::atomic<bool> wake_pending_{false};

  // The SDL thread's own.
  SDL_Window* window_ = nullptr;
  SDL_Surface* staging_ = nullptr;
  Canvas* canvas_ = nullptr;
  DrawingLog* log_ = nullptr;  // set before the window is created, read-only afterwards
  bool expose_ = false;
  Uint64 last_present_ = 0, settle_at_ = 0;
  bool requested_ = false;  // a frame asked of the drawing thread for the coming present
};

}  // namespace

std::unique_ptr<Backend> make_window() { return std::make_unique<Window>(); }

}  // namespace kit::internal
