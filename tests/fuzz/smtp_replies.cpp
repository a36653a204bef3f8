// SPDX-License-Identifier: MIT
// Arbitrary server bytes, cut into arbitrary pieces, through the real client
// and its transport on loopback, driven by one poll loop and no thread.
// The harness drives the client as the window does: Open, then Mail when
// Open succeeded (a second Mail after the first with one option, and with
// another PIPELINING asked for, so that Open greets with EHLO and the
// replies decide whether the group goes out), then Quit. It aborts, which
// libFuzzer reports as a finding, when
//  - a request it started ends more than once, or under another's code;
//  - once the server has gone, a request is still open or the client is not
//    back in smtpReady;
//  - the message the client sends strays from the message of an undisturbed
//    exchange (a command inside it, say), or is completed with "." before
//    it is whole;
//  - Mail reports success although no whole message reached the server,
//    or more messages were completed than Mail requests started.
//
// Input: one byte of options, then pieces, each a length byte and that
// many bytes (the last one may be shorter). A piece is written only when
// the client has taken in everything before it and has nothing left to do.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/PollLoop.h"
#include "smtp/SmtpProt.h"

namespace {

using smtp::TCustomSmtpClient;
using smtp::TSmtpRequest;

// Only a broken build waits this long: on loopback every step takes
// microseconds.
constexpr std::chrono::seconds kLimit{10};

enum Option : uint8_t {
    kSecondRecipient = 1,
    kAttachment = 2,
    kBodyLines = 4,
    kOrderlyClose = 8,  // the server ends with FIN rather than a reset
    kLogin = 16,        // Open greets with EHLO and logs in (in plain text, so that the replies reach it)
    kPipelining = 32,   // Open greets with EHLO; Mail pipelines where the reply offers PIPELINING
    kTwoMessages = 64,  // a second Mail in the same session
};

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "smtp_replies: %s\n", what);
    std::abort();
}

// What outlives one input: the loop, the listening socket, the attachment.
struct World {
    platform::PollLoop loop;
    int listenFd = -1;
    uint16_t port = 0;
    std::string attachment;

    World() {
        listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listenFd, 4) != 0 || getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            Finding("cannot listen on loopback");
        port = ntohs(addr.sin_port);
        attachment = (std::filesystem::temp_directory_path() / ("smtp_replies-" + std::to_string(getpid()))).string();
        std::ofstream(attachment, std::ios::binary) << std::string(100, '\x7f');
    }
    ~World() {
        std::filesystem::remove(attachment);
        close(listenFd);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

class Client : public smtp::TSmtpCli {
public:
    using TSmtpCli::TSmtpCli;
    int Handle() const { return Socket->Descriptor(); }
    size_t Unsent() const { return Socket->BufferedBytes(); }
    // A fixed clock, so that every message of the same options is the same.
    platform::LocalDateTime CurrentTime() const override { return {1999, 6, 7, 14, 5, 9, 1}; }
};

size_t Unread(int fd) {
    int count = 0;
    return fd >= 0 && ioctl(fd, FIONREAD, &count) == 0 && count > 0 ? static_cast<size_t>(count) : 0;
}

// Bytes written to fd that its stack has not sent yet.
size_t Unsent(int fd) {
    int count = 0;
    return fd >= 0 && ioctl(fd, SIOCOUTQNSD, &count) == 0 && count > 0 ? static_cast<size_t>(count) : 0;
}

// What the server makes of the client's bytes: commands, and after DATA
// the message (it begins with the From line) up to the "." that ends it.
class ServerView {
public:
    explicit ServerView(const std::string* expected) : expected_(expected) {}

    void Take(const char* bytes, size_t count) {
        pending_.append(bytes, count);
        size_t start = 0;
        for (size_t end; (end = pending_.find("\r\n", start)) != std::string::npos; start = end + 2)
            Line(pending_.substr(start, end - start));
        pending_.erase(0, start);
    }
    int Completed() const { return completed_; }
    const std::string& LastMessage() const { return message_; }

private:
    void Line(const std::string& line) {
        if (inMessage_) {
            if (line != ".") {
                message_ += line + "\r\n";
                if (expected_ && expected_->compare(0, message_.size(), message_) != 0)
                    Finding("the message strays from the one meant");
                return;
            }
            inMessage_ = false;
            ++completed_;
            if (expected_ && message_ != *expected_) Finding("a message other than the one meant was completed");
            return;
        }
        if (afterData_ && line.rfind("From: ", 0) == 0) {
            inMessage_ = true;
            message_ = line + "\r\n";
        }
        afterData_ = line == "DATA";
    }

    const std::string* expected_;
    std::string pending_;
    bool afterData_ = false;
    bool inMessage_ = false;
    std::string message_;
    int completed_ = 0;
};

// Runs one exchange; `expected` is the message every completed one must be,
// or null for the undisturbed exchange that makes it. Returns what the
// server made of the client's bytes.
ServerView Exchange(uint8_t options, const uint8_t* data, size_t size, const std::string* expected) {
    World& world = TheWorld();
    platform::PollLoop& loop = world.loop;
    ServerView view(expected);

    // The server: takes the one connection and reads what comes.
    int serverFd = -1;
    bool serverWatched = false;
    loop.Watch(world.listenFd, platform::EventLoop::kRead, [&](unsigned) {
        const int fd = accept4(world.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (serverFd >= 0) Finding("a second connection");
        serverFd = fd;
        // Each piece goes out when it is written: a small one held back for
        // the client's acknowledgement would reach it together with the
        // next, and the exchange would not be the one the input describes.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        serverWatched = true;
        loop.Watch(fd, platform::EventLoop::kRead, [&](unsigned) {
            char bytes[4096];
            for (;;) {
                const ssize_t n = recv(serverFd, bytes, sizeof bytes, 0);
                if (n > 0) {
                    view.Take(bytes, static_cast<size_t>(n));
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    loop.Unwatch(serverFd);
                    serverWatched = false;
                }
                return;
            }
        });
    });

    auto client = std::make_unique<Client>(nullptr, loop);
    client->SetHost("127.0.0.1");
    client->SetPort(std::to_string(world.port));
    client->SetSignOn("fuzz");
    client->SetFromName("a@x");
    platform::TStringList recipients{"b@y"};
    if (options & kSecondRecipient) recipients.Add("c@y");
    client->SetRcptName(&recipients);
    client->SetHdrFrom("a@x");
    client->SetHdrTo("b@y");
    client->SetHdrSubject("fuzz");
    platform::TStringList text{"text", ".dot"};
    client->SetMailMessage(&text);
    if (options & kAttachment) {
        platform::TStringList files{world.attachment};
        client->SetEmailFiles(&files);
    }
    if (options & kLogin) {
        client->SetUserName("u");
        client->SetPassword("p");
        client->SetAllowAuthWithoutTls(true);
    }
    client->SetPipelining((options & kPipelining) != 0);
    if (options & kBodyLines) {
        client->OnGetData = [](platform::TObject*, int32_t n, char* line, int32_t maxLen, bool& more) {
            if (n > 3) {
                more = false;
                return;
            }
            std::snprintf(line, static_cast<size_t>(maxLen) + 1, "line %d", n);
        };
    }

    int started = 0;
    int ended = 0;
    TSmtpRequest current = smtp::smtpRqConnect;
    bool quitStarted = false;
    int mails = 0;
    int mailsDelivered = 0;
    // A request that raises has not started; nothing will be reported for it.
    const auto start = [&](void (TCustomSmtpClient::*request)(), TSmtpRequest code) {
        try {
            (client.get()->*request)();
        } catch (const std::exception&) {
            return false;
        }
        ++started;
        current = code;
        return true;
    };
    client->OnRequestDone = [&](platform::TObject*, TSmtpRequest rq, uint16_t error) {
        if (++ended > started) Finding("a request ended twice");
        if (rq != current) Finding("a request ended under another request's code");
        if (rq == smtp::smtpRqMail && error == 0 && view.Completed() <= mailsDelivered++)
            Finding("Mail reported success, but no whole message reached the server");
        if (view.Completed() > mails) Finding("more messages completed than Mail requests started");
        const bool mailNext = (rq == smtp::smtpRqOpen && error == 0) ||
                              (rq == smtp::smtpRqMail && (options & kTwoMessages) && mails < 2 &&
                               client->State() == smtp::smtpReady);
        if (mailNext && start(&TCustomSmtpClient::Mail, smtp::smtpRqMail)) {
            ++mails;
            return;
        }
        if (!quitStarted) {
            quitStarted = true;
            start(&TCustomSmtpClient::Quit, smtp::smtpRqQuit);
        }
    };

    if (!start(&TCustomSmtpClient::Open, smtp::smtpRqOpen)) Finding("Open refused");
    if (!loop.RunUntil([&] { return serverFd >= 0; }, kLimit)) Finding("no connection");

    const auto settled = [&] {
        return loop.PendingCalls() == 0 && client->Unsent() == 0 && Unread(client->Handle()) == 0 &&
               (!serverWatched || (Unread(serverFd) == 0 && Unsent(serverFd) == 0));
    };
    for (size_t at = 0; at < size && serverWatched;) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const uint8_t* piece = data + at + 1;
        at += 1 + length;
        if (length > 0) send(serverFd, piece, length, MSG_NOSIGNAL);
        if (!loop.RunUntil(settled, kLimit)) Finding("the client never settled");
    }

    // The server goes; whatever is still open must end now.
    if (!(options & kOrderlyClose)) {
        linger reset{1, 0};
        setsockopt(serverFd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    if (serverWatched) loop.Unwatch(serverFd);
    close(serverFd);
    if (!loop.RunUntil([&] { return settled() && ended == started && client->Handle() < 0; }, kLimit))
        Finding("a request never ended");
    if (client->State() != smtp::smtpReady) Finding("the client is not back in smtpReady");

    client.reset();
    loop.Unwatch(world.listenFd);
    if (!loop.RunUntil([&] { return loop.PendingCalls() == 0; }, kLimit)) Finding("calls left in the loop");
    if (loop.WatchCount() != 0) Finding("a descriptor is still watched");
    return view;
}

// The message of an undisturbed exchange with these options.
const std::string& MessageMeant(uint8_t options) {
    static std::map<uint8_t, std::string> made;
    const uint8_t shaping = options & (kAttachment | kBodyLines);
    auto found = made.find(shaping);
    if (found != made.end()) return found->second;
    std::string replies;
    for (const char* reply : {"220 hi", "250 hello", "250 ok", "250 ok", "354 go", "250 queued", "221 bye"}) {
        replies += static_cast<char>(std::strlen(reply) + 2);
        replies += std::string(reply) + "\r\n";
    }
    const ServerView view = Exchange(shaping, reinterpret_cast<const uint8_t*>(replies.data()), replies.size(), nullptr);
    if (view.Completed() != 1) Finding("the undisturbed exchange sent no message");
    return made.emplace(shaping, view.LastMessage()).first->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string& meant = MessageMeant(data[0]);
    Exchange(data[0], data + 1, size - 1, &meant);
    return 0;
}
