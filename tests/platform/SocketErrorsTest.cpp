// SPDX-License-Identifier: MIT
// The socket error table: each number written once with its text, each
// errno value mapped to one number, and the texts the client quotes.
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>

#include "platform/SocketErrors.h"

using namespace platform;

namespace {

// Catches a number given twice (one row's text would hide the other's) or a
// row without a text.
TEST(SocketErrors, NumbersAreUniqueAndEachHasItsText) {
    std::set<int> seen;
    for (const SocketErrorRow& row : SocketErrorTable()) {
        EXPECT_TRUE(seen.insert(row.code).second) << "number " << row.code << " twice";
        ASSERT_NE(row.text, nullptr) << row.code;
        EXPECT_FALSE(std::string(row.text).empty()) << row.code;
        EXPECT_EQ(SocketErrorText(row.code), row.text);
    }
}

// Catches an errno value claimed by two rows (the mapping would depend on
// row order), or one whose number has no text.
TEST(SocketErrors, EachMappedErrnoBelongsToOneRow) {
    std::map<int, int> owner;
    for (const SocketErrorRow& row : SocketErrorTable()) {
        for (int err : row.errnos) {
            if (err == 0) continue;
            auto [it, fresh] = owner.emplace(err, row.code);
            EXPECT_TRUE(fresh || it->second == row.code)
                << "errno " << err << " in rows " << it->second << " and " << row.code;
            EXPECT_EQ(SocketErrorFromErrno(err), row.code) << "errno " << err;
            EXPECT_NE(SocketErrorText(row.code), "Not a WinSock error");
        }
    }
    EXPECT_EQ(SocketErrorFromErrno(0), 0);
}

// Catches 10000 + errno: Linux EDEADLK (35) must not read as "would block".
TEST(SocketErrors, ErrnoWithoutARowIsSystemCallFailure) {
    for (int err : {EDEADLK, ENOSYS, EIO}) EXPECT_EQ(SocketErrorFromErrno(err), 10107) << err;
    EXPECT_EQ(SocketErrorText(10107), "System call failure");
}

// The numbers and texts the client and its owner show.
TEST(SocketErrors, TextsTheClientQuotes) {
    EXPECT_EQ(SocketErrorText(0), "No Error");
    EXPECT_EQ(SocketErrorText(10004), "Interrupted system call");
    EXPECT_EQ(SocketErrorText(10061), "Connection refused");
    EXPECT_EQ(SocketErrorText(11001), "Host not found");
    EXPECT_EQ(SocketErrorFromErrno(EINTR), 10004);
    EXPECT_EQ(SocketErrorFromErrno(ECONNREFUSED), 10061);
    for (int code : {-1, 1, 4, 10000, 10003, 10072, 10090, 11000, 11005, 65535})
        EXPECT_EQ(SocketErrorText(code), "Not a WinSock error") << code;
}

// Catches a failed lookup that reads as success, or one that the client
// would report without a text.
TEST(SocketErrors, LookupFailuresMapToNumbersWithTexts) {
    EXPECT_EQ(SocketErrorFromLookup(0, 0), 0);
    EXPECT_EQ(SocketErrorFromLookup(EAI_NONAME, 0), 11001);
#ifdef EAI_NODATA
    EXPECT_EQ(SocketErrorFromLookup(EAI_NODATA, 0), 11001);  // a name without an address
#endif
    EXPECT_EQ(SocketErrorFromLookup(EAI_SYSTEM, ECONNREFUSED), 10061);
    EXPECT_EQ(SocketErrorFromLookup(EAI_SYSTEM, 0), 11003);
    for (int eai : {EAI_NONAME, EAI_AGAIN, EAI_FAIL, EAI_MEMORY, EAI_SERVICE, EAI_FAMILY, EAI_SOCKTYPE,
                    EAI_BADFLAGS, EAI_OVERFLOW, EAI_SYSTEM}) {
        const int code = SocketErrorFromLookup(eai, 0);
        EXPECT_NE(code, 0) << eai;
        EXPECT_NE(SocketErrorText(code), "Not a WinSock error") << eai;
    }
}

}  // namespace
