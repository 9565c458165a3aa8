// The history's switches in the settings store.
#pragma once

#include "platform/registry.h"

namespace tavrix::history {

inline constexpr const char* kHistoryKeyPath = "\\SOFTWARE\\TAVRIX\\HISTORY";

struct HistorySettings {
    bool calculate = true;   // "Calculate" (dword, default 1): Quirndesk adds each Calculate
    bool live = false;       // "Live" (dword, default 0): Quirnwatch adds its live records
};

// The values as stored; a missing key or value, or one of the wrong type,
// keeps its default.
HistorySettings readHistorySettings(platform::Registry& registry);

} // namespace tavrix::history
