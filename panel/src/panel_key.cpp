/*
 * Copies the exchange key's values into PanelKey's copy and writes the request values back; each
 * call opens the existing key anew and never creates it.
 */
#include "panel/panel_key.h"

#include <array>

namespace tavrix::panel {

namespace {

using platform::Registry;
using platform::ReadStatus;

constexpr std::array<const char*, 12> kReadOrder = {
    "REQ_INTERVALL", "REQ_LOGFILEPATH", "REQ_LOGFILETYPE", "REQ_COMNUM",  "REQ_STATUS",          "RES_TS",
    "RES_TSOLD",     "RES_INTERVALL",   "RES_PULSES",      "RES_COUNTER", "RES_SERVICE_MESSAGE", "RES_SERVICE_TIMESTAMP",
};

constexpr std::array<const char*, 5> kRequestOrder = {
    "REQ_INTERVALL", "REQ_LOGFILEPATH", "REQ_LOGFILETYPE", "REQ_COMNUM", "REQ_STATUS",
};

} // namespace

bool PanelKey::read()
{
    // Without a registry or a key, the copy is reset to its defaults and false is returned.
    auto key = registry_ ? registry_->openKey(watch::kExchangeKeyPath, Registry::Open::Existing) : nullptr;
    if (!key) {
        copy = watch::ExchangeValues{};
        return false;
    }
    for (const char* name : kReadOrder) {
        const auto r = key->readText(name);
        // Absent values read as empty; any other failure stops with true, leaving this and the
        // later values unchanged.
        if (r.status != ReadStatus::Ok && r.status != ReadStatus::Absent)
            return true;
        *copy.find(name) = r.ok() ? r.value : std::string();
    }
    return true;
}

StoreResult PanelKey::storeRequests()
{
    auto key = registry_ ? registry_->openKey(watch::kExchangeKeyPath, Registry::Open::Existing) : nullptr;
    if (!key)
        return StoreResult::KeyMissing;
    bool ok = true;
    // The write comes before the &&, so one failed value does not keep the rest from being
    // written.
    for (const char* name : kRequestOrder)
        ok = key->writeText(name, *copy.find(name)) && ok;
    return ok ? StoreResult::Stored : StoreResult::WriteFailed;
}

StoreResult PanelKey::storeRequest(std::string_view name)
{
    const std::string* value = copy.find(name);
    auto key = registry_ ? registry_->openKey(watch::kExchangeKeyPath, Registry::Open::Existing) : nullptr;
    if (!key)
        return StoreResult::KeyMissing;
    // KeyMissing is reported before an unknown name.
    if (!value)
        return StoreResult::WriteFailed;
    return key->writeText(name, *value) ? StoreResult::Stored : StoreResult::WriteFailed;
}

} // namespace tavrix::panel
