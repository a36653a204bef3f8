// SPDX-License-Identifier: MIT
// The socket error table read three ways: number to text, errno to number,
// and getaddrinfo() result to number.
#include "platform/SocketErrors.h"

#include <netdb.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

// Each table row expands to a SocketErrorRow. Missing errno values become 0, and a row with more
// than two would not compile.
constexpr SocketErrorRow kRows[] = {
#define OV_SOCKET_ERROR_ROW(name, code, text, ...) {code, text, {__VA_ARGS__}},
    OV_SOCKET_ERRORS(OV_SOCKET_ERROR_ROW)
#undef OV_SOCKET_ERROR_ROW
};

#ifndef EAI_NODATA
// Without a definition of its own, the name's row in kLookupRows repeats EAI_NONAME and its
// result.
#define EAI_NODATA EAI_NONAME
#endif
#ifndef EAI_ADDRFAMILY
#define EAI_ADDRFAMILY EAI_NONAME
#endif

// getaddrinfo() results; any other failure is kNonRecoverable.
struct LookupRow {
    int eai;
    int code;
};
constexpr LookupRow kLookupRows[] = {
    {EAI_NONAME, socket_error::kHostNotFound},
    {EAI_NODATA, socket_error::kHostNotFound},
    {EAI_ADDRFAMILY, socket_error::kHostNotFound},
    {EAI_AGAIN, socket_error::kTryAgain},
    {EAI_FAIL, socket_error::kNonRecoverable},
};

}  // namespace

std::span<const SocketErrorRow> SocketErrorTable() { return kRows; }

int SocketErrorFromErrno(int err) {
    // Unused errnos slots hold 0, so 0 is answered before the search can match one of them.
    if (err == 0) return 0;
    for (const SocketErrorRow& row : kRows)
        if (std::find(row.errnos.begin(), row.errnos.end(), err) != row.errnos.end()) return row.code;
    return socket_error::kSystemCallFailure;
}

int SocketErrorFromLookup(int eai, int savedErrno) {
    if (eai == 0) return 0;
    // With EAI_SYSTEM the cause is in errno: EMFILE gives 10024. A saved 0 would map to "No Error"
    // although the lookup failed, hence kNonRecoverable.
    if (eai == EAI_SYSTEM) return savedErrno ? SocketErrorFromErrno(savedErrno) : socket_error::kNonRecoverable;
    for (const LookupRow& row : kLookupRows)
        if (row.eai == eai) return row.code;
    return socket_error::kNonRecoverable;
}

std::string SocketErrorText(int code) {
    for (const SocketErrorRow& row : kRows)
        if (row.code == code) return row.text;
    return "Not a WinSock error";
}

// The number stays visible even without a row: 5 gives "Not a WinSock error (error #5)".
std::string DescribeSocketError(int code) { return SocketErrorText(code) + " (error #" + std::to_string(code) + ")"; }

}  // namespace platform
