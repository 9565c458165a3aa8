/*
 * Records everything the code under test asks of the host as one ordered list of events (message
 * boxes, status texts, beeps, file dialogs) and answers from queues filled beforehand. Message
 * boxes take the next queued answer and file dialogs the next queued name. processEvents only
 * counts calls and runs an optional callback. waitBlocked sleeps on the given clock and notes
 * where in the event list each wait fell. The query methods filter the event list again on every
 * call.
 */
#include "platform/scripted_host.h"

namespace tavrix::platform {

MsgAnswer ScriptedHost::messageBox(const MessageBoxRequest& request)
{
    // Queued answers are used in order; once the queue is empty every box gets the answer
    // defaultAnswerOf gives for its request.
    MsgAnswer answer = defaultAnswerOf(request);
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    events_.push_back(Event{Event::Kind::MessageBox, request, {}, answer});
    return answer;
}

void ScriptedHost::setStatus(const std::string& text)
{
    events_.push_back(Event{Event::Kind::Status, {}, text, MsgAnswer::Ok});
}

void ScriptedHost::beep()
{
    events_.push_back(Event{Event::Kind::Beep, {}, {}, MsgAnswer::Ok});
}

void ScriptedHost::processEvents()
{
    ++processEventsCalls_;
    if (onProcessEvents)
        onProcessEvents();
}

void ScriptedHost::waitBlocked(Clock& clock, Clock::Duration d)
{
    // A long conversation makes thousands of short waits; keep the list bounded.
    constexpr std::size_t kWaitLimit = 100'000;
    // Each wait keeps events_.size() at that moment, so a test can tell which events came before
    // it; past 100,000 recorded waits the clock still sleeps, but the wait is no longer listed.
    if (blockedWaits_.size() < kWaitLimit)
        blockedWaits_.push_back(BlockedWait{d, events_.size()});
    clock.sleep(d);
}

std::optional<std::string> ScriptedHost::askFileName(const FileDialogRequest& request)
{
    // The dialog is recorded, with its title as the event text, even when no file name is queued
    // and nullopt is returned.
    events_.push_back(Event{Event::Kind::FileDialog, {}, request.title, MsgAnswer::Ok});
    if (files_.empty())
        return std::nullopt;
    auto name = files_.front();
    files_.pop_front();
    return name;
}

std::vector<MessageBoxRequest> ScriptedHost::boxes() const
{
    std::vector<MessageBoxRequest> out;
    for (const auto& e : events_)
        if (e.kind == Event::Kind::MessageBox)
            out.push_back(e.box);
    return out;
}

std::vector<std::string> ScriptedHost::captions() const
{
    std::vector<std::string> out;
    for (const auto& e : events_)
        if (e.kind == Event::Kind::MessageBox)
            out.push_back(e.box.caption);
    return out;
}

std::vector<std::string> ScriptedHost::statuses() const
{
    std::vector<std::string> out;
    for (const auto& e : events_)
        if (e.kind == Event::Kind::Status)
            out.push_back(e.text);
    return out;
}

std::string ScriptedHost::lastStatus() const
{
    auto all = statuses();
    return all.empty() ? std::string{} : all.back();
}

int ScriptedHost::beeps() const
{
    int n = 0;
    // The comparison adds 1 for each beep event and 0 for any other.
    for (const auto& e : events_)
        n += e.kind == Event::Kind::Beep;
    return n;
}

} // namespace tavrix::platform
