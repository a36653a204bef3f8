// SPDX-License-Identifier: MIT
// Base64 encoding (RFC 2045 section 6.8, RFC 4648 section 4) at memory
// speed: a vectorised kernel chosen once at run time where the processor
// has one (AVX2, else SSSE3 on x86), and the plain scalar kernel, which is
// the reference the others are tested against byte for byte.
#pragma once

#include <cstddef>
#include <span>

namespace smtp::base64 {

// The characters count bytes become, "=" padding included.
constexpr size_t EncodedSize(size_t count) { return (count + 2) / 3 * 4; }

// Writes EncodedSize(count) characters to out; no terminator, no line breaks.
using EncodeFunction = void (*)(const unsigned char* in, size_t count, char* out);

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
