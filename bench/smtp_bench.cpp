// SPDX-License-Identifier: MIT
// smtp_bench: the component's side of the benchmarks run by bench/run. It
// drives one TSmtpCli on a PollLoop through one of three workloads (a plain
// message with a long body, many short messages in one session, one message
// with an attachment) against a server on 127.0.0.1, and prints the elapsed
// time and the process's peak resident memory. With --save FILE it sends the
// same workload to a small recording sink inside this process instead, and
// writes the first message exactly as it went out between DATA and the final
// "." (dot-stuffing undone, CR LF line ends), so that the peers can send the
// identical bytes.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include "platform/PollLoop.h"
#include "platform/Object.h"
#include "smtp/Base64.h"
#include "smtp/SmtpProt.h"

namespace {

struct Options {
    std::string host = "127.0.0.1";
    std::string port;
    std::string mode;  // plain, many, attach
    int lines = 5000;
    int count = 1000;
    std::string file;
    std::string save;
    int limitSeconds = 900;
    // TLS from the first byte and a PLAIN login, for the server's TLS port.
    std::string caFile;
    std::string user;
    std::string password;
    int recipients = 1;        // rcpt@example.org, or rcpt1@ ... rcptN@ for more
    bool pipelining = false;   // PIPELINING where the server offers it
};

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: smtp_bench MODE [--port P] [--host H] [--save FILE] [--limit SECONDS]\n"
                 "  MODE: plain [--lines N]   one message with an N-line body (default 5000)\n"
                 "        many [--count N]    N short messages in one session (default 1000)\n"
                 "        attach --file PATH  one message with PATH attached\n"
                 "        encode              the speed of each base64 kernel on 64 MiB in memory\n"
                 "  --save FILE  send to an in-process sink and write the first message there\n"
                 "  --implicit-tls CA_FILE USER PASSWORD  TLS from the first byte, then AUTH PLAIN\n"
                 "  --rcpts N     N recipients per message, rcpt1@example.org and on (default 1: rcpt@example.org)\n"
                 "  --pipelining  EHLO, and PIPELINING where the server offers it\n");
    std::exit(2);
}

Options ParseArgs(int argc, char** argv) {
    Options o;
    if (argc < 2) Usage();
    o.mode = argv[1];
    if (o.mode != "plain" && o.mode != "many" && o.mode != "attach" && o.mode != "encode") Usage();
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--implicit-tls") {
            if (i + 3 >= argc) Usage();
            o.caFile = argv[++i];
            o.user = argv[++i];
            o.password = argv[++i];
            continue;
        }
        if (a == "--pipelining") {
            o.pipelining = true;
            continue;
        }
        if (i + 1 >= argc) Usage();
        const char* v = argv[++i];
        if (a == "--port")
            o.port = v;
        else if (a == "--host")
            o.host = v;
        else if (a == "--lines")
            o.lines = std::atoi(v);
        else if (a == "--count")
            o.count = std::atoi(v);
        else if (a == "--file")
            o.file = v;
        else if (a == "--save")
            o.save = v;
        else if (a == "--limit")
            o.limitSeconds = std::atoi(v);
        else if (a == "--rcpts")
            o.recipients = std::atoi(v);
        else
            Usage();
    }
    if (o.save.empty() && o.port.empty() && o.mode != "encode") Usage();
    if (o.mode == "attach" && o.file.empty()) Usage();
    if (o.lines < 0 || o.count < 1 || o.limitSeconds < 1 || o.recipients < 1 || o.recipients > 100) Usage();
    return o;
}

// Accepts one connection on 127.0.0.1, answers every command with success,
// and records the first message's content. Blocking I/O on its own thread;
// it never touches the client or its loop.
class RecordingSink {
public:
    explicit RecordingSink(std::string outPath) : outPath_(std::move(outPath)) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listenFd_, 1) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::perror("sink");
            std::exit(1);
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~RecordingSink() {
        if (thread_.joinable()) thread_.join();
        if (listenFd_ >= 0) ::close(listenFd_);
    }
    int Port() const { return port_; }
    // Waits for the session to end; true when a message was recorded whole.
    bool Finish() {
        if (thread_.joinable()) thread_.join();
        return recorded_;
    }

private:
    void Reply(int fd, const char* text) {
        size_t left = std::strlen(text);
        while (left > 0) {
            const ssize_t n = ::send(fd, text, left, MSG_NOSIGNAL);
            if (n <= 0) return;
            text += n;
            left -= static_cast<size_t>(n);
        }
    }

    void Serve() {
        // A client that never comes must not keep the benchmark waiting.
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 30000) != 1) return;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) return;
        const int readFd = ::dup(fd);
        std::FILE* in = ::fdopen(readFd, "r");
        std::FILE* out = nullptr;
        char* line = nullptr;
        size_t cap = 0;
        bool inData = false;
        int messages = 0;
        Reply(fd, "220 sink ready\r\n");
        for (;;) {
            const ssize_t n = ::getline(&line, &cap, in);
            if (n <= 0) break;
            if (inData) {
                if (n == 3 && std::memcmp(line, ".\r\n", 3) == 0) {
                    inData = false;
                    if (out) {
                        recorded_ = std::fclose(out) == 0;
                        out = nullptr;
                    }
                    ++messages;
                    Reply(fd, "250 2.0.0 Ok: recorded\r\n");
                    continue;
                }
                if (out) {
                    // A doubled leading dot stands for one (RFC 5321 section 4.5.2).
                    const char* text = line[0] == '.' ? line + 1 : line;
                    std::fwrite(text, 1, static_cast<size_t>(n) - (text - line), out);
                }
                continue;
            }
            if (strncasecmp(line, "DATA", 4) == 0) {
                inData = true;
                if (messages == 0) {
                    out = std::fopen(outPath_.c_str(), "wb");
                    if (out) std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
                }
                Reply(fd, "354 End data with <CR><LF>.<CR><LF>\r\n");
            } else if (strncasecmp(line, "QUIT", 4) == 0) {
                Reply(fd, "221 2.0.0 Bye\r\n");
                break;
            } else {
                Reply(fd, "250 2.0.0 Ok\r\n");
            }
        }
        if (out) std::fclose(out);  // cut short: not recorded
        std::free(line);
        std::fclose(in);
        ::close(fd);
    }

    std::string outPath_;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> recorded_{false};
};

// The plain body: fixed text, with a line that starts with a dot now and
// then so that dot-stuffing is part of the work.
std::string BodyLine(int n) {
    char text[128];
    if (n % 250 == 0)
        std::snprintf(text, sizeof text, ".%05d starts with a dot, which the wire doubles and the server restores.",
                      n);
    else
        std::snprintf(text, sizeof text, "Line %05d: the quick brown fox jumps over the lazy dog, 0123456789.", n);
    return text;
}

// The run's time bound: a benchmark that hangs ends by itself.
void OnAlarm(int) {
    static const char text[] = "smtp_bench: time limit reached\n";
    (void)!::write(2, text, sizeof text - 1);
    ::_exit(1);
}

// The peak resident set of this program's own address space (VmHWM). Not
// getrusage: its ru_maxrss also counts the image of the process that forked
// this one before the exec.
long PeakRssKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kb = -1;
    if (status) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
        std::fclose(status);
    }
    return kb;
}

// Each kernel over the same 64 MiB, best of five passes, in the blocks the
// attachment path encodes (1024 lines of 45 bytes).
int EncodeSpeeds() {
    const size_t total = 64u << 20, block = 1024 * 45;
    std::vector<unsigned char> in(total);
    std::mt19937 random(1);
    for (auto& b : in) b = static_cast<unsigned char>(random());
    std::vector<char> out(smtp::base64::EncodedSize(block));
    for (const auto& kernel : smtp::base64::AvailableKernels()) {
        double best = 1e9;
        for (int pass = 0; pass < 5; ++pass) {
            const auto start = std::chrono::steady_clock::now();
            for (size_t at = 0; at + block <= total; at += block) kernel.encode(in.data() + at, block, out.data());
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::printf("kernel=%s%s input_gb_per_s=%.2f\n", kernel.name,
                    &kernel == &smtp::base64::ChosenKernel() ? "(chosen)" : "", total / best / 1e9);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options opt = ParseArgs(argc, argv);
    if (opt.mode == "encode") return EncodeSpeeds();

    std::unique_ptr<RecordingSink> sink;
    std::string port = opt.port;
    std::string host = opt.host;
    if (!opt.save.empty()) {
        sink = std::make_unique<RecordingSink>(opt.save);
        port = std::to_string(sink->Port());
        host = "127.0.0.1";
    }

    platform::PollLoop loop;
    smtp::TSmtpCli client(nullptr, loop);
    client.SetHost(host);
    client.SetPort(port);
    client.SetSignOn("bench.localdomain");
    client.SetFromName("sender@example.org");
    if (opt.recipients == 1)
        client.RcptName().Add("rcpt@example.org");
    else
        for (int i = 1; i <= opt.recipients; ++i) client.RcptName().Add("rcpt" + std::to_string(i) + "@example.org");
    client.SetPipelining(opt.pipelining);
    client.SetHdrFrom("Bench Sender <sender@example.org>");
    client.SetHdrTo("Bench Recipient <rcpt@example.org>");
    if (!opt.caFile.empty()) {
        client.SetSecurity(smtp::smtpSecurityImplicitTls);
        client.SetCaFile(opt.caFile);
        client.SetUserName(opt.user);
        client.SetPassword(opt.password);
        client.SetAuthMechanism(smtp::smtpAuthPlain);
    }

    platform::TStringList body;
    int messages = 1;
    if (opt.mode == "plain") {
        client.SetHdrSubject("Plain benchmark message");
        for (int i = 1; i <= opt.lines; ++i) body.Add(BodyLine(i));
    } else if (opt.mode == "many") {
        client.SetHdrSubject("Short benchmark message");
        body.Add("Hello,");
        body.Add("");
        body.Add("this is one of many short messages sent in one session.");
        body.Add(".A line that starts with a dot.");
        body.Add("Bye");
        messages = opt.count;
    } else {
        client.SetHdrSubject("Attachment benchmark message");
        body.Add("Hello,");
        body.Add("");
        body.Add("the attached file is the benchmark's payload.");
        platform::TStringList files;
        files.Add(opt.file);
        try {
            client.SetEmailFiles(&files);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "smtp_bench: %s\n", e.what());
            return 1;
        }
    }
    client.SetMailMessage(&body);

    int sent = 0;
    bool done = false;
    int exitCode = 0;
    auto fail = [&](const char* what, uint16_t error) {
        std::fprintf(stderr, "smtp_bench: %s failed with error %u: %s\n", what, error,
                     client.ErrorMessage().empty() ? client.LastResponse().c_str() : client.ErrorMessage().c_str());
        exitCode = 1;
        done = true;
        loop.Quit();
    };
    client.OnRequestDone = [&](platform::TObject*, smtp::TSmtpRequest rq, uint16_t error) {
        try {
            switch (rq) {
            case smtp::smtpRqOpen:
                if (error) return fail("Open", error);
                client.Mail();
                break;
            case smtp::smtpRqMail:
                if (error) return fail("Mail", error);
                if (++sent < messages)
                    client.Mail();
                else
                    client.Quit();
                break;
            case smtp::smtpRqQuit:
                if (error) return fail("Quit", error);
                done = true;
                loop.Quit();
                break;
            default:
                return fail("unexpected request", error);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "smtp_bench: %s\n", e.what());
            exitCode = 1;
            done = true;
            loop.Quit();
        }
    };

    // Run(), not RunUntil(): the latter reads the clock on every turn of the
    // loop, a cost of the harness rather than of the client. The alarm
    // bounds the run instead.
    ::signal(SIGALRM, OnAlarm);
    ::alarm(static_cast<unsigned>(opt.limitSeconds));
    const auto start = std::chrono::steady_clock::now();
    try {
        client.Open();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "smtp_bench: Open: %s\n", e.what());
        return 1;
    }
    loop.Run();
    ::alarm(0);
    if (!done) {
        std::fprintf(stderr, "smtp_bench: the loop stopped early (%d of %d messages sent)\n", sent, messages);
        return 1;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (sink && !sink->Finish()) {
        std::fprintf(stderr, "smtp_bench: the sink recorded no whole message\n");
        return 1;
    }
    if (exitCode) return exitCode;
    std::printf("mode=%s messages=%d elapsed_s=%.6f peak_rss_kb=%ld\n", opt.mode.c_str(), sent, elapsed, PeakRssKb());
    return 0;
}
