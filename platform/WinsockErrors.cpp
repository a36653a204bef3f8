// The one place where errno and getaddrinfo() codes become the socket error
// numbers of the desktop platform (WSABASEERR + the BSD numbering), and the
// English descriptions of those numbers.
#include "platform/WinsockErrors.h"

#include <netdb.h>

#include <cerrno>

namespace platform {

namespace {
// Winsock's own "a system call that should never fail has failed": the
// number for errno values that have no socket counterpart. 10000 + errno
// would not do: Linux and BSD number errno differently, so it would give
// wrong meanings (Linux EDEADLK 35 would read as 10035 "would block").
constexpr int kSysCallFailure = 10107;
}  // namespace

// Turns one errno value into one socket number, and gives 0 only for 0, because an errno with no
// case of its own ends at the default. A caller can therefore take any non-zero result as a
// failure. Each number returned here also has its own text in WSocketErrorDesc, so a new case
// needs a line there too.
int ErrnoToWinsock(int err) {
    if (err == 0) return 0;
#if defined(EWOULDBLOCK) && EWOULDBLOCK != EAGAIN
    // Tested ahead of the switch because on systems where EWOULDBLOCK equals EAGAIN, a second case
    // label with the same value would not compile. There the EAGAIN case does the work.
    if (err == EWOULDBLOCK) return WSAEWOULDBLOCK;
#endif
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
    // Same arrangement as above: Linux gives ENOTSUP and EOPNOTSUPP one value, so the EOPNOTSUPP
    // case covers both and this test drops out.
    if (err == ENOTSUP) return 10045;
#endif
    // Several errno values share a number, so the mapping cannot be turned back into errno. The
    // bare numbers are those that the header's enum has no name for.
    switch (err) {
        case EINTR: return WSAEINTR;
        case EBADF: return WSAEBADF;
        case EACCES: return WSAEACCES;
        case EPERM: return WSAEACCES;  // a firewall rule refusing connect()
        case EFAULT: return WSAEFAULT;
        case EINVAL: return WSAEINVAL;
        case EMFILE: return WSAEMFILE;
        // The system-wide file limit and the per-process one both read as 10024.
        case ENFILE: return WSAEMFILE;
        case EAGAIN: return WSAEWOULDBLOCK;
        // A non-blocking connect() that has only been started reports EINPROGRESS on POSIX systems
        // and comes out as 10036, not 10035, so code waiting for a connection must test for that
        // number.
        case EINPROGRESS: return WSAEINPROGRESS;
        case EALREADY: return WSAEALREADY;
        case ENOTSOCK: return WSAENOTSOCK;
        case EDESTADDRREQ: return 10039;
        case EMSGSIZE: return WSAEMSGSIZE;
        case EPROTOTYPE: return 10041;
        case ENOPROTOOPT: return 10042;
        case EPROTONOSUPPORT: return 10043;
        case ESOCKTNOSUPPORT: return 10044;
        case EOPNOTSUPP: return 10045;
        case EPFNOSUPPORT: return 10046;
        case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
        case EADDRINUSE: return WSAEADDRINUSE;
        case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
        case ENETDOWN: return WSAENETDOWN;
        case ENETUNREACH: return WSAENETUNREACH;
        case ENETRESET: return 10052;
        case ECONNABORTED: return WSAECONNABORTED;
        // A write to a connection that can no longer send gives EPIPE, which has no socket number
        // of its own; it joins ECONNABORTED at 10053.
        case EPIPE: return WSAECONNABORTED;
        case ECONNRESET: return WSAECONNRESET;
        case ENOBUFS: return WSAENOBUFS;
        case ENOMEM: return WSAENOBUFS;
        case EISCONN: return 10056;
        case ENOTCONN: return WSAENOTCONN;
        case ESHUTDOWN: return WSAESHUTDOWN;
        case ETOOMANYREFS: return 10059;
        case ETIMEDOUT: return WSAETIMEDOUT;
        case ECONNREFUSED: return WSAECONNREFUSED;
        case ELOOP: return 10062;
        case ENAMETOOLONG: return 10063;
        case EHOSTDOWN: return 10064;
        case EHOSTUNREACH: return WSAEHOSTUNREACH;
        case ENOTEMPTY: return 10066;
        case EUSERS: return 10068;
        case EDQUOT: return 10069;
        case ESTALE: return 10070;
        case EREMOTE: return 10071;
        // The raw errno is not passed on: ENOENT, for example, becomes 10107, which
        // WSocketErrorDesc calls "System call failure".
        default: return kSysCallFailure;
    }
}

// savedErrno counts only for EAI_SYSTEM. The caller must copy errno right after getaddrinfo()
// returns, before another call can overwrite it.
int ResolverToWinsock(int eai, int savedErrno) {
    if (eai == 0) return 0;
    switch (eai) {
        // The guarded labels are not defined on every system. All of them fall through to 11001,
        // so a name that exists but has no address also reads as "Host not found", not as 11004.
        case EAI_NONAME:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
#endif
            return WSAHOST_NOT_FOUND;
        case EAI_AGAIN: return WSATRY_AGAIN;
        case EAI_FAIL: return WSANO_RECOVERY;
#ifdef EAI_SYSTEM
        // With EAI_SYSTEM the real cause is in errno: ECONNREFUSED gives 10061. A saved errno of 0
        // must not reach ErrnoToWinsock, which would return 0 and make the failed lookup look like
        // a success.
        case EAI_SYSTEM: return savedErrno ? ErrnoToWinsock(savedErrno) : WSANO_RECOVERY;
#endif
        default: return WSANO_RECOVERY;
    }
}

// Expects a number that has already been mapped; a raw errno such as 2 falls to the default text.
// The table also describes numbers that neither mapping function returns, such as 10067 and 10093.
std::string WSocketErrorDesc(int code) {
    switch (code) {
        case 0: return "No Error";
        case 10004: return "Interrupted system call";
        case 10009: return "Bad file number";
        case 10013: return "Permission denied";
        case 10014: return "Bad address";
        case 10022: return "Invalid argument";
        case 10024: return "Too many open files";
        case 10035: return "Operation would block";
        case 10036: return "Operation now in progress";
        case 10037: return "Operation already in progress";
        case 10038: return "Socket operation on non-socket";
        case 10039: return "Destination address required";
        case 10040: return "Message too long";
        case 10041: return "Protocol wrong type for socket";
        case 10042: return "Protocol not available";
        case 10043: return "Protocol not supported";
        case 10044: return "Socket type not supported";
        case 10045: return "Operation not supported on socket";
        case 10046: return "Protocol family not supported";
        case 10047: return "Address family not supported by protocol family";
        case 10048: return "Address already in use";
        case 10049: return "Address not available";
        case 10050: return "Network is down";
        case 10051: return "Network is unreachable";
        case 10052: return "Network dropped connection on reset";
        case 10053: return "Connection aborted";
        case 10054: return "Connection reset by peer";
        case 10055: return "No buffer space available";
        case 10056: return "Socket is already connected";
        case 10057: return "Socket is not connected";
        case 10058: return "Can't send after socket shutdown";
        case 10059: return "Too many references: can't splice";
        case 10060: return "Connection timed out";
        case 10061: return "Connection refused";
        case 10062: return "Too many levels of symbolic links";
        case 10063: return "File name too long";
        case 10064: return "Host is down";
        case 10065: return "No route to host";
        case 10066: return "Directory not empty";
        case 10067: return "Too many processes";
        case 10068: return "Too many users";
        case 10069: return "Disc quota exceeded";
        case 10070: return "Stale NFS file handle";
        case 10071: return "Too many levels of remote in path";
        case 10091: return "Network subsystem is unusable";
        case 10092: return "Winsock DLL cannot support this application";
        case 10093: return "Winsock not initialized";
        case 10101: return "Disconnect";
        case 10107: return "System call failure";
        case 11001: return "Host not found";
        case 11002: return "Non-authoritative host not found";
        case 11003: return "Non-recoverable error";
        case 11004: return "Valid name, no data record of requested type";
        default: return "Not a WinSock error";
    }
}

}  // namespace platform
