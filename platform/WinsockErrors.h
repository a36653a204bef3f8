// The error numbers that the client and its owner see, in the numbering of
// the desktop platform's socket layer, and their English descriptions.
// errno and resolver codes are mapped here once, at the socket boundary.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEMSGSIZE = 10040,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// errno value to socket error number; 0 stays 0.
int ErrnoToWinsock(int err);
// getaddrinfo() result (EAI_...) to socket error number.
int ResolverToWinsock(int eai, int savedErrno);
// Short English text: "Connection refused", "No Error", "Not a WinSock error".
std::string WSocketErrorDesc(int code);

}  // namespace platform
