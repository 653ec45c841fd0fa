/*
 * Carries one request and one answer between two processes of the same user over a Unix socket in
 * a shared folder. The text functions turn requests and answers into lines and back, and can be
 * called again as more bytes arrive. The socket functions open the folder first, check its owner
 * and mode, and then reach the socket through that descriptor. A listener must clear the old entry
 * before it binds, and a connecting side checks the folder, the socket entry and finally the peer.
 */
#include "profile_meeting.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace shell {
namespace {

constexpr std::string_view openWord = "open";
constexpr std::string_view unknownAuditSession = "4294967295";

bool holdsBreak(std::string_view field) {
    return field.find('\n') != std::string_view::npos || field.find('\0') != std::string_view::npos;
}

// The user's alone: no one else may put anything in it or replace what is there.
bool ownedAndClosed(const struct stat& info) { return info.st_uid == ::geteuid() && (info.st_mode & 022) == 0; }

// Fails when the last part of the path is a link or not a folder, so callers see an empty
// descriptor in those cases.
FileDescriptor openFolder(const std::filesystem::path& dir) {
    return FileDescriptor(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The socket's address through the open folder, so the folder that was
// checked is the one used, and a long profile path still fits sun_path.
std::optional<sockaddr_un> addressIn(int folderFd, const std::filesystem::path& dir) {
    // The address names the folder by descriptor number, so the caller must keep the folder open
    // until bind or connect has used it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + meetingSocketName;
    // Without a mounted /proc the plain path is used, and then a long folder path can fail the
    // length check below.
    if (::access("/proc/self/fd", F_OK) != 0) path = (dir / meetingSocketName).string();
    // A path exactly as long as sun_path is refused as well, because the copy includes the closing
    // NUL.
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::string describe(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

}  // namespace

// Fields are joined by line breaks alone, so a break inside one would shift the fields after it.
EncodedRequest encodeRequest(const MeetingRequest& request) {
    for (const std::string* field : {&request.display, &request.session, &request.handOver}) {
        if (holdsBreak(*field)) return {{}, "a field holds a line break"};
    }
    std::string text =
        std::string(openWord) + "\n" + request.display + "\n" + request.session + "\n" + request.handOver + "\n";
    if (text.size() > maxRequest) return {{}, "request too long"};
    return {std::move(text), {}};
}

ParsedRequest parseRequest(std::string_view received) {
    if (received.size() > maxRequest) return {std::nullopt, "request too long"};
    if (received.find('\0') != std::string_view::npos) return {std::nullopt, "request holds NUL"};
    std::array<std::string_view, 4> lines;
    std::size_t start = 0;
    for (std::string_view& line : lines) {
        const std::size_t end = received.find('\n', start);
        // An empty result with no error means "read more". For example, "open\n:0\n" fills two
        // lines and stops here at the third.
        if (end == std::string_view::npos) return {};
        line = received.substr(start, end - start);
        start = end + 1;
    }
    // The fourth line break must be the last byte received; anything after it is an error, not the
    // start of a next request.
    if (start != received.size()) return {std::nullopt, "more than one request"};
    if (lines[0] != openWord) return {std::nullopt, "not a request to open"};
    return {MeetingRequest{std::string(lines[1]), std::string(lines[2]), std::string(lines[3])}, {}};
}

std::string encodeAnswer(MeetingAnswer answer, std::string_view why) {
    switch (answer) {
        case MeetingAnswer::Closed: return "closed\n";
        case MeetingAnswer::Ending: return "ending\n";
        case MeetingAnswer::Elsewhere: return "elsewhere\n";
        case MeetingAnswer::Failed: break;
    }
    std::string line = "failed ";
    // The range is cut once, before the line grows: 512 - 7 - 1 leaves 504 bytes of the reason, so
    // the answer with its line break fits maxAnswer. Control characters become spaces, since a
    // line break in the reason would end the answer early.
    for (const char c : why.substr(0, maxAnswer - line.size() - 1))
        line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    return line + "\n";
}

ParsedAnswer parseAnswer(std::string_view received) {
    const std::size_t end = received.find('\n');
    // A full answer has its line break within maxAnswer bytes, so 512 bytes without one can no
    // longer become valid; fewer just means the rest is still to come.
    if (end == std::string_view::npos) return {std::nullopt, {}, received.size() >= maxAnswer};
    if (end + 1 != received.size()) return {std::nullopt, {}, true};
    const std::string_view line = received.substr(0, end);
    if (line == "closed") return {MeetingAnswer::Closed};
    if (line == "ending") return {MeetingAnswer::Ending};
    if (line == "elsewhere") return {MeetingAnswer::Elsewhere};
    if (line.starts_with("failed ")) return {MeetingAnswer::Failed, std::string(line.substr(7))};
    return {std::nullopt, {}, true};
}

bool sameSeat(const MeetingRequest& request, std::string_view ownDisplay, std::string_view ownSession) {
    // An empty display matches nothing, not even another empty one, while an empty session on
    // either side is accepted below.
    if (request.display.empty() || request.display != ownDisplay) return false;
    return request.session.empty() || ownSession.empty() || request.session == ownSession;
}

std::string loginSession() {
    if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) return id;
    std::ifstream file("/proc/self/sessionid");
    std::string id;
    // An unreadable file and the kernel's "not set" value both give an empty session, which
    // sameSeat treats as unknown.
    if (!std::getline(file, id) || id == unknownAuditSession) return {};
    return id;
}

Listening listenIn(const std::filesystem::path& dir) {
    const FileDescriptor folder = openFolder(dir);
    struct stat info {};
    if (!folder || ::fstat(folder.get(), &info) != 0) return {{}, describe("cannot open the profile folder", errno)};
    if (!ownedAndClosed(info)) return {{}, "the profile folder is not this user's alone"};
    const std::optional<sockaddr_un> address = addressIn(folder.get(), dir);
    if (!address) return {{}, "the socket's path is too long"};
    // Plain unlinkat does not remove a folder, so a second try does, but only if that folder is
    // empty. Nothing being there is fine; anything left over would make bind fail.
    if (::unlinkat(folder.get(), meetingSocketName, 0) != 0 && errno != ENOENT &&
        ::unlinkat(folder.get(), meetingSocketName, AT_REMOVEDIR) != 0)
        return {{}, describe("cannot clear the socket's place", errno)};
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {{}, describe("cannot make a socket", errno)};
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
        return {{}, describe("cannot bind the socket", errno)};
    // Before anyone can connect: the folder keeps others out, the mode says so too.
    if (::fchmodat(folder.get(), meetingSocketName, 0600, 0) != 0 || ::listen(fd.get(), 16) != 0) {
        // Kept before the cleanup, because unlinkat may overwrite errno.
        const int error = errno;
        ::unlinkat(folder.get(), meetingSocketName, 0);
        return {{}, describe("cannot listen", error)};
    }
    return {std::move(fd), {}};
}

// Reports nothing: a folder that cannot be opened or an entry already gone leaves nothing to do
// here.
void stopListening(const std::filesystem::path& dir) {
    const FileDescriptor folder = openFolder(dir);
    if (folder) ::unlinkat(folder.get(), meetingSocketName, 0);
}

Connection connectIn(const std::filesystem::path& dir) {
    const FileDescriptor folder = openFolder(dir);
    struct stat info {};
    // A folder that cannot be opened counts as no listener; one that opens but has the wrong owner
    // or mode is Untrusted.
    if (!folder || ::fstat(folder.get(), &info) != 0) return {Reach::Absent, {}, {}};
    if (!ownedAndClosed(info)) return {Reach::Untrusted, {}, "the profile folder is not this user's alone"};
    // From here `info` describes the socket entry, not the folder. A link is examined itself, so
    // it fails the socket test below.
    if (::fstatat(folder.get(), meetingSocketName, &info, AT_SYMLINK_NOFOLLOW) != 0) return {Reach::Absent, {}, {}};
    if (!S_ISSOCK(info.st_mode)) return {Reach::Untrusted, {}, "the socket's place holds something else"};
    if (!ownedAndClosed(info)) return {Reach::Untrusted, {}, "the socket is not this user's alone"};
    const std::optional<sockaddr_un> address = addressIn(folder.get(), dir);
    if (!address) return {Reach::Untrusted, {}, "the socket's path is too long"};
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return {Reach::Absent, {}, {}};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        // A socket left behind, or one just taken away.
        if (errno == ECONNREFUSED || errno == ENOENT || errno == EAGAIN) return {Reach::Absent, {}, {}};
        return {Reach::Untrusted, {}, describe("cannot connect", errno)};
    }
    // The entry's owner does not prove who is listening, so the connected peer is checked too,
    // before the descriptor is handed out.
    if (!peerIsThisUser(fd.get())) return {Reach::Untrusted, {}, "the socket's listener is another user's"};
    return {Reach::Connected, std::move(fd), {}};
}

// Asks the kernel for the peer's credentials rather than trusting anything it sends; a failed or
// short reply counts as another user.
bool peerIsThisUser(int fd) {
    struct ucred peer {};
    socklen_t size = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer) &&
           peer.uid == ::geteuid();
}

}  // namespace shell
