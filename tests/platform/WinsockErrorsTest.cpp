// errno and resolver codes mapped to the socket error numbers, and the
// English descriptions the client quotes in its error texts.
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

#include "platform/WinsockErrors.h"

using namespace platform;

namespace {

// Checks the two mappings and the text lookup as pure functions, with no socket opened and no name
// resolved. ErrnoToWinsock and ResolverToWinsock turn a platform code into a number, and
// WSocketErrorDesc turns that number into text. Each number expected of the mappings also has its
// text checked here, so a new mapping needs a row in both tables. The tests share no state and can
// run in any order.
struct ErrnoRow {
    int err;
    int code;
};

TEST(WinsockErrors, ErrnoTable) {
    // Several errno values may share one number, so the mapping can't be reversed: EPIPE and
    // ECONNABORTED both give 10053, and EACCES and EPERM both give 10013. On Linux EAGAIN and
    // EWOULDBLOCK are the same value, so their rows must agree.
    const ErrnoRow rows[] = {
        {0, 0},           {EINTR, 10004},        {EBADF, 10009},        {EACCES, 10013},
        {EFAULT, 10014},  {EINVAL, 10022},       {EMFILE, 10024},       {EAGAIN, 10035},
        {EWOULDBLOCK, 10035}, {EINPROGRESS, 10036}, {EALREADY, 10037},  {ENOTSOCK, 10038},
        {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040}, {EPROTOTYPE, 10041},  {ENOPROTOOPT, 10042},
        {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045}, {EPFNOSUPPORT, 10046},
        {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048}, {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
        {ENETUNREACH, 10051}, {ENETRESET, 10052}, {ECONNABORTED, 10053}, {EPIPE, 10053},
        {ECONNRESET, 10054}, {ENOBUFS, 10055},   {EISCONN, 10056},      {ENOTCONN, 10057},
        {ESHUTDOWN, 10058}, {ETOOMANYREFS, 10059}, {ETIMEDOUT, 10060},  {ECONNREFUSED, 10061},
        {ELOOP, 10062},   {ENAMETOOLONG, 10063}, {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},
        {ENOTEMPTY, 10066}, {EUSERS, 10068},     {EDQUOT, 10069},       {ESTALE, 10070},
        {EREMOTE, 10071},
        // Additions: nearest socket meaning.
        {EPERM, 10013},   {ENFILE, 10024},       {ENOMEM, 10055},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, and the streamed errno tells
    // which row failed.
    for (const auto& r : rows) EXPECT_EQ(ErrnoToWinsock(r.err), r.code) << "errno " << r.err;
}

// Catches 10000 + errno: Linux EDEADLK (35) must not read as "would block".
TEST(WinsockErrors, UnknownErrnoIsSystemCallFailure) {
    EXPECT_EQ(ErrnoToWinsock(EDEADLK), 10107);
    // ENOSYS is 38 on Linux, so plain addition would give 10038, the text for a non-socket.
    EXPECT_EQ(ErrnoToWinsock(ENOSYS), 10107);
    EXPECT_EQ(ErrnoToWinsock(EIO), 10107);
    EXPECT_EQ(WSocketErrorDesc(10107), "System call failure");
}

TEST(WinsockErrors, ResolverTable) {
    EXPECT_EQ(ResolverToWinsock(0, 0), 0);
    EXPECT_EQ(ResolverToWinsock(EAI_NONAME, 0), 11001);
#ifdef EAI_NODATA
    // Same result as EAI_NONAME, not 11004, although 11004 has a text about a missing data record.
    // The guard is there because POSIX doesn't require this constant.
    EXPECT_EQ(ResolverToWinsock(EAI_NODATA, 0), 11001);
#endif
#ifdef EAI_ADDRFAMILY
    EXPECT_EQ(ResolverToWinsock(EAI_ADDRFAMILY, 0), 11001);
#endif
    EXPECT_EQ(ResolverToWinsock(EAI_AGAIN, 0), 11002);
    EXPECT_EQ(ResolverToWinsock(EAI_FAIL, 0), 11003);
    // The second argument counts here: EAI_SYSTEM means the cause is in errno, so the result
    // equals the ECONNREFUSED row of ErrnoTable.
    EXPECT_EQ(ResolverToWinsock(EAI_SYSTEM, ECONNREFUSED), 10061);
    // With errno 0 the errno mapping alone would give 0, and a failed lookup would read as
    // success; 11003 keeps it an error.
    EXPECT_EQ(ResolverToWinsock(EAI_SYSTEM, 0), 11003);
    // Resolver codes without a closer meaning fall back to 11003. EAI_MEMORY does so too, unlike
    // the errno ENOMEM, which gives 10055.
    EXPECT_EQ(ResolverToWinsock(EAI_MEMORY, 0), 11003);
    EXPECT_EQ(ResolverToWinsock(EAI_SERVICE, 0), 11003);
}

struct DescRow {
    int code;
    const char* text;
};

TEST(WinsockErrors, DescriptionTable) {
    // Wider than the mappings: 10067, 10091 to 10093, 10101 and 11004 have a text, though no
    // mapping test expects them.
    const DescRow rows[] = {
        {0, "No Error"},
        {10004, "Interrupted system call"},
        {10009, "Bad file number"},
        {10013, "Permission denied"},
        {10014, "Bad address"},
        {10022, "Invalid argument"},
        {10024, "Too many open files"},
        {10035, "Operation would block"},
        {10036, "Operation now in progress"},
        {10037, "Operation already in progress"},
        {10038, "Socket operation on non-socket"},
        {10039, "Destination address required"},
        {10040, "Message too long"},
        {10041, "Protocol wrong type for socket"},
        {10042, "Protocol not available"},
        {10043, "Protocol not supported"},
        {10044, "Socket type not supported"},
        {10045, "Operation not supported on socket"},
        {10046, "Protocol family not supported"},
        {10047, "Address family not supported by protocol family"},
        {10048, "Address already in use"},
        {10049, "Address not available"},
        {10050, "Network is down"},
        {10051, "Network is unreachable"},
        {10052, "Network dropped connection on reset"},
        {10053, "Connection aborted"},
        {10054, "Connection reset by peer"},
        {10055, "No buffer space available"},
        {10056, "Socket is already connected"},
        {10057, "Socket is not connected"},
        {10058, "Can't send after socket shutdown"},
        {10059, "Too many references: can't splice"},
        {10060, "Connection timed out"},
        {10061, "Connection refused"},
        {10062, "Too many levels of symbolic links"},
        {10063, "File name too long"},
        {10064, "Host is down"},
        {10065, "No route to host"},
        {10066, "Directory not empty"},
        {10067, "Too many processes"},
        {10068, "Too many users"},
        {10069, "Disc quota exceeded"},
        {10070, "Stale NFS file handle"},
        {10071, "Too many levels of remote in path"},
        {10091, "Network subsystem is unusable"},
        {10092, "Winsock DLL cannot support this application"},
        {10093, "Winsock not initialized"},
        {10101, "Disconnect"},
        {11001, "Host not found"},
        {11002, "Non-authoritative host not found"},
        {11003, "Non-recoverable error"},
        {11004, "Valid name, no data record of requested type"},
    };
    // r.text is a plain char pointer, so this compares contents only while WSocketErrorDesc
    // returns a string class; with two char pointers EXPECT_EQ would compare addresses.
    for (const auto& r : rows) EXPECT_EQ(WSocketErrorDesc(r.code), r.text) << r.code;
    // Mostly the edges of the known ranges: 10003 and 10072 lie just outside 10004 to 10071, 11000
    // and 11005 just outside 11001 to 11004. The 4 is Linux's raw EINTR, which must not get the
    // text of 10004.
    for (int code : {-1, 1, 4, 10000, 10003, 10072, 10090, 11000, 11005, 65535})
        EXPECT_EQ(WSocketErrorDesc(code), "Not a WinSock error") << code;
}

}  // namespace
