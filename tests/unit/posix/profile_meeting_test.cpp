/*
 * Covers how a later start reaches the holder of a folder over a Unix socket: it sends a request
 * to open something and reads a one-line answer. The first tests work on the text forms and the
 * seat comparison alone, with no socket. The MeetingFolder tests let listenIn and connectIn meet
 * in a real folder. Order matters there, as what connectIn reports depends on what listenIn,
 * stopListening or the test itself last left at the socket's path.
 */
#include "profile_meeting.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace shell {
namespace {

namespace fs = std::filesystem;

TEST(ProfileMeeting, RequestsGoThroughAndBrokenOnesAreRefused) {
    const MeetingRequest request{"x11::1", "c2", "https://crm.example.cz"};
    const EncodedRequest encoded = encodeRequest(request);
    ASSERT_EQ(encoded.err, "");
    EXPECT_EQ(encoded.text, "open\nx11::1\nc2\nhttps://crm.example.cz\n");
    // Piece by piece, as a socket may deliver it: nothing until the last line.
    for (std::size_t cut = 0; cut < encoded.text.size(); ++cut) {
        const ParsedRequest partial = parseRequest(std::string_view(encoded.text).substr(0, cut));
        // Unfinished is neither an error nor a request: err stays empty and request unset, which
        // tells "read on" from "refuse". The longest cut lacks only the final newline.
        EXPECT_EQ(partial.err, "") << cut;
        EXPECT_FALSE(partial.request) << cut;
    }
    const ParsedRequest whole = parseRequest(encoded.text);
    ASSERT_TRUE(whole.request);
    EXPECT_EQ(whole.request->display, request.display);
    EXPECT_EQ(whole.request->session, request.session);
    EXPECT_EQ(whole.request->handOver, request.handOver);

    // The last text has no newline at all. Past maxRequest bytes it has to fail rather than count
    // as unfinished, or a reader would go on collecting without end.
    const struct {
        const char* name;
        std::string text;
    } broken[] = {
        {"another word", "close\nx11::1\n\nhttps://a\n"},
        {"two requests", "open\nx11::1\n\nhttps://a\nopen\n"},
        {"NUL", std::string("open\nx11::1\0\n\nhttps://a\n", 23)},
        {"too long, whole", "open\nx11::1\n\n" + std::string(maxRequest, 'a') + "\n"},
        {"too long, unfinished", std::string(maxRequest + 1, 'a')},
    };
    for (const auto& [name, text] : broken) {
        SCOPED_TRACE(name);
        const ParsedRequest parsed = parseRequest(text);
        EXPECT_NE(parsed.err, "");
        EXPECT_FALSE(parsed.request);
    }
    // A newline inside a field would add a line of its own to the request. In the second call the
    // address alone fills maxRequest, which leaves no room for the other lines.
    EXPECT_NE(encodeRequest({"x11::1", "c2", "https://a\nclosed"}).err, "");
    EXPECT_NE(encodeRequest({"x11::1", "", std::string(maxRequest, 'a')}).err, "");
}

TEST(ProfileMeeting, AnswersAreOneLine) {
    for (const MeetingAnswer answer : {MeetingAnswer::Closed, MeetingAnswer::Ending, MeetingAnswer::Elsewhere}) {
        const std::string text = encodeAnswer(answer);
        EXPECT_EQ(parseAnswer(text).answer, answer) << text;
        // Without its last byte, the newline, a text gives no answer, so a cut-off read is not
        // taken for a whole one.
        EXPECT_FALSE(parseAnswer(text.substr(0, text.size() - 1)).answer) << text;
    }
    const std::string failed = encodeAnswer(MeetingAnswer::Failed, "no window\nclosed");
    // The newline in the reason becomes a space; otherwise "closed" would stand on a line of its
    // own.
    EXPECT_EQ(failed, "failed no window closed\n");
    EXPECT_EQ(parseAnswer(failed).why, "no window closed");
    // maxAnswer bounds the whole encoded text, even when the reason alone is four times as long.
    EXPECT_LE(encodeAnswer(MeetingAnswer::Failed, std::string(4 * maxAnswer, 'x')).size(), maxAnswer);
    for (const std::string& text :
         {std::string("closed\nclosed\n"), std::string("opened\n"), std::string(maxAnswer, 'x')}) {
        // Refused in turn: a second line, an unknown word, and maxAnswer bytes that still hold no
        // newline.
        EXPECT_TRUE(parseAnswer(text).invalid) << text;
        EXPECT_FALSE(parseAnswer(text).answer) << text;
    }
}

// Displays have to be equal and not empty. Sessions keep two starts apart only when both are
// known: "4" and "3" do not meet, while an empty one on either side does.
TEST(ProfileMeeting, OnlyTheSameDisplayAndAKnownSessionMeet) {
    const struct {
        const char* display;
        const char* session;
        const char* ownDisplay;
        const char* ownSession;
        bool meet;
    } cases[] = {
        {"x11::1", "3", "x11::1", "3", true},
        {"x11::1", "", "x11::1", "3", true},
        {"x11::1", "3", "x11::1", "", true},
        {"x11::1", "4", "x11::1", "3", false},
        {"x11::2", "3", "x11::1", "3", false},
        {"wayland:/run/user/0/wayland-0", "", "x11::0", "", false},
        {"", "", "", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameSeat({c.display, c.session, "https://a"}, c.ownDisplay, c.ownSession), c.meet)
            << c.display << " " << c.session << " / " << c.ownDisplay << " " << c.ownSession;
    }
}

// Sets the folder's mode outright, whatever the umask, because connectIn does not use a folder
// that others may write to.
class MeetingFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("profile-meeting-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path socketPath() const { return dir_ / meetingSocketName; }

    // A socket at the meeting's place that no one listens on, as a killed holder leaves.
    void leaveStaleSocket() const {
        // Bound without listen, so a connect is refused. Closing a Unix socket leaves its file in
        // place, so the name outlasts the descriptor.
        const FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath().c_str());
        ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    }

    fs::path dir_;
};

TEST_F(MeetingFolder, TheHolderListensAndALaterStartReachesIt) {
    EXPECT_EQ(connectIn(dir_).reach, Reach::Absent);
    leaveStaleSocket();
    EXPECT_EQ(connectIn(dir_).reach, Reach::Absent);

    // The stale file is still there, and bind fails on a path that exists, so listenIn has to
    // clear it first.
    const Listening listening = listenIn(dir_);
    ASSERT_EQ(listening.err, "");
    struct stat info {};
    // lstat does not follow links, so a link to a socket would fail the S_ISSOCK check.
    ASSERT_EQ(::lstat(socketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Connection connection = connectIn(dir_);
    ASSERT_EQ(connection.reach, Reach::Connected) << connection.why;
    // The kernel queues a connection before it is accepted, which lets one thread play both sides.
    const FileDescriptor accepted(::accept(listening.fd.get(), nullptr, nullptr));
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(peerIsThisUser(accepted.get()));
    EXPECT_TRUE(peerIsThisUser(connection.fd.get()));

    // The listening descriptor stays open here; it is the removal of the name that makes the
    // holder unreachable.
    stopListening(dir_);
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath())));
    EXPECT_EQ(connectIn(dir_).reach, Reach::Absent);
}

TEST_F(MeetingFolder, WhatIsNotThisUsersAloneIsNeverUsed) {
    const struct {
        const char* name;
        void (*plant)(const fs::path& dir, const fs::path& socket);
    } cases[] = {
        {"a regular file",
         [](const fs::path&, const fs::path& socket) {
             fs::remove(socket);
             std::ofstream(socket) << "x";
         }},
        {"a link to the socket",
         [](const fs::path& dir, const fs::path& socket) {
             fs::rename(socket, dir / "elsewhere");
             // The link leads to the live socket, so a check that followed it would find nothing
             // wrong.
             fs::create_symlink(dir / "elsewhere", socket);
         }},
        {"a socket others may write", [](const fs::path&, const fs::path& socket) { ::chmod(socket.c_str(), 0666); }},
        {"a folder others may write", [](const fs::path& dir, const fs::path&) { ::chmod(dir.c_str(), 0777); }},
    };
    for (const auto& [name, plant] : cases) {
        SCOPED_TRACE(name);
        Listening listening = listenIn(dir_);
        ASSERT_EQ(listening.err, "");
        plant(dir_, socketPath());
        EXPECT_EQ(connectIn(dir_).reach, Reach::Untrusted);
        // Whatever is there, the holder of the lock replaces it.
        ::chmod(dir_.c_str(), 0700);
        // listenIn runs before the assignment drops the earlier listener, so it takes the place
        // over while the old socket is still open.
        listening = listenIn(dir_);
        EXPECT_EQ(listening.err, "");
        EXPECT_EQ(connectIn(dir_).reach, Reach::Connected);
        // Left only by the link case; for the others, removing a file that is not there is no
        // error.
        fs::remove(dir_ / "elsewhere");
    }
}

TEST_F(MeetingFolder, ASocketOfAnotherUserIsNeverUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to give a file away";
    const Listening listening = listenIn(dir_);
    ASSERT_EQ(listening.err, "");
    ASSERT_EQ(::lchown(socketPath().c_str(), 65534, 65534), 0);
    EXPECT_EQ(connectIn(dir_).reach, Reach::Untrusted);
    // The socket gets its owner back first, so that the folder is the only thing wrong in the next
    // check.
    ASSERT_EQ(::lchown(socketPath().c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0);
    EXPECT_EQ(connectIn(dir_).reach, Reach::Untrusted);
    EXPECT_NE(listenIn(dir_).err, "");
}

TEST(ProfileMeeting, TheLoginSessionComesFromTheEnvironmentFirst) {
    const char* before = std::getenv("XDG_SESSION_ID");
    // Copied, because the setenv below may invalidate what getenv returned; `before` then only
    // tells whether the variable was set.
    const std::string saved = before ? before : "";
    ::setenv("XDG_SESSION_ID", "c7", 1);
    EXPECT_EQ(loginSession(), "c7");
    ::unsetenv("XDG_SESSION_ID");
    EXPECT_NE(loginSession(), "4294967295");
    if (before) ::setenv("XDG_SESSION_ID", saved.c_str(), 1);
}

}  // namespace
}  // namespace shell
