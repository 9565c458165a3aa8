// A Host for tests: answers from a script and records everything shown.
#pragma once

#include "platform/host.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tavrix::platform {

class ScriptedHost : public Host {
public:
    struct Event {
        enum class Kind { MessageBox, Status, Beep, FileDialog } kind;
        MessageBoxRequest box;          // for MessageBox
        std::string text;               // the status text, or the dialog title
        MsgAnswer answer = MsgAnswer::Ok;   // what the box was answered with
    };

    // Queues the answer of the next message box; without one, boxes take their default.
    void answerNext(MsgAnswer answer) { answers_.push_back(answer); }
    // Queues the answer of the next file dialog (nullopt: cancelled).
    void fileNext(std::optional<std::string> name) { files_.push_back(std::move(name)); }
    // Called on every processEvents(); lets a test act in the middle of a loop.
    std::function<void()> onProcessEvents;

    MsgAnswer messageBox(const MessageBoxRequest& request) override;
    void setStatus(const std::string& text) override;
    void beep() override;
    void processEvents() override;
    // Sleeps on the clock and notes the wait, after the events shown so far.
    void waitBlocked(Clock& clock, Clock::Duration d) override;
    std::optional<std::string> askFileName(const FileDialogRequest& request) override;

    const std::vector<Event>& events() const { return events_; }
    std::vector<MessageBoxRequest> boxes() const;
    // The boxes' captions, in the order shown.
    std::vector<std::string> captions() const;
    std::vector<std::string> statuses() const;
    std::string lastStatus() const;
    int beeps() const;
    int processEventsCalls() const { return processEventsCalls_; }
    // One blocked wait: how long, and how many events had been shown before it.
    struct BlockedWait {
        Clock::Duration length;
        std::size_t after;
    };
    const std::vector<BlockedWait>& blockedWaits() const { return blockedWaits_; }
    void clear() { events_.clear(); blockedWaits_.clear(); }

private:
    std::deque<MsgAnswer> answers_;
    std::deque<std::optional<std::string>> files_;
    std::vector<Event> events_;
    int processEventsCalls_ = 0;
    std::vector<BlockedWait> blockedWaits_;
};

} // namespace tavrix::platform
