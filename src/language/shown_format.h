// SPDX-License-Identifier: GPL-3.0-or-later
// printf-style formatting of the lines that the program shows, with the numbers in the user's
// convention: the decimal point of every floating-point conversion (%f, %e, %g, %a in any of
// their forms, positional ones too) is the language's decimal mark. A line too long for its
// buffer is cut where a UTF-8 character begins. With the mark "." and a line that fits, the
// result is vsnprintf's, byte for byte.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace kirveth::language {

// As vsnprintf: at most size - 1 bytes and a terminator into `out` (size > 0); returns the
// length of the whole line, or a negative value (with `out` empty) for a bad format.
int FormatShownV(char* out, std::size_t size, const char* fmt, std::va_list args);
int FormatShown(char* out, std::size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace kirveth::language
