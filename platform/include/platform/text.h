// Windows-1252 and line endings for the files Windows users exchange.
#pragma once

#include <string>
#include <string_view>

namespace tavrix::platform {

// UTF-8 to Windows-1252; characters outside the code page become '?'.
std::string utf8ToCp1252(std::string_view utf8);
// Windows-1252 to UTF-8; the five bytes undefined in the code page map to U+FFFD.
std::string cp1252ToUtf8(std::string_view cp1252);
// Turns every lone "\n" into "\r\n" (a "\r\n" already there stays as it is).
std::string toCrLf(std::string_view text);

} // namespace tavrix::platform
