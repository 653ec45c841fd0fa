#pragma once

// Where later starts on the profile meet the process that holds it.

#include <glib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gobject_handles.h"
#include "profile_lock.h"
#include "profile_meeting.h"
#include "shell.h"

namespace shell::gtk {

// Where later starts on the profile meet the process that holds it: a
// socket in the profile folder (profile_meeting.h).
class SharedProfile {
public:
    enum class Role {
        Alone,  // nothing to meet on (no usable profile folder)
        First,  // this process holds the profile, and opens the windows of later starts
        Later,  // connected to the process that holds it
        Busy,   // the profile is held, but no one listens yet (or any more): join again
        Apart,  // the profile is held by a process this start may not meet
    };
    enum class Outcome {
        Closed,  // the window has closed
        Retry,   // the first process is on its way out: join again
        Apart,   // it shows on another display or session
        Failed,
    };
    struct Forwarded {
        Outcome outcome;
        std::string err;  // with Failed
    };
    // Opens a later start's window for what it handed over; calls `closed`
    // once when the window has closed, and never when it returns an error.
    using OpenWindow = std::function<Error(const std::string& handOver, std::function<void()> closed)>;

    // Where this process shows: the display as the toolkit opened it, and
    // the login session (either may be empty when unknown).
    SharedProfile(std::string display, std::string session);
    SharedProfile(const SharedProfile&) = delete;
    SharedProfile& operator=(const SharedProfile&) = delete;
    ~SharedProfile();

    Role join(const std::filesystem::path& profileDir);
    // First: the profile's lock, for the store.
    ProfileLock takeLock() { return std::move(lock_); }
    // Later: asks the first process for a window and waits until it has closed.
    [[nodiscard]] Forwarded forward(const std::string& handOver);
    // First: later starts' windows open through `open` from now on.
    void serve(OpenWindow open);
    // First: takes the socket away; starts that reached this process and
    // have no answer yet are told it is ending, so they take the profile over.
    void leave();

private:
    struct Peer;
    static gboolean onListenerReady(gint fd, GIOCondition, gpointer self);
    static gboolean onPeerReady(gint fd, GIOCondition, gpointer peer);
    static gboolean onPeerSilent(gpointer peer);
    void acceptWaiting(bool ending);
    void readFrom(Peer& peer);
    void answer(unsigned long serial, MeetingAnswer answer, const std::string& why = {});
    void drop(unsigned long serial);

    std::string display_;
    std::string session_;
    std::filesystem::path dir_;
    ProfileLock lock_;
    FileDescriptor listener_;
    FileDescriptor connection_;  // Later: to the first process
    SourceId listenerWatch_;
    OpenWindow open_;
    std::vector<std::unique_ptr<Peer>> peers_;
    unsigned long nextSerial_ = 0;
};

// The display this process shows on, as the toolkit opened it: the X
// display's name, or the Wayland socket's path.
std::string displayIdentity();

}  // namespace shell::gtk
