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
    // The worker judged the detector silent or its port gone (link_watch.h),
    // with its lock held; the next record, accepted or not, brings it back.
    virtual void detectorLost() {}
    // Called after each of the calls above once the service's lock is free:
    // what they changed may now be told (events, the note file).
    virtual void reportChanges() {}
};

} // namespace tavrix::watch
