// Where the service hands its results on besides the exchange key and the
// log: every accepted record, every rejected one, and its state with its
// latest message. The MQTT and metrics publisher (watch/publish) is one;
// without one the service publishes nothing more.
#pragma once

#include "platform/service_manager.h"
#include "device/online_stream.h"

#include <string>

namespace tavrix::watch {

class PublishSink {
public:
    virtual ~PublishSink() = default;
    // Called on the service's threads with its lock held: an implementation
    // takes what it needs and returns, it never waits for a network.
    virtual void recordAccepted(const device::OnlineRecord& record) = 0;
    virtual void recordRejected() = 0;
    // The message is the exchange key's RES_SERVICE_MESSAGE (Windows-1252).
    virtual void serviceChanged(platform::ServiceState state, const std::string& messageCp1252) = 0;
};

} // namespace tavrix::watch
