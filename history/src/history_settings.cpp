/*
 * Reads the Calculate and Live switches from the history registry key, keeping each default when
 * the key is missing or its DWORD cannot be read; any non-zero value turns a switch on.
 */
#include "history/history_settings.h"

namespace tavrix::history {

HistorySettings readHistorySettings(platform::Registry& registry)
{
    HistorySettings settings;
    auto key = registry.openKey(kHistoryKeyPath, platform::Registry::Open::Existing);
    if (!key)
        return settings;
    if (const auto calculate = key->readDword("Calculate"); calculate.ok())
        settings.calculate = calculate.value != 0;
    if (const auto live = key->readDword("Live"); live.ok())
        settings.live = live.value != 0;
    return settings;
}

} // namespace tavrix::history
