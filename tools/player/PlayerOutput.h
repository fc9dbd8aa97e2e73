// The player's lines on standard output, in UTF-8 whatever the code page:
// the console's own wide output when standard output is a console, the UTF-8
// bytes when it is a file or a pipe (as the command-line tool writes them).
#pragma once

#include <string>

namespace qm::player {

// printf-style; the arguments' text in UTF-8.
void Say(const char* format, ...)
#if defined(__MINGW32__)
    __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// A name or reason as Say prints it: UTF-8, control characters escaped.
std::string Shown(const std::wstring& text);

}  // namespace qm::player
