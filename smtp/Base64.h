// SPDX-License-Identifier: MIT
// Base64 (RFC 2045 section 6.8, RFC 4648 section 4): encoding at memory
// speed: a vectorised kernel chosen once at run time where the processor
// has one (AVX2, else SSSE3 on x86), and the plain scalar kernel, which is
// the reference the others are tested against byte for byte; and the strict
// decoding of the short texts a server sends (SASL challenges).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace smtp::base64 {

// The characters count bytes become, "=" padding included.
constexpr size_t EncodedSize(size_t count) { return (count + 2) / 3 * 4; }

// Writes EncodedSize(count) characters to out; no terminator, no line breaks.
using EncodeFunction = void (*)(const unsigned char* in, size_t count, char* out);

// Appends the base64 of bytes to out, growing it once.
void Append(std::string& out, std::string_view bytes);

// Decodes text of whole 4-character groups, "=" padding only at its end,
// into out; false (out unspecified) for anything else.
bool Decode(std::string_view text, std::string& out);

// The reference: one 3-byte group at a time.
void EncodeScalar(const unsigned char* in, size_t count, char* out);
// The fastest kernel this processor runs.
void Encode(const unsigned char* in, size_t count, char* out);

struct Kernel {
    const char* name;  // "scalar", "ssse3", "avx2"
    EncodeFunction encode;
};
// Every kernel this processor can run, the scalar one first; for tests and
// the benchmark.
std::span<const Kernel> AvailableKernels();
// The kernel Encode uses.
const Kernel& ChosenKernel();

}  // namespace smtp::base64
