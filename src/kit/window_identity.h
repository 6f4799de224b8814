// SPDX-License-Identifier: GPL-3.0-or-later
// What links the window to the program's desktop entry: the window class, which task
// switchers and docks match against the entry's name (org.kirveth.kirveth.desktop) and its
// StartupWMClass, and the window's own icon.
#pragma once

#include <SDL2/SDL.h>

#include <string>
#include <vector>

namespace kit::internal {

// The class of the window (WM_CLASS on X11, the app id on Wayland): the desktop entry's id.
inline constexpr const char* kWindowClass = "org.kirveth.kirveth";

// Tells SDL the window class, through the variables its drivers read when the video
// subsystem starts; a value the user has set already is kept. Called before SDL starts,
// on the program's thread.
void set_window_class();

// Where the icon is looked for, in order: the installed 64x64 icon, then kirveth.png beside
// the running program (where the build tree puts a copy).
std::vector<std::string> window_icon_paths();

// The first of those icons that libpng can read, as a 32-bit RGBA surface that the caller
// frees; nullptr when there is none (a window without an icon is no error).
SDL_Surface* load_window_icon();

}  // namespace kit::internal
