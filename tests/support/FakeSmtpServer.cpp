// SPDX-License-Identifier: MIT
// The scripted fake SMTP server's thread: accepting its one client, running
// the steps in order, recording input and failures. The wake pipe lets the
// destructor end any wait, so no step needs a timeout. Message end detection
// follows RFC 5321 section 4.1.1.4 (CRLF "." CRLF, also right after DATA).
#include "tests/support/FakeSmtpServer.h"

#include "tests/support/LoopbackAddresses.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <utility>
#include <unistd.h>

namespace testsupport {
namespace {

std::string ErrorText(int err) { return std::generic_category().message(err); }

// Reads errno when called, so it must directly follow the failed call, with nothing between that
// could change errno.
[[noreturn]] void Throw(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Shows CR and LF so that a failure message makes a missing or extra line end visible.
std::string Visible(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return '"' + out + '"';
}

// One reporter shared by all servers in the process. The function-local static is built on first
// use, with a default that records a non-fatal gtest failure.
std::function<void(const std::string&)>& FailureReport() {
    static std::function<void(const std::string&)> report = [](const std::string& text) {
        ADD_FAILURE() << text;
    };
    return report;
}

}  // namespace

void FakeSmtpServer::SetFailureReport(std::function<void(const std::string&)> report) {
    FailureReport() = std::move(report);
}

FakeSmtpServer::FakeSmtpServer() : FakeSmtpServer("127.0.0.1", 0) {}

// Port 0 lets the system choose a free port, which port_ then holds. The socket already listens
// before the thread starts, so a client may connect as soon as the constructor returns. The thread
// comes last because Run() uses the descriptors set up here.
FakeSmtpServer::FakeSmtpServer(const std::string& address, uint16_t port) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) Throw("pipe2");
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];

    listenFd_ = BindTcp(address, port);
    if (listenFd_ < 0) Throw("bind");
    if (listen(listenFd_, 1) != 0) Throw("listen");
    port_ = LocalPort(listenFd_);

    thread_ = std::thread([this] { Run(); });
}

FakeSmtpServer::~FakeSmtpServer() {
    // Must come before stopping_ is set: stopping would cut off a step that is about to finish and
    // make Fail() drop what it reports.
    const std::vector<std::string> report = Unfinished();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Wakes a script thread that waits on the condition variable, in Run() or in a Hold step; the
    // byte in the pipe wakes one that sits in poll.
    changed_.notify_all();
    char byte = 0;
    // The byte is never read back, so the pipe stays readable and any later poll of the script
    // thread returns at once too.
    while (write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
    }
    // The script thread uses tls_ and the descriptors without a lock, so they may be released only
    // after it has ended.
    thread_.join();
    tls_.reset();
    for (int fd : {listenFd_, connFd_, wakeRead_, wakeWrite_}) {
        if (fd >= 0) close(fd);
    }
    for (const std::string& text : report) FailureReport()("scripted server: " + text);
}

// Lets the script settle, then returns the recorded failures and, if steps are left, one more text
// naming the first undone step. With done_ at 2 of 5 steps that is step 3, which is steps_[2].
std::vector<std::string> FakeSmtpServer::Unfinished() {
    std::unique_lock lock(mutex_);
    // A step under way (a reply being written, a line that has arrived) may
    // finish; a step that waits for the client or for Release() stays undone.
    // The bound only matters to a broken build.
    changed_.wait_for(lock, std::chrono::seconds(20),
                      [this] { return failed_ || done_ == steps_.size() || Stuck(); });
    std::vector<std::string> report = failures_;
    // AllowUnfinished() silences only the report of undone steps; failures already recorded are
    // still returned.
    if (!failed_ && done_ < steps_.size() && !allowUnfinished_) {
        // Quotes at most the last 200 bytes: with 250 received, tail is 50 and the text starts
        // with "...".
        const size_t tail = received_.size() > 200 ? received_.size() - 200 : 0;
        report.push_back("the script stopped at step " + std::to_string(done_ + 1) + " of " +
                         std::to_string(steps_.size()) + ", " + Describe(steps_[done_]) + "; received so far " +
                         (tail ? "..." : "") + Visible(received_.substr(tail)));
    }
    return report;
}

// Tells a thread that really waits for the client from one whose event has already arrived and
// that is about to go on. Needs mutex_ held, as it is inside the wait in Unfinished().
bool FakeSmtpServer::Stuck() const {
    if (!waiting_) return false;
    if (waitFd_ < 0) return true;  // held: only Release() lets it go on
    // The script thread cannot leave its poll while mutex_ is held here, so
    // the descriptor is still open.
    pollfd fd{waitFd_, waitEvents_, 0};
    // A zero timeout only asks for the present state; 0 means nothing has happened on the
    // descriptor, so the step cannot move by itself.
    return poll(&fd, 1, 0) == 0;
}

// Publishes what the script thread is about to poll for; events of 0 means that it no longer
// waits. The notification makes Unfinished() check Stuck() again.
void FakeSmtpServer::SetWaiting(int fd, short events) {
    {
        std::lock_guard lock(mutex_);
        waiting_ = events != 0;
        waitFd_ = fd;
        waitEvents_ = events;
    }
    changed_.notify_all();
}

std::string FakeSmtpServer::Describe(const Step& step) {
    switch (step.kind) {
    case Kind::Send: return "sending " + Visible(step.text);
    case Kind::Expect: return "expecting " + Visible(step.text);
    case Kind::ExpectAny: return "expecting any line";
    case Kind::ExpectPrefix: return "expecting a line starting with " + Visible(step.text);
    case Kind::ReadData: return "reading a message";
    case Kind::Hold: return "held";
    case Kind::WaitForClose: return "waiting for the client to close";
    case Kind::Close: return "closing";
    case Kind::Reset: return "resetting";
    case Kind::StartTls: return "starting TLS";
    case Kind::Converse: return "conversing";
    }
    return "?";
}

// Works before and during the run: the notification wakes Run() when it has done all earlier steps
// and waits for more.
FakeSmtpServer& FakeSmtpServer::Append(Step step) {
    {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }
    changed_.notify_all();
    return *this;
}

// Sends the bytes exactly as given, so a test can send partial or malformed lines; Reply() adds
// the CRLF.
FakeSmtpServer& FakeSmtpServer::Send(std::string bytes) { return Append({Kind::Send, std::move(bytes), {}}); }
FakeSmtpServer& FakeSmtpServer::Reply(std::string line) { return Send(std::move(line) + "\r\n"); }
// The empty reply means that nothing is sent after the line matches.
FakeSmtpServer& FakeSmtpServer::Expect(std::string line) { return Append({Kind::Expect, std::move(line), {}}); }
FakeSmtpServer& FakeSmtpServer::Expect(std::string line, std::string reply) {
    return Append({Kind::Expect, std::move(line), std::move(reply)});
}
FakeSmtpServer& FakeSmtpServer::ExpectAny(std::string reply) { return Append({Kind::ExpectAny, {}, std::move(reply)}); }
FakeSmtpServer& FakeSmtpServer::ExpectPrefix(std::string prefix, std::string reply) {
    return Append({Kind::ExpectPrefix, std::move(prefix), std::move(reply)});
}
// The callback runs on the script thread without mutex_ held. It gets the whole line without its
// CRLF, and its result takes the place of the fixed reply.
FakeSmtpServer& FakeSmtpServer::ExpectAndAnswer(std::string prefix,
                                                std::function<std::string(const std::string&)> reply) {
    Step step{Kind::ExpectPrefix, std::move(prefix), {}};
    step.answer = std::move(reply);
    return Append(std::move(step));
}
FakeSmtpServer& FakeSmtpServer::ReadData(std::string reply) { return Append({Kind::ReadData, {}, std::move(reply)}); }
FakeSmtpServer& FakeSmtpServer::Hold() { return Append({Kind::Hold, {}, {}}); }
FakeSmtpServer& FakeSmtpServer::WaitForClose() { return Append({Kind::WaitForClose, {}, {}}); }
FakeSmtpServer& FakeSmtpServer::Close() { return Append({Kind::Close, {}, {}}); }
FakeSmtpServer& FakeSmtpServer::Reset() { return Append({Kind::Reset, {}, {}}); }
FakeSmtpServer& FakeSmtpServer::Converse(std::vector<Rule> rules) {
    Step step{Kind::Converse, {}, {}};
    step.rules = std::move(rules);
    return Append(std::move(step));
}

int FakeSmtpServer::Delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

FakeSmtpServer& FakeSmtpServer::StartTls(TestCertificate which, Handshake outcome) {
    return Append({Kind::StartTls, {}, {}, which, outcome});
}

// Releases are counted, so one that comes before the script reaches its Hold is not lost:
// releases_ goes to 1, and the step passes at once and takes it back to 0.
void FakeSmtpServer::Release() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    changed_.notify_all();
}

std::string FakeSmtpServer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::string FakeSmtpServer::LastMessage() const {
    std::lock_guard lock(mutex_);
    return lastMessage_;
}

// True after a failure as well, since no further step runs then, and also while the script is
// still empty.
bool FakeSmtpServer::Idle() const {
    std::lock_guard lock(mutex_);
    return failed_ || done_ == steps_.size();
}

bool FakeSmtpServer::ClientClosed() const {
    std::lock_guard lock(mutex_);
    return clientClosed_;
}

std::vector<std::string> FakeSmtpServer::Failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

// Failures taken here are no longer reported by the destructor. failed_ is left alone, so the
// script stays stopped.
std::vector<std::string> FakeSmtpServer::TakeFailures() {
    std::lock_guard lock(mutex_);
    return std::exchange(failures_, {});
}

void FakeSmtpServer::AllowUnfinished() {
    std::lock_guard lock(mutex_);
    allowUnfinished_ = true;
}

// A true result means that the script has come to rest, not that it succeeded; Failures() tells
// the two apart.
bool FakeSmtpServer::WaitIdle(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return failed_ || done_ == steps_.size(); });
}

// Once the destructor has set stopping_, errors are effects of the shutdown and are not recorded.
// Takes mutex_, so the caller must not hold it.
void FakeSmtpServer::Fail(std::string what) {
    std::lock_guard lock(mutex_);
    if (!stopping_) failures_.push_back(std::move(what));
}

// Body of the script thread: accepts the client, then runs the steps one after another until one
// fails or the server stops. When all are done it waits for Append().
void FakeSmtpServer::Run() {
    if (!Accept()) return;
    for (;;) {
        Step step;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || done_ < steps_.size(); });
            if (stopping_) return;
            // Copied under the lock, because Append() may reallocate steps_ while the step runs
            // without it.
            step = steps_[done_];
        }
        bool ok = RunStep(step);
        if (!ok && connFd_ >= 0 && !writeClosed_) {
            // No reply to what went wrong, and the client hears at once
            // that nothing more will come.
            shutdown(connFd_, SHUT_WR);
            writeClosed_ = true;
        }
        {
            std::lock_guard lock(mutex_);
            // done_ moves only after the whole step, its reply included, so an idle server has
            // handed every reply to the socket.
            if (ok) ++done_;
            else failed_ = true;
        }
        changed_.notify_all();
        if (!ok) return;
    }
}

bool FakeSmtpServer::Accept() {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    for (;;) {
        SetWaiting(listenFd_, POLLIN);
        const int ready = poll(fds, 2, -1);
        SetWaiting(-1, 0);
        if (ready < 0) {
            if (errno == EINTR) continue;
            Fail("poll for a client: " + ErrorText(errno));
            return false;
        }
        // A stop wins over a client that arrives at the same moment.
        if (fds[1].revents != 0) return false;
        connFd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connFd_ >= 0) break;
        // These errors mean that there is no client to take after all, for example one that gave
        // up before accept4, so the wait starts again.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            Fail("accept: " + ErrorText(errno));
            return false;
        }
    }
    // A second client is refused instead of waiting unanswered in the backlog.
    close(listenFd_);
    // Keeps the destructor from closing the same number a second time, when it might belong to
    // another descriptor.
    listenFd_ = -1;
    int one = 1;
    // Sends small replies at once instead of letting the kernel hold them back to join them with
    // later ones.
    setsockopt(connFd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

// Waits for the client or the wake pipe, without a time limit. Ready also covers an error or
// hangup on the connection; the recv or send that follows finds out which.
FakeSmtpServer::Wait FakeSmtpServer::WaitFor(short events) {
    pollfd fds[2] = {{connFd_, events, 0}, {wakeRead_, POLLIN, 0}};
    for (;;) {
        SetWaiting(connFd_, events);
        const int ready = poll(fds, 2, -1);
        SetWaiting(-1, 0);
        if (ready >= 0) break;
        if (errno != EINTR) {
            Fail("poll: " + ErrorText(errno));
            return Wait::Closed;
        }
    }
    if (fds[1].revents != 0) return Wait::Stopped;
    return Wait::Ready;
}

// Takes in whatever has arrived. True means go on, possibly without new bytes, so callers loop.
// False with eof set means that the client is gone; false without it means a stop or a failure
// already recorded.
bool FakeSmtpServer::Fill(bool& eof) {
    eof = false;
    if (tls_) {
        // Bytes that the TLS layer has already taken from the socket no longer make it readable,
        // so polling first could wait for data that is already here.
        if (!tls_->HasPending() && WaitFor(POLLIN) != Wait::Ready) return false;
        std::string got;
        const long n = tls_->ReadAvailable(got);
        if (n == 0) return true;
        std::lock_guard lock(mutex_);
        if (n > 0) {
            input_ += got;
            received_ += got;
            return true;
        }
        eof = true;
        clientClosed_ = true;
        return false;
    }
    if (WaitFor(POLLIN) != Wait::Ready) return false;
    char buffer[65536];
    ssize_t n = recv(connFd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
        input_.append(buffer, static_cast<size_t>(n));
        // received_ is read by the test's thread and needs the lock; input_ belongs to the script
        // thread alone.
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    // A reset counts as the end of the connection just like an orderly close; the step that was
    // reading decides whether that is a failure.
    if (n == 0 || errno == ECONNRESET) {
        eof = true;
        std::lock_guard lock(mutex_);
        clientClosed_ = true;
        return false;
    }
    Fail("recv: " + ErrorText(errno));
    return false;
}

// On a plain connection the sends do not block; a full socket buffer leads to WaitFor(), which the
// destructor can interrupt. With peerMayClose, a client that has left is noted in clientClosed_
// instead of being recorded as a failure.
bool FakeSmtpServer::SendAll(const std::string& bytes, bool peerMayClose) {
    if (tls_) {
        if (tls_->Send(bytes)) return true;
        Fail("send " + Visible(bytes) + " over TLS: " + tls_->Error());
        return false;
    }
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(connFd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent += static_cast<size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (WaitFor(POLLOUT) != Wait::Ready) return false;
        } else if (errno != EINTR) {
            if (peerMayClose && (errno == ECONNRESET || errno == EPIPE)) {
                std::lock_guard lock(mutex_);
                clientClosed_ = true;
                return false;
            }
            Fail("send " + Visible(bytes) + ": " + ErrorText(errno));
            return false;
        }
    }
    return true;
}

// Takes one line out of input_ without its CRLF and leaves later bytes for the next step. The step
// serves only to word the failure.
bool FakeSmtpServer::ReadLine(const Step& step, std::string& line) {
    size_t searched = 0;
    for (;;) {
        size_t end = input_.find("\r\n", searched);
        if (end != std::string::npos) {
            line = input_.substr(0, end);
            input_.erase(0, end + 2);
            return true;
        }
        // Goes back one byte because the CR may have come without its LF: after "QUIT\r" the
        // search resumes at 4 and finds the pair once "\n" arrives.
        searched = input_.empty() ? 0 : input_.size() - 1;
        bool eof = false;
        if (!Fill(eof)) {
            if (eof) {
                std::string want = step.kind == Kind::ExpectAny ? std::string("any line") : Visible(step.text);
                Fail("expected " + want + ", but the client closed the connection" +
                     (input_.empty() ? std::string() : " after " + Visible(input_)));
            }
            return false;
        }
    }
}

// Stores the message with its line ends and with any dots the client doubled still in place. When
// false, eof tells a client that closed from a stop or a failure.
bool FakeSmtpServer::ReadMessage(bool& eof) {
    size_t searched = 0;
    for (;;) {
        // An empty message is the end line alone, right after the DATA reply.
        if (input_.compare(0, 3, ".\r\n") == 0) {
            input_.erase(0, 3);
            std::lock_guard lock(mutex_);
            lastMessage_.clear();
            return true;
        }
        size_t end = input_.find("\r\n.\r\n", searched);
        if (end != std::string::npos) {
            std::lock_guard lock(mutex_);
            // Keeps the CRLF of the last line and drops the dot line: for "Hi\r\n.\r\n" end is 2,
            // the message is the first 4 bytes and 7 are erased.
            lastMessage_ = input_.substr(0, end + 2);
            input_.erase(0, end + 5);
            return true;
        }
        // Up to 4 of the 5 end bytes may already be here: with "Hi\r\n.\r" the size is 6 and the
        // search resumes at 2, where the end begins.
        searched = input_.size() < 4 ? 0 : input_.size() - 4;
        if (!Fill(eof)) return false;
    }
}

// Answers commands by rule until QUIT or until the client leaves, over any number of transactions.
// Both endings complete the step; a line that no rule matches fails it.
bool FakeSmtpServer::RunConversation(const Step& step) {
    if (connFd_ < 0) {
        Fail("cannot converse: the connection is reset");
        return false;
    }
    int accepted = 0;  // recipients of the open transaction
    for (;;) {
        std::string line;
        size_t end;
        while ((end = input_.find("\r\n")) == std::string::npos) {
            bool eof = false;
            if (!Fill(eof)) return eof;  // the client may end the session at any command
        }
        line = input_.substr(0, end);
        input_.erase(0, end + 2);
        // The first matching rule wins, so a longer prefix must stand before a shorter one that
        // covers it, and an empty prefix, which matches everything, belongs last.
        const auto rule = std::find_if(step.rules.begin(), step.rules.end(),
                                       [&](const Rule& r) { return line.compare(0, r.prefix.size(), r.prefix) == 0; });
        if (rule == step.rules.end()) {
            Fail("no rule answers " + Visible(line));
            return false;
        }
        if (line.starts_with("MAIL") || line == "RSET") accepted = 0;
        // Only recipients answered with a 2xx reply count: after one "250" and one "550", accepted
        // is 1.
        if (line.starts_with("RCPT") && rule->reply.starts_with("2")) ++accepted;
        // If the client left before its reply, the step counts as done; after a stop or another
        // error it does not.
        if (!SendAll(rule->reply + "\r\n", true)) return ClientClosed();
        if (line == "QUIT") return true;
        // Without a 354 reply no message follows, so the next line is read as a command again.
        if (!line.starts_with("DATA") || !rule->reply.starts_with("354")) continue;
        bool eof = false;
        if (!ReadMessage(eof)) return eof;  // a message cut short is never delivered
        if (accepted > 0) {
            std::lock_guard lock(mutex_);
            // Counts messages, not recipients: a message with three accepted recipients adds 1.
            ++delivered_;
        }
        if (!SendAll(accepted > 0 ? "250 queued\r\n" : "554 no valid recipients\r\n", true)) return ClientClosed();
        accepted = 0;
    }
}

bool FakeSmtpServer::RunStep(const Step& step) {
    // After a half-close the server can still read but not send. Steps that only read therefore
    // test connFd_ alone, while Send, Close and StartTls need writable.
    bool writable = connFd_ >= 0 && !writeClosed_;
    switch (step.kind) {
    case Kind::Send:
        if (!writable) {
            Fail("cannot send " + Visible(step.text) + ": the connection is closed");
            return false;
        }
        return SendAll(step.text);

    case Kind::Expect:
    case Kind::ExpectAny:
    case Kind::ExpectPrefix: {
        std::string line;
        if (connFd_ < 0 || !ReadLine(step, line)) {
            if (connFd_ < 0) Fail("cannot read a line: the connection is reset");
            return false;
        }
        if (step.kind == Kind::Expect && line != step.text) {
            Fail("expected " + Visible(step.text) + ", got " + Visible(line));
            return false;
        }
        if (step.kind == Kind::ExpectPrefix && line.compare(0, step.text.size(), step.text) != 0) {
            Fail("expected a line starting with " + Visible(step.text) + ", got " + Visible(line));
            return false;
        }
        // A callback takes precedence over the fixed reply; an empty result from either sends
        // nothing.
        const std::string reply = step.answer ? step.answer(line) : step.reply;
        return reply.empty() || SendAll(reply + "\r\n");
    }

    case Kind::ReadData: {
        if (connFd_ < 0) {
            Fail("cannot read a message: the connection is reset");
            return false;
        }
        bool eof = false;
        if (!ReadMessage(eof)) {
            if (eof) Fail("the client closed the connection inside a message, after " +
                          std::to_string(input_.size()) + " bytes of it");
            return false;
        }
        return step.reply.empty() || SendAll(step.reply + "\r\n");
    }

    case Kind::Converse: return RunConversation(step);

    case Kind::Hold: {
        // Sets the waiting fields directly, since SetWaiting() would lock mutex_ a second time.
        // The -1 tells Stuck() that no descriptor can end this wait.
        std::unique_lock lock(mutex_);
        waiting_ = true;
        waitFd_ = -1;
        changed_.notify_all();
        changed_.wait(lock, [this] { return stopping_ || releases_ > 0; });
        waiting_ = false;
        // A stop leaves the step undone and uses up no release.
        if (stopping_) return false;
        --releases_;
        return true;
    }

    case Kind::WaitForClose:
        if (connFd_ < 0) {
            Fail("cannot wait for the client to close: the connection is reset");
            return false;
        }
        for (;;) {
            bool eof = false;
            // Bytes that still arrive are recorded in received_ and do not end the step; only the
            // client's close completes it.
            if (!Fill(eof)) return eof;
        }

    case Kind::Close:
        if (!writable) {
            Fail("cannot close: the connection is already closed");
            return false;
        }
        // Half-close: the client reads end of stream, while its late bytes
        // are still taken in instead of drawing a reset.
        shutdown(connFd_, SHUT_WR);
        writeClosed_ = true;
        return true;

    case Kind::Reset: {
        if (connFd_ < 0) {
            Fail("cannot reset: the connection is already reset");
            return false;
        }
        // Lingering switched on with zero seconds makes close() send a reset instead of an orderly
        // end of stream.
        linger hard{1, 0};
        setsockopt(connFd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        tls_.reset();
        close(connFd_);
        // Later steps test for -1 and fail with a message of their own instead of using a closed
        // descriptor.
        connFd_ = -1;
        return true;
    }

    case Kind::StartTls: {
        if (!writable || tls_) {
            Fail(tls_ ? "cannot start TLS: TLS is on already" : "cannot start TLS: the connection is closed");
            return false;
        }
        // Plain and decrypted bytes share input_, so anything left from before the handshake would
        // later be read as if it had come over TLS.
        if (!input_.empty()) {
            Fail("bytes before the TLS handshake: " + Visible(input_));
            return false;
        }
        SSL_CTX* context = TestPki::Get().NewServerContext(step.certificate);
        tls_ = std::make_unique<TlsServerEnd>(connFd_, context);
        // SSL_CTX is reference counted; this gives up only the reference held here.
        SSL_CTX_free(context);
        const bool completed = tls_->Handshake();
        // The expected outcome is reversed: a failed handshake completes the step, and a completed
        // one is the failure. Either way tls_ is dropped.
        if (step.handshake == Handshake::Fails) {
            if (completed) Fail("the client completed a TLS handshake that it should have refused");
            tls_.reset();
            return !completed;
        }
        if (!completed) Fail("TLS handshake: " + tls_->Error());
        return completed;
    }
    }
    return false;
}

// Binds a port chosen by the system without ever listening on it, then closes it, which gives a
// test a number for trying a refused connection.
uint16_t ClosedPort() {
    const int fd = BindTcp("127.0.0.1", 0);
    if (fd < 0) Throw("bind");
    const uint16_t port = LocalPort(fd);
    close(fd);
    return port;
}

}  // namespace testsupport
