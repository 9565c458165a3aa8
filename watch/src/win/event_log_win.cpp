/*
 * Writes one event with exactly five strings to the Windows event log, opening and closing the
 * source on each call, and does nothing if registration fails.
 */
#include "watch/event_log.h"

#include <windows.h>

namespace tavrix::watch {

void WindowsEventLog::write(EventType type, const EventStrings& strings)
{
    HANDLE source = ::RegisterEventSourceA(nullptr, "Quirnwatch.exe");
    if (!source)
        return;
    const char* texts[5];
    for (std::size_t i = 0; i < 5; ++i)
        texts[i] = strings[i].c_str();
    ::ReportEventA(source, static_cast<WORD>(type), 0, 0, nullptr, 5, 0, texts, nullptr);
    ::DeregisterEventSource(source);
}

} // namespace tavrix::watch
