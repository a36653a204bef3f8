// SPDX-License-Identifier: MIT
// The attempts of one connection: each a non-blocking connect() watched for
// writability, an outcome that connect() gives at once reported from the
// loop, the attempt delay of RFC 8305 section 5 as a loop timer, and the
// choice of the failure to report when every attempt fails.
#include "platform/ConnectRace.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/SocketErrors.h"

namespace platform {

namespace {

// connect() errors that are the attempt's outcome rather than a refusal to
// start: they are reported from the loop, like any other outcome.
bool IsConnectOutcome(int err) {
    return err == ECONNREFUSED || err == ETIMEDOUT || err == ECONNRESET || err == EHOSTUNREACH || err == EHOSTDOWN;
}

// What a failure tells the user, most first: the host answered and nothing
// listens there; something on the way refused or cut the attempt; there is
// no way to the host; nothing answered at all; this machine could not try.
int Rank(int error) {
    using namespace socket_error;
    switch (error) {
    case kConnectionRefused: return 0;
    case kConnectionReset:
    case kConnectionAborted:
    case kPermissionDenied: return 1;
    case kHostUnreachable:
    case kHostDown:
    case kNetworkUnreachable:
    case kNetworkDown: return 2;
    case kTimedOut: return 3;
    default: return 4;
    }
}

}  // namespace

ConnectRace::ConnectRace(EventLoop& loop, Progress progress, Outcome outcome)
    : loop_(loop), progress_(std::move(progress)), outcome_(std::move(outcome)),
      delayTimer_(loop, [this] { DelayPassed(); }) {}

ConnectRace::~ConnectRace() { Stop(); }

int ConnectRace::Start(std::vector<SocketAddress> addresses, std::vector<std::string> names, uint16_t port,
                       std::chrono::milliseconds delay) {
    Stop();
    addresses_ = std::move(addresses);
    names_ = std::move(names);
    port_ = port;
    delay_ = delay;
    for (SocketAddress& a : addresses_) a.SetPort(port);
    next_ = 0;
    error_ = 0;
    failure_.clear();
    running_ = true;
    if (!StartNext({})) return 0;
    if (!attempts_.empty()) return 0;
    running_ = false;
    return error_;
}

void ConnectRace::Stop() {
    for (const Attempt& a : attempts_) Close(a);
    attempts_.clear();
    delayTimer_.Stop();
    loop_.Cancel(early_);
    running_ = false;
    ++run_;
}

bool ConnectRace::Report(const std::string& text) {
    if (addresses_.size() < 2 || !progress_) return true;
    std::weak_ptr<char> alive = alive_;
    const uint64_t run = run_;
    progress_(text);
    return !alive.expired() && run == run_;
}

bool ConnectRace::StartNext(std::string why, const char* also) {
    while (next_ < addresses_.size()) {
        const size_t index = next_++;
        const std::string& name = names_[index];
        if (!Report(why.empty() ? "Connecting to " + name + " port " + std::to_string(port_)
                                : why + "; trying " + name + also))
            return false;
        const int error = Launch(index);
        if (error == 0) {
            if (next_ < addresses_.size()) delayTimer_.Start(delay_);
            return true;
        }
        why = name + ": " + SocketErrorText(error);
        also = "";
    }
    delayTimer_.Stop();
    return why.empty() || Report(why);
}

int ConnectRace::Launch(size_t index) {
    const SocketAddress& address = addresses_[index];
    const int fd = ::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        const int error = SocketErrorFromErrno(errno);
        Note(error, "cannot create socket: " + DescribeSocketError(error));
        return error;
    }
    // One short command line must not wait for Nagle.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    int err = 0;
    if (::connect(fd, address.Get(), address.length) != 0) err = errno;
    if (err != 0 && err != EINPROGRESS && err != EINTR && !IsConnectOutcome(err)) {
        ::close(fd);
        const int error = SocketErrorFromErrno(err);
        Note(error, DescribeSocketError(error));
        return error;
    }
    if (IsConnectOutcome(err)) {
        attempts_.push_back({index, fd, SocketErrorFromErrno(err)});
        loop_.Schedule(early_);
    } else {
        attempts_.push_back({index, fd, 0});
        loop_.Watch(fd, EventLoop::kWrite, [this, fd](unsigned) { Ready(fd); });
    }
    return 0;
}

void ConnectRace::Ready(int fd) {
    const auto it = std::find_if(attempts_.begin(), attempts_.end(), [fd](const Attempt& a) { return a.fd == fd; });
    if (it == attempts_.end()) return;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == EINPROGRESS || err == EALREADY) return;  // not yet
    const size_t attempt = static_cast<size_t>(it - attempts_.begin());
    if (err != 0)
        Failed(attempt, SocketErrorFromErrno(err));
    else
        Won(attempt);
}

void ConnectRace::Won(size_t attempt) {
    const Attempt winner = attempts_[attempt];
    for (size_t i = 0; i < attempts_.size(); ++i)
        if (i != attempt) Close(attempts_[i]);
    attempts_ = {winner};
    delayTimer_.Stop();
    loop_.Cancel(early_);
    // Until the owner has it, Stop() closes the winner too.
    if (!Report("Connected to " + names_[winner.index] + " port " + std::to_string(port_))) return;
    attempts_.clear();
    running_ = false;
    loop_.Unwatch(winner.fd);
    outcome_(winner.fd, winner.index, 0);
}

void ConnectRace::Failed(size_t attempt, int error) {
    const size_t index = attempts_[attempt].index;
    Close(attempts_[attempt]);
    attempts_.erase(attempts_.begin() + static_cast<std::ptrdiff_t>(attempt));
    Note(error, DescribeSocketError(error));
    if (!StartNext(names_[index] + ": " + SocketErrorText(error)) || !attempts_.empty()) return;
    running_ = false;
    outcome_(-1, 0, error_);
}

void ConnectRace::DelayPassed() {
    // An outcome that connect() gave at once is no silence: report it first.
    if (std::any_of(attempts_.begin(), attempts_.end(), [](const Attempt& a) { return a.early != 0; })) {
        loop_.Cancel(early_);
        ReportEarlyOutcome();
        return;
    }
    // The attempt started last has not been answered.
    StartNext(names_[next_ - 1] + ": no answer after " + std::to_string(delay_.count()) + " ms", " as well");
}

void ConnectRace::ReportEarlyOutcome() {
    const auto early = [](const Attempt& a) { return a.early != 0; };
    const auto it = std::find_if(attempts_.begin(), attempts_.end(), early);
    if (it == attempts_.end()) return;
    std::weak_ptr<char> alive = alive_;
    const uint64_t run = run_;
    Failed(static_cast<size_t>(it - attempts_.begin()), it->early);
    if (!alive.expired() && run == run_ && std::any_of(attempts_.begin(), attempts_.end(), early))
        loop_.Schedule(early_);
}

void ConnectRace::Note(int error, std::string description) {
    // The earliest address's failure among those that tell as much.
    if (error_ != 0 && Rank(error) >= Rank(error_)) return;
    error_ = error;
    failure_ = std::move(description);
}

void ConnectRace::Close(const Attempt& attempt) {
    if (attempt.early == 0) loop_.Unwatch(attempt.fd);
    ::close(attempt.fd);
}

}  // namespace platform
