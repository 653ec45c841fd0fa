// Where starts on one profile meet: the socket in the profile folder
// (profile_meeting.h), listened on by the process that holds the profile. A
// later start asks that process to open its window and waits for the answer,
// which comes when the window has closed. Nothing of this is on the session
// bus, which every program of the user (a sandboxed one too) may talk on.

#include "gtk_shared_profile.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "private_directory.h"

namespace shell::gtk {

// A start that says nothing is let go; one that spoke is kept until its window closes.
constexpr guint silentPeerSeconds = 5;

struct SharedProfile::Peer {
    SharedProfile* owner;
    unsigned long serial;
    FileDescriptor fd;
    std::string received;
    SourceId watch;
    SourceId timer;
};

std::string displayIdentity() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    const std::string name = gdk_display_get_name(display);
    if (g_str_has_prefix(G_OBJECT_TYPE_NAME(display), "GdkWayland")) {
        // A name alone is relative to the runtime folder, as the client library reads it.
        const std::string path = name.starts_with('/') ? name : std::string(g_get_user_runtime_dir()) + "/" + name;
        return "wayland:" + path;
    }
    return "x11:" + name;
}

SharedProfile::SharedProfile(std::string display, std::string session)
    : display_(std::move(display)), session_(std::move(session)) {}

SharedProfile::~SharedProfile() { leave(); }

SharedProfile::Role SharedProfile::join(const std::filesystem::path& profileDir) {
    dir_ = profileDir;
    if (const std::string err = ensurePrivateDirectory(dir_); !err.empty()) return Role::Alone;
    ProfileLock lock = ProfileLock::take(dir_, std::chrono::milliseconds(0));
    if (lock.state() == ProfileLock::State::Unavailable) return Role::Alone;
    if (lock.state() == ProfileLock::State::Held) {
        lock_ = std::move(lock);
        Listening listening = listenIn(dir_);
        // Without a socket this process still works on the profile; later starts run alone.
        if (!listening.err.empty()) g_debug("later starts cannot meet this one: %s", listening.err.c_str());
        listener_ = std::move(listening.fd);
        return Role::First;
    }
    Connection connection = connectIn(dir_);
    switch (connection.reach) {
        case Reach::Connected: connection_ = std::move(connection.fd); return Role::Later;
        case Reach::Absent: return Role::Busy;
        case Reach::Untrusted: g_debug("not meeting the profile's holder: %s", connection.why.c_str()); break;
    }
    return Role::Apart;
}

SharedProfile::Forwarded SharedProfile::forward(const std::string& handOver) {
    const FileDescriptor connection = std::move(connection_);
    const EncodedRequest request = encodeRequest({display_, session_, handOver});
    if (!request.err.empty()) return {Outcome::Failed, request.err};
    for (std::size_t sent = 0; sent < request.text.size();) {
        const ssize_t n =
            ::send(connection.get(), request.text.data() + sent, request.text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // Gone before it read us: take its place.
        if (n <= 0) return {Outcome::Retry, {}};
        sent += static_cast<std::size_t>(n);
    }
    // No time limit: the answer comes when the user closes the window.
    std::string received;
    for (;;) {
        char buffer[maxAnswer];
        const ssize_t n = ::read(connection.get(), buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        // The first process went away without a word: take its place.
        if (n <= 0) return {Outcome::Retry, {}};
        received.append(buffer, static_cast<std::size_t>(n));
        const ParsedAnswer answer = parseAnswer(received);
        if (answer.invalid) return {Outcome::Failed, "unexpected answer"};
        if (!answer.answer) continue;
        switch (*answer.answer) {
            case MeetingAnswer::Closed: return {Outcome::Closed, {}};
            case MeetingAnswer::Ending: return {Outcome::Retry, {}};
            case MeetingAnswer::Elsewhere: return {Outcome::Apart, {}};
            case MeetingAnswer::Failed: break;
        }
        return {Outcome::Failed, answer.why};
    }
}

void SharedProfile::serve(OpenWindow open) {
    open_ = std::move(open);
    // Starts that connected before now waited in the socket's queue.
    if (listener_) listenerWatch_ = SourceId(g_unix_fd_add(listener_.get(), G_IO_IN, onListenerReady, this));
}

void SharedProfile::leave() {
    if (!listener_) return;
    listenerWatch_.reset();
    open_ = nullptr;
    // New starts find no one from here on and take the profile once the lock goes.
    stopListening(dir_);
    acceptWaiting(true);
    listener_ = FileDescriptor();
    std::vector<unsigned long> waiting;
    for (const auto& peer : peers_) waiting.push_back(peer->serial);
    for (const unsigned long serial : waiting) answer(serial, MeetingAnswer::Ending);
}

gboolean SharedProfile::onListenerReady(gint, GIOCondition, gpointer self) {
    static_cast<SharedProfile*>(self)->acceptWaiting(false);
    return G_SOURCE_CONTINUE;
}

void SharedProfile::acceptWaiting(bool ending) {
    for (;;) {
        FileDescriptor fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // The folder keeps other users out already; their processes are refused all the same.
        if (!peerIsThisUser(fd.get())) {
            g_debug("refused a start of another user");
            continue;
        }
        if (ending) {
            const std::string text = encodeAnswer(MeetingAnswer::Ending);
            (void)::send(fd.get(), text.data(), text.size(), MSG_NOSIGNAL);
            continue;
        }
        auto peer = std::make_unique<Peer>(Peer{this, nextSerial_++, std::move(fd), {}, {}, {}});
        peer->watch = SourceId(g_unix_fd_add(peer->fd.get(), G_IO_IN, onPeerReady, peer.get()));
        peer->timer = SourceId(g_timeout_add_seconds(silentPeerSeconds, onPeerSilent, peer.get()));
        peers_.push_back(std::move(peer));
    }
}

gboolean SharedProfile::onPeerReady(gint, GIOCondition, gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    peer->owner->readFrom(*peer);
    return G_SOURCE_CONTINUE;
}

gboolean SharedProfile::onPeerSilent(gpointer data) {
    auto* peer = static_cast<Peer*>(data);
    g_debug("a start said nothing in time");
    peer->owner->drop(peer->serial);
    return G_SOURCE_CONTINUE;
}

void SharedProfile::readFrom(Peer& peer) {
    char buffer[maxRequest];
    const ssize_t n = ::read(peer.fd.get(), buffer, sizeof(buffer));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        drop(peer.serial);
        return;
    }
    peer.received.append(buffer, static_cast<std::size_t>(n));
    const ParsedRequest parsed = parseRequest(peer.received);
    if (!parsed.err.empty()) {
        g_debug("a start sent no valid request: %s", parsed.err.c_str());
        drop(peer.serial);
        return;
    }
    if (!parsed.request) return;
    peer.watch.reset();
    peer.timer.reset();
    const unsigned long serial = peer.serial;
    if (!sameSeat(*parsed.request, display_, session_)) {
        answer(serial, MeetingAnswer::Elsewhere);
        return;
    }
    // The call is answered once, when the window has closed (or could not open).
    const Error err = open_(parsed.request->handOver, [this, serial] { answer(serial, MeetingAnswer::Closed); });
    if (!err.empty()) answer(serial, MeetingAnswer::Failed, err);
}

void SharedProfile::answer(unsigned long serial, MeetingAnswer answer, const std::string& why) {
    const auto found = std::ranges::find_if(peers_, [serial](const auto& peer) { return peer->serial == serial; });
    if (found == peers_.end()) return;
    const std::string text = encodeAnswer(answer, why);
    (void)::send((*found)->fd.get(), text.data(), text.size(), MSG_NOSIGNAL);
    drop(serial);
}

void SharedProfile::drop(unsigned long serial) {
    std::erase_if(peers_, [serial](const auto& peer) { return peer->serial == serial; });
}

}  // namespace shell::gtk
