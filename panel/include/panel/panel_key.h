// Quirnpanel's side of the exchange key: its own copy of the twelve values,
// read and stored in the panel's orders. The panel never creates the key:
// when it is missing the copy reads as empty and storing writes nothing.
// The copy holds the store's Windows-1252 bytes, as the service's does.
#pragma once

#include "platform/registry.h"
#include "watch/exchange_key.h"

#include <string_view>

namespace tavrix::panel {

enum class StoreResult {
    Stored,
    KeyMissing,    // the key could not be opened: nothing was written
    WriteFailed,   // the key was opened but a write did not land
};

class PanelKey {
public:
    // `registry` may be null (no store): the key then counts as missing.
    explicit PanelKey(platform::Registry* registry) : registry_(registry) {}

    watch::ExchangeValues copy;

    // Reads all twelve values in the panel's order. A missing key empties
    // the whole copy; a value that cannot be read ends the read there, the
    // values read so far keeping their new text and the rest their old.
    // Whether the key was there.
    bool read();
    // Writes REQ_INTERVALL, REQ_LOGFILEPATH, REQ_LOGFILETYPE, REQ_COMNUM
    // and REQ_STATUS from the copy, in that order.
    StoreResult storeRequests();
    // Writes the copy's value `name` alone.
    StoreResult storeRequest(std::string_view name);

private:
    platform::Registry* registry_;
};

} // namespace tavrix::panel
