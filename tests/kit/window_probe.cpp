// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the real window through init and reports what it sees on standard output, for
// window_test.sh: the client size, two replies typed into the window, and the close.
#include <chrono>
#include <cstdio>
#include <thread>

#include "console/console.h"
#include "control/layout.h"
#include "kit/graphics.h"

int main() {
  using namespace kirveth;
  try {
    if (!init()) {
      std::printf("ended with status 1\n");
      return 1;
    }
    kit::settextstyle(11, 0, layout.demotext);
    kit::settextjustify(0, 2);
    kit::setcolor(0);
    std::printf("client %dx%d colours %d demotext %d\n", kit::getmaxx() + 1, kit::getmaxy() + 1,
                static_cast<int>(layout.MaxColors), layout.demotext);
    std::fflush(stdout);
    gpf5(-1, "Number of nesting sites (default: 200) = ");
    std::printf("reply [%s] noinput %d\n", console.bu, console.noinput);
    std::fflush(stdout);
    // Keys typed now, before the next prompt is shown, must not reach its reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    gpf5(-1, "Fitness deviations = ");
    std::printf("reply [%s] noinput %d\n", console.bu, console.noinput);
    kit::rectangle(0, layout.top1, layout.width - 1, layout.top1 + layout.height);
    // A dark block drawn now reaches the window only through the frames that the presenter
    // asks of the yield loop below (drawing is logged until the canvas is seen).
    for (int y = 0; y < 80; ++y) kit::line(100, layout.top1 + 10 + y, 599, layout.top1 + 10 + y);
    kit::bgi_setwinname("waiting for the close");
    std::fflush(stdout);
    // Now as in the generation loop: yield until the window is closed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    long yields = 0;
    while (!kit::bgi_yield()) {
      ++yields;
      if (std::chrono::steady_clock::now() > until) {
        std::printf("no close seen\n");
        kit::closegraph(1);
        return 2;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::printf("closed after %ld yields\n", yields);
    kit::closegraph(1);
    return 0;
  } catch (const EndProgram& e) {
    kit::closegraph(1);
    std::printf("ended with status %d\n", e.status);
    return e.status;
  }
}
