// SPDX-License-Identifier: MIT
// The socket error numbers that the client reports in its error word and
// quotes in its error texts, with their English texts, and the one place
// where errno and getaddrinfo() results become those numbers: nothing above
// the socket sees errno.
#pragma once

#include <array>
#include <span>
#include <string>

namespace platform {

// One row per error: name, number, text, and the errno values that become
// this number. The enumeration below, the texts and the errno mapping are
// all read from these rows.
#define OV_SOCKET_ERRORS(X)                                                                         \
    X(kNoError, 0, "No Error")                                                                      \
    X(kInterrupted, 10004, "Interrupted system call", EINTR)                                        \
    X(kBadDescriptor, 10009, "Bad file number", EBADF)                                              \
    /* EPERM: a firewall rule refusing connect() */                                                 \
    X(kPermissionDenied, 10013, "Permission denied", EACCES, EPERM)                                 \
    X(kBadAddress, 10014, "Bad address", EFAULT)                                                    \
    X(kInvalidArgument, 10022, "Invalid argument", EINVAL)                                          \
    X(kTooManyOpenFiles, 10024, "Too many open files", EMFILE, ENFILE)                              \
    X(kWouldBlock, 10035, "Operation would block", EAGAIN, EWOULDBLOCK)                             \
    X(kInProgress, 10036, "Operation now in progress", EINPROGRESS)                                 \
    X(kAlreadyInProgress, 10037, "Operation already in progress", EALREADY)                         \
    X(kNotASocket, 10038, "Socket operation on non-socket", ENOTSOCK)                               \
    X(kDestinationRequired, 10039, "Destination address required", EDESTADDRREQ)                    \
    X(kMessageTooLong, 10040, "Message too long", EMSGSIZE)                                         \
    X(kWrongProtocolType, 10041, "Protocol wrong type for socket", EPROTOTYPE)                      \
    X(kProtocolNotAvailable, 10042, "Protocol not available", ENOPROTOOPT)                          \
    X(kProtocolNotSupported, 10043, "Protocol not supported", EPROTONOSUPPORT)                      \
    X(kSocketTypeNotSupported, 10044, "Socket type not supported", ESOCKTNOSUPPORT)                 \
    X(kOperationNotSupported, 10045, "Operation not supported on socket", EOPNOTSUPP, ENOTSUP)      \
    X(kProtocolFamilyNotSupported, 10046, "Protocol family not supported", EPFNOSUPPORT)            \
    X(kAddressFamilyNotSupported, 10047, "Address family not supported by protocol family",         \
      EAFNOSUPPORT)                                                                                 \
    X(kAddressInUse, 10048, "Address already in use", EADDRINUSE)                                   \
    X(kAddressNotAvailable, 10049, "Address not available", EADDRNOTAVAIL)                          \
    X(kNetworkDown, 10050, "Network is down", ENETDOWN)                                             \
    X(kNetworkUnreachable, 10051, "Network is unreachable", ENETUNREACH)                            \
    X(kNetworkReset, 10052, "Network dropped connection on reset", ENETRESET)                       \
    /* EPIPE: a send after the peer has gone */                                                     \
    X(kConnectionAborted, 10053, "Connection aborted", ECONNABORTED, EPIPE)                         \
    X(kConnectionReset, 10054, "Connection reset by peer", ECONNRESET)                              \
    X(kNoBufferSpace, 10055, "No buffer space available", ENOBUFS, ENOMEM)                          \
    X(kAlreadyConnected, 10056, "Socket is already connected", EISCONN)                             \
    X(kNotConnected, 10057, "Socket is not connected", ENOTCONN)                                    \
    X(kShutDown, 10058, "Can't send after socket shutdown", ESHUTDOWN)                              \
    X(kTooManyReferences, 10059, "Too many references: can't splice", ETOOMANYREFS)                 \
    X(kTimedOut, 10060, "Connection timed out", ETIMEDOUT)                                          \
    X(kConnectionRefused, 10061, "Connection refused", ECONNREFUSED)                                \
    X(kSymbolicLinkLoop, 10062, "Too many levels of symbolic links", ELOOP)                         \
    X(kNameTooLong, 10063, "File name too long", ENAMETOOLONG)                                      \
    X(kHostDown, 10064, "Host is down", EHOSTDOWN)                                                  \
    X(kHostUnreachable, 10065, "No route to host", EHOSTUNREACH)                                    \
    X(kDirectoryNotEmpty, 10066, "Directory not empty", ENOTEMPTY)                                  \
    X(kTooManyProcesses, 10067, "Too many processes")                                               \
    X(kTooManyUsers, 10068, "Too many users", EUSERS)                                               \
    X(kQuotaExceeded, 10069, "Disc quota exceeded", EDQUOT)                                         \
    X(kStaleHandle, 10070, "Stale NFS file handle", ESTALE)                                         \
    X(kRemotePathTooDeep, 10071, "Too many levels of remote in path", EREMOTE)                      \
    X(kNetworkUnusable, 10091, "Network subsystem is unusable")                                     \
    X(kVersionNotSupported, 10092, "Winsock DLL cannot support this application")                   \
    X(kNotInitialized, 10093, "Winsock not initialized")                                            \
    X(kDisconnecting, 10101, "Disconnect")                                                          \
    /* Every errno value without a row of its own */                                                \
    X(kSystemCallFailure, 10107, "System call failure")                                             \
    X(kHostNotFound, 11001, "Host not found")                                                       \
    X(kTryAgain, 11002, "Non-authoritative host not found")                                         \
    X(kNonRecoverable, 11003, "Non-recoverable error")                                              \
    X(kNoAddress, 11004, "Valid name, no data record of requested type")                            \
    /* TLS on the connection; the socket's TlsFailureText() says more */                            \
    X(kTlsHandshakeFailed, 12001, "TLS handshake failed")                                           \
    X(kTlsCertificateUntrusted, 12002, "Server certificate not trusted")                            \
    X(kTlsCertificateOtherHost, 12003, "Server certificate is for another host")                    \
    X(kTlsNoCommonVersion, 12004, "No TLS version in common")                                       \
    X(kTlsClosedInHandshake, 12005, "Connection closed during TLS handshake")                       \
    X(kTlsPlainDataWaiting, 12006, "Unencrypted data before TLS handshake")                         \
    X(kTlsSessionFailed, 12007, "TLS session failed")                                               \
    X(kTlsCaFileUnusable, 12008, "CA file cannot be loaded")                                        \
    /* TLS was required and the server's protocol does not offer it */                              \
    X(kTlsNotOffered, 12009, "TLS not offered by the server")                                       \
    /* A client certificate or its key that cannot be read or opened */                             \
    X(kTlsClientCertificateUnusable, 12010, "Client certificate cannot be loaded")

namespace socket_error {
enum Code : int {
#define OV_SOCKET_ERROR_NAME(name, code, ...) name = code,
    OV_SOCKET_ERRORS(OV_SOCKET_ERROR_NAME)
#undef OV_SOCKET_ERROR_NAME
};
}  // namespace socket_error

struct SocketErrorRow {
    int code;
    const char* text;
    std::array<int, 2> errnos;  // 0 where a row has fewer
};

// Every row, in the order above.
std::span<const SocketErrorRow> SocketErrorTable();

// errno value to socket error number; 0 stays 0, a value without a row
// becomes kSystemCallFailure (never 10000 + errno, whose meaning would
// depend on the system's errno numbering).
int SocketErrorFromErrno(int err);
// getaddrinfo() result to socket error number; EAI_SYSTEM reads savedErrno.
int SocketErrorFromLookup(int eai, int savedErrno);
// "Connection refused", "No Error"; "Not a WinSock error" for a number
// without a row.
std::string SocketErrorText(int code);
// "Connection refused (error #10061)", for the texts of exceptions.
std::string DescribeSocketError(int code);

}  // namespace platform
