#pragma once

// Where starts on one profile meet: a Unix socket inside the profile folder,
// which is the user's alone. The process that holds the profile's lock
// listens on it; a later start connects, says where it shows and what it
// hands over, and waits for one answer. Both sides check that the other is
// this user, and the later one that the socket and its folder are this
// user's and writable by no one else, so no other user's socket is ever used.
//
// The later start sends four lines: "open", its display, its login session
// (empty when unknown) and the hand-over text; at most `maxRequest` bytes.
// The answer is one line: "closed" (its window has closed), "ending" (the
// process is on its way out: take the profile over), "elsewhere" (another
// display or session: run alone) or "failed <why>".

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "file_descriptor.h"
#include "shell.h"

namespace shell {

inline constexpr const char* meetingSocketName = "meeting";
inline constexpr std::size_t maxRequest = 4096;
inline constexpr std::size_t maxAnswer = 512;

struct MeetingRequest {
    std::string display;
    std::string session;
    std::string handOver;
};

struct EncodedRequest {
    std::string text;
    Error err;
};
// A field that holds a line break or NUL, or a request over `maxRequest`, is an error.
EncodedRequest encodeRequest(const MeetingRequest& request);

struct ParsedRequest {
    std::optional<MeetingRequest> request;  // once the whole request has come
    Error err;                              // it never will be a valid one
};
// What has come so far: nothing yet, the request, or an error.
ParsedRequest parseRequest(std::string_view received);

enum class MeetingAnswer { Closed, Ending, Elsewhere, Failed };
std::string encodeAnswer(MeetingAnswer answer, std::string_view why = {});
struct ParsedAnswer {
    std::optional<MeetingAnswer> answer;  // none while the line is incomplete, or when it is not one
    std::string why;                      // with Failed
    bool invalid = false;
};
ParsedAnswer parseAnswer(std::string_view received);

// Whether a start showing on `display` in `session` may have its window shown
// by the process on `ownDisplay` in `ownSession`: the same display, and the
// same session when both know theirs.
bool sameSeat(const MeetingRequest& request, std::string_view ownDisplay, std::string_view ownSession);

// This process's login session: XDG_SESSION_ID, else the kernel's audit
// session; empty when neither is known.
std::string loginSession();

struct Listening {
    FileDescriptor fd;  // non-blocking
    Error err;
};
// The caller holds the profile's lock, so whatever is at the socket's place
// was left by an earlier holder (or put there by someone else): it is
// replaced. The socket is this user's alone (0600).
Listening listenIn(const std::filesystem::path& dir);
// Takes the socket away from the folder, while the lock is still held.
void stopListening(const std::filesystem::path& dir);

enum class Reach {
    Connected,
    Absent,     // no one listens (yet, or any more)
    Untrusted,  // the socket, its folder or its listener is not this user's alone
};
struct Connection {
    Reach reach = Reach::Absent;
    FileDescriptor fd;  // blocking, with Connected
    Error why;          // with Untrusted
};
Connection connectIn(const std::filesystem::path& dir);

// Whether the process at the other end of a connected socket is this user's.
bool peerIsThisUser(int fd);

}  // namespace shell
