// SPDX-License-Identifier: MIT
// A scripted SMTP server on 127.0.0.1 for protocol tests: it accepts one
// connection on an ephemeral port, runs the script's steps in order on its
// own thread (blocking sockets and poll) and records every byte it received,
// so that a test can assert on the exact transcript. Steps that wait for
// input have no timeout: they end when the data arrives, the peer closes, or
// the server is destroyed.
//
// A server that cannot fail the test proves nothing: a line other than the
// one expected fails the test, gets no reply, stops the script and closes
// the connection; and when the server is destroyed, the test fails unless
// the script ran to its end without a failure.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TlsTestServer.h"

namespace testsupport {

class FakeSmtpServer {
public:
    FakeSmtpServer();
    // On a loopback address (a literal) and port of the test's choosing.
    FakeSmtpServer(const std::string& address, uint16_t port);
    ~FakeSmtpServer();
    FakeSmtpServer(const FakeSmtpServer&) = delete;
    FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

    uint16_t Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }

    // One write of exactly these bytes.
    FakeSmtpServer& Send(std::string bytes);
    FakeSmtpServer& Reply(std::string line);
    // Reads one CRLF-terminated line; a different line is a failure that
    // stops the script without a reply and closes the connection.
    FakeSmtpServer& Expect(std::string line);
    FakeSmtpServer& Expect(std::string line, std::string reply);
    FakeSmtpServer& ExpectAny(std::string reply = {});
    FakeSmtpServer& ExpectPrefix(std::string prefix, std::string reply = {});
    // A line starting with prefix, answered with what reply makes of it (on
    // the server's thread): for a server whose answer depends on the
    // client's, as a SCRAM challenge does on the client's nonce.
    FakeSmtpServer& ExpectAndAnswer(std::string prefix, std::function<std::string(const std::string& line)> reply);
    // Consumes the message up to and including CRLF "." CRLF, dot-stuffing
    // left as sent.
    FakeSmtpServer& ReadData(std::string reply = {});
    // Blocks the script until Release(); a Release() that came first lets
    // one Hold() pass at once.
    FakeSmtpServer& Hold();
    FakeSmtpServer& WaitForClose();
    // Sends FIN but keeps reading, so that bytes the client is still sending
    // never turn the close into a reset; WaitForClose may follow.
    FakeSmtpServer& Close();
    // Closes with SO_LINGER 0: the client sees a reset.
    FakeSmtpServer& Reset();
    // The server end of a TLS handshake with this certificate (the test
    // CA's, TestPki::CaFile()): after "220" to STARTTLS, or as the first
    // step for TLS from the first byte. The steps after it speak through
    // TLS, and the transcript records the plain bytes. Bytes that wait
    // unread before it fail the step. With Handshake::Fails the step
    // passes only when the client refuses the handshake, and the steps
    // after it read and write the bare connection.
    enum class Handshake { Completes, Fails };
    FakeSmtpServer& StartTls(TestCertificate which = TestCertificate::Localhost,
                             Handshake outcome = Handshake::Completes);
    // A whole session in the server's own judgement, for tests whose client
    // may take several roads: each command gets the reply of the first rule
    // whose prefix it starts with, until QUIT is answered or the client
    // closes; a command that no rule names fails. After a 354 the message is
    // read as ReadData reads it, and "." is answered "250 queued" when this
    // transaction accepted a recipient (a RCPT reply starting with 2), else
    // "554 no valid recipients". Delivered() counts the messages queued.
    struct Rule {
        std::string prefix;
        std::string reply;
    };
    FakeSmtpServer& Converse(std::vector<Rule> rules);
    int Delivered() const;
    void Release();

    std::string Received() const;
    std::string LastMessage() const;
    bool Idle() const;
    bool ClientClosed() const;
    std::vector<std::string> Failures() const;
    // For tests of the server itself: hands over the failures recorded so
    // far, which then no longer fail the test at teardown.
    std::vector<std::string> TakeFailures();
    // For tests of the server itself: a script left unfinished on purpose.
    void AllowUnfinished();

    // How a failure reaches the test framework at teardown; gtest's
    // ADD_FAILURE unless a test program sets another.
    static void SetFailureReport(std::function<void(const std::string&)> report);

    // For tests whose client blocks: waits until Idle(); false past the limit.
    bool WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    enum class Kind {
        Send, Expect, ExpectAny, ExpectPrefix, ReadData, Hold, WaitForClose, Close, Reset, StartTls, Converse
    };
    struct Step {
        Kind kind;
        std::string text;
        std::string reply;
        TestCertificate certificate = TestCertificate::Localhost;
        Handshake handshake = Handshake::Completes;
        std::vector<Rule> rules = {};
        std::function<std::string(const std::string&)> answer = {};
    };
    enum class Wait { Ready, Closed, Stopped };

    FakeSmtpServer& Append(Step step);
    void Run();
    bool Accept();
    bool RunStep(const Step& step);
    bool ReadLine(const Step& step, std::string& line);
    // The message after a 354, up to and including its end line; false when
    // the connection ends first (eof tells whether the client closed it).
    bool ReadMessage(bool& eof);
    bool RunConversation(const Step& step);
    Wait WaitFor(short events);
    // Marks the script thread as waiting in poll on fd (or for Release when
    // fd is -1), or as running again when events is 0.
    void SetWaiting(int fd, short events);
    // The script waits for something only the client or the test can give.
    // Called with mutex_ held.
    bool Stuck() const;
    // What the script still had to do when the server went away.
    std::vector<std::string> Unfinished();
    static std::string Describe(const Step& step);
    // Reads what the socket has into the unconsumed input; false on EOF,
    // reset or stop.
    bool Fill(bool& eof);
    // With peerMayClose, a client that has closed or reset the connection
    // ends the send without a failure.
    bool SendAll(const std::string& bytes, bool peerMayClose = false);
    void Fail(std::string what);

    int listenFd_ = -1;
    int connFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    uint16_t port_ = 0;
    bool writeClosed_ = false;  // script thread only
    std::string input_;  // received, not yet consumed by a step; script thread only
    std::unique_ptr<TlsServerEnd> tls_;  // once StartTls has run; script thread only

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Step> steps_;
    size_t done_ = 0;
    bool failed_ = false;
    bool stopping_ = false;
    bool clientClosed_ = false;
    unsigned releases_ = 0;
    bool allowUnfinished_ = false;
    bool waiting_ = false;
    int waitFd_ = -1;
    short waitEvents_ = 0;
    std::string received_;
    std::string lastMessage_;
    int delivered_ = 0;
    std::vector<std::string> failures_;

    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens, for refused-connection tests.
uint16_t ClosedPort();

}  // namespace testsupport
