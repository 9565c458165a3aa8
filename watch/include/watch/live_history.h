// Where Quirnwatch adds its cyclic records to the history, when the store's
// Live value asks for it (quirnwatch makes one over the history store:
// watch/history). Without one the service adds nothing.
#pragma once

#include "device/online_stream.h"

#include <string>

namespace tavrix::watch {

class LiveHistory {
public:
    virtual ~LiveHistory() = default;
    // One cyclic record. Called on the worker with no lock of the service
    // held: it may wait on the history's file, within the history's own
    // bounded busy wait. Empty when the record was added, else the problem
    // in words for the user.
    virtual std::string add(const device::OnlineRecord& record) = 0;
};

} // namespace tavrix::watch
