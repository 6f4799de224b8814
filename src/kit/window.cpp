#include <SDL2/SDL.h>

#include "backend.h"

namespace kit::internal {
void show_message_box(const char* text, const char* caption) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}
std::unique_ptr<Backend> make_window() { return nullptr; }
}  // namespace kit::internal
