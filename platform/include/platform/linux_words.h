// Where a text of the original system sends the user to Windows's driver
// tools (the CD's driver installers and FTDIUNIN.EXE, Windows reorganising
// its USB ports), a Linux user reads one more line: what to do here. The
// Windows build keeps those texts exactly as they were.
#pragma once

#ifdef _WIN32
#define TAVRIX_ON_LINUX(text)
#else
#define TAVRIX_ON_LINUX(text) text
#endif

namespace tavrix::platform {

// The line itself, for lists of lines; empty on Windows.
inline constexpr const char* kLinuxDriverLine =
    TAVRIX_ON_LINUX("On Linux: run quirn doctor in a terminal; it tells why the detector is not found.") "";

} // namespace tavrix::platform

// The line below a message box's text, after an empty line; nothing on Windows.
#define TAVRIX_LINUX_DRIVER_HINT                                                                                     \
    TAVRIX_ON_LINUX("\n\nOn Linux: run quirn doctor in a terminal; it tells why the detector is not found.")
