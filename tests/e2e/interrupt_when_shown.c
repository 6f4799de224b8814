// SPDX-License-Identifier: GPL-3.0-or-later
/* Loaded into the program under test: interrupts it (SIGINT to the whole process) the moment
   its window has been shown, before the program has drawn or asked anything. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef struct SDL_Window SDL_Window;

/* Loaded, it leaves the program's children alone: a sanitizer's symbolizer, started by the
   program, is not built with the sanitizer's runtime that this library needs. */
__attribute__((constructor)) static void ForgetThePreload(void) { unsetenv("LD_PRELOAD"); }

void SDL_ShowWindow(SDL_Window* window) {
  void (*show)(SDL_Window*) = 0;
  void* symbol = dlsym(RTLD_NEXT, "SDL_ShowWindow");
  memcpy(&show, &symbol, sizeof show); /* a function's address, as dlsym gives it */
  if (show) show(window);
  kill(getpid(), SIGINT);
}
