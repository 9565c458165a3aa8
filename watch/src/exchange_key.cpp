/*
 * Keeps a copy of the exchange key's values and moves it to and from the registry key at
 * kExchangeKeyPath. ReadExchangeKey fills the copy, creating the key with empty values when it is
 * absent. WriteExchangeKey and WriteExchangeValue write the copy back; each write of the counter
 * bumps it, and each write passes its success to the optional written callback. The counter lives
 * as text in RES_COUNTER and as a number in counter, joined by loadCounter.
 */
#include "watch/exchange_key.h"

#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tavrix::watch {

namespace {

using platform::Registry;

// The order of ReadExchangeKey.
constexpr std::array<const char*, 10> kReadOrder = {
    "REQ_INTERVALL", "REQ_LOGFILEPATH", "REQ_LOGFILETYPE", "REQ_COMNUM", "REQ_STATUS",
    "RES_TS", "RES_TSOLD", "RES_INTERVALL", "RES_PULSES", "RES_COUNTER",
};
// The order of WriteExchangeKey before the message and the counter; a new
// key gets the empty text in these.
constexpr std::array<const char*, 10> kWriteOrder = {
    "REQ_INTERVALL", "REQ_LOGFILEPATH", "REQ_LOGFILETYPE", "REQ_COMNUM", "REQ_STATUS",
    "RES_TS", "RES_TSOLD", "RES_INTERVALL", "RES_PULSES", "RES_SERVICE_TIMESTAMP",
};

const std::string kMissingKey =
    "Konnte Pfad-Eintrag in Registry HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\TAVRIX\\\\ONLINE nicht finden...";
const std::string kReadFailed = "QUIRN-SERVICE -> Fehler beim Lesen aus der Registry";
const std::string kCreateFailed = "QUIRN-SERVICE -> Fehler beim Anlegen der Registry";

} // namespace

std::string* ExchangeValues::find(std::string_view name)
{
    struct Entry { const char* name; std::string ExchangeValues::*member; };
    static constexpr std::array<Entry, 12> kAll = {{
        {"REQ_INTERVALL", &ExchangeValues::REQ_INTERVALL},
        {"REQ_LOGFILEPATH", &ExchangeValues::REQ_LOGFILEPATH},
        {"REQ_LOGFILETYPE", &ExchangeValues::REQ_LOGFILETYPE},
        {"REQ_COMNUM", &ExchangeValues::REQ_COMNUM},
        {"REQ_STATUS", &ExchangeValues::REQ_STATUS},
        {"RES_TS", &ExchangeValues::RES_TS},
        {"RES_TSOLD", &ExchangeValues::RES_TSOLD},
        {"RES_INTERVALL", &ExchangeValues::RES_INTERVALL},
        {"RES_PULSES", &ExchangeValues::RES_PULSES},
        {"RES_COUNTER", &ExchangeValues::RES_COUNTER},
        {"RES_SERVICE_MESSAGE", &ExchangeValues::RES_SERVICE_MESSAGE},
        {"RES_SERVICE_TIMESTAMP", &ExchangeValues::RES_SERVICE_TIMESTAMP},
    }};
    // Linear search over the twelve names; an unknown name gives null, so callers with a name from
    // the two order tables always get a field.
    for (const auto& e : kAll)
        if (name == e.name)
            return &(this->*e.member);
    return nullptr;
}

void ExchangeKey::loadCounter()
{
    const std::string& t = copy.RES_COUNTER;
    std::uint64_t n = 0;
    for (char c : t) {
        // Any non-digit, or a value above 10^12 before the next digit, resets the counter to 0;
        // the cap keeps n * 10 + 9 far inside 64 bits. "42" gives 42, while "4a" and the empty
        // text give 0.
        if (c < '0' || c > '9' || n > 1'000'000'000'000ull) {
            n = 0;
            break;
        }
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    counter = n;
}

bool ExchangeKey::writeCounter(platform::RegistryKey& key)
{
    const bool ok = key.writeText("RES_COUNTER", std::to_string(counter));
    // Raised whether or not the write took: counter 7 writes "7" and leaves 8.
    ++counter;
    return ok;
}

void ExchangeKey::ReadExchangeKey()
{
    std::unique_ptr<platform::RegistryKey> key;
    if (registry_.keyExists(kExchangeKeyPath))
        key = registry_.openKey(kExchangeKeyPath, Registry::Open::Existing);
    if (key) {
        for (const char* name : kReadOrder) {
            const auto r = key->readText(name);
            // An absent value reads as empty; any other failure marks the message and stops,
            // leaving the later values as they were.
            if (r.status == platform::ReadStatus::Ok || r.status == platform::ReadStatus::Absent) {
                *copy.find(name) = r.ok() ? r.value : std::string();
                continue;
            }
            copy.RES_SERVICE_MESSAGE = kReadFailed;
            return;
        }
        return;
    }
    copy.RES_SERVICE_MESSAGE = kMissingKey;
    key = registry_.openKey(kExchangeKeyPath, Registry::Open::Create);
    bool ok = key != nullptr;
    if (key) {
        for (const char* name : kWriteOrder)
            ok = key->writeText(name, "") && ok;
        ok = key->writeText("RES_SERVICE_MESSAGE", copy.RES_SERVICE_MESSAGE) && ok;
        ok = writeCounter(*key) && ok;
    }
    // On creation the callback learns the result; a failure replaces the missing-key message with
    // the creation one.
    wrote(ok);
    if (!ok)
        copy.RES_SERVICE_MESSAGE = kCreateFailed;
}

bool ExchangeKey::wrote(bool ok)
{
    if (written)
        written(ok);
    return ok;
}

// The ten values, the message and the counter in the order of
// WriteExchangeKey, as one batch; the counter goes up by one either way.
bool ExchangeKey::writeAll(platform::RegistryKey& key, bool emptyRequests)
{
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(kWriteOrder.size() + 2);
    for (const char* name : kWriteOrder)
        values.emplace_back(name, emptyRequests ? std::string() : *copy.find(name));
    values.emplace_back("RES_SERVICE_MESSAGE", copy.RES_SERVICE_MESSAGE);
    values.emplace_back("RES_COUNTER", std::to_string(counter));
    ++counter;
    return key.writeTexts(values);
}

bool ExchangeKey::WriteExchangeKey()
{
    // An existing key gets the copy; a new one gets empty values, with the copy's message and
    // counter.
    if (auto key = registry_.openKey(kExchangeKeyPath, Registry::Open::Existing))
        return wrote(writeAll(*key, false));
    auto key = registry_.openKey(kExchangeKeyPath, Registry::Open::Create);
    if (!key)
        return wrote(false);
    return wrote(writeAll(*key, true));
}

bool ExchangeKey::WriteExchangeValue(std::string_view name)
{
    auto key = registry_.openKey(kExchangeKeyPath, Registry::Open::Existing);
    // A missing key or a name outside the twelve counts as success and is not passed to written.
    if (!key)
        return true;
    if (name == "RES_COUNTER")
        return wrote(writeCounter(*key));
    if (const std::string* value = copy.find(name))
        return wrote(key->writeText(name, *value));
    return true;
}

} // namespace tavrix::watch
