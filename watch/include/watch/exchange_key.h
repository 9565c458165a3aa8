// The exchange key: the twelve text values under "\SOFTWARE\TAVRIX\ONLINE"
// through which Quirnwatch and its control panel talk. Quirnwatch keeps a
// memory copy of them and a write counter apart from it; the store holds
// the texts as Windows-1252 bytes, and so does the copy.
#pragma once

#include "platform/registry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavrix::watch {

inline constexpr const char* kExchangeKeyPath = "\\SOFTWARE\\TAVRIX\\ONLINE";

struct ExchangeValues {
    std::string REQ_INTERVALL;
    std::string REQ_LOGFILEPATH;
    std::string REQ_LOGFILETYPE;
    std::string REQ_COMNUM;
    std::string REQ_STATUS;
    std::string RES_TS;
    std::string RES_TSOLD;
    std::string RES_INTERVALL;
    std::string RES_PULSES;
    std::string RES_COUNTER;          // the text last read, not the counter
    std::string RES_SERVICE_MESSAGE;
    std::string RES_SERVICE_TIMESTAMP;

    // The copy's value of that name; nullptr for a name that is none of the twelve.
    std::string* find(std::string_view name);
};

// The service's side of the key: the copy, the counter and the three
// operations. Each operation opens the key for itself.
class ExchangeKey {
public:
    explicit ExchangeKey(platform::Registry& registry) : registry_(registry) {}

    ExchangeValues copy;
    // Stored by every write of RES_COUNTER, then one higher.
    std::uint64_t counter = 0;

    // The counter from the copy's RES_COUNTER: decimal, 0 when empty or no number.
    void loadCounter();

    void ReadExchangeKey();
    // The whole copy and the counter as one write, so that a reader (the
    // panel) sees the record before or after it, never half of it. False
    // when the store took nothing.
    bool WriteExchangeKey();
    // False when the write failed (true when there is no key to write to).
    bool WriteExchangeValue(std::string_view name);

    // Told the outcome of every write to the store, to report failures;
    // may be empty.
    std::function<void(bool ok)> written;

private:
    bool writeCounter(platform::RegistryKey& key);
    bool writeAll(platform::RegistryKey& key, bool emptyRequests);
    bool wrote(bool ok);
    platform::Registry& registry_;
};

} // namespace tavrix::watch
