// SPDX-License-Identifier: MIT
// Cuts the bytes a server sends into reply lines at CR LF (RFC 5321
// section 4.2), with no I/O of its own: received bytes go in, whole lines
// come out, so every way the stream may be cut gives the same lines. The
// bytes wait in a buffer the caller owns (the client's ReceiveBuffer and
// ReceiveLength), which holds at most 4095 of them and a zero byte after
// them: a line with its CR LF must fit in 4095 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace smtp {

class ReplyReader {
public:
    static constexpr int32_t kBufferSize = 4096;
    static constexpr int32_t kMaxHeld = kBufferSize - 1;

    ReplyReader(char (&buffer)[kBufferSize], int32_t& length) : Buffer(buffer), Length(length) {}
    ReplyReader(const ReplyReader&) = delete;
    ReplyReader& operator=(const ReplyReader&) = delete;

    // Where the next received bytes go, and how many fit there.
    char* Space() const { return Buffer + Length; }
    int32_t Room() const { return kMaxHeld - Length; }
    // Counts count bytes that were written at Space().
    void Received(int32_t count);
    // Copies as many of the bytes as fit and returns their number.
    size_t Feed(const char* data, size_t size);

    // Puts the first held line, without its CR LF, into line and drops it
    // with its CR LF; false while no whole line is held. A zero byte is
    // part of a line like any other.
    bool NextLine(std::string& line);
    // Nothing more fits. Once NextLine has found no line, the held bytes
    // can never become one.
    bool Full() const { return Length >= kMaxHeld; }
    void Clear();

private:
    char* Buffer;
    int32_t& Length;
};

}  // namespace smtp
