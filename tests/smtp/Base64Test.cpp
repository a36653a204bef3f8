// SPDX-License-Identifier: MIT
// The base64 kernels against the scalar reference, byte for byte: every
// length from 0 to 4 KiB of random bytes, and every start offset, so that
// each vector kernel meets every tail and every alignment.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "smtp/Base64.h"

namespace {

using smtp::base64::AvailableKernels;
using smtp::base64::EncodedSize;
using smtp::base64::Kernel;

std::vector<unsigned char> RandomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(count);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

std::string EncodeWith(const Kernel& kernel, const unsigned char* in, size_t count) {
    // One guard byte on each side catches a kernel that writes out of bounds.
    std::string out(EncodedSize(count) + 2, '#');
    kernel.encode(in, count, out.data() + 1);
    EXPECT_EQ(out.front(), '#') << kernel.name << " wrote before its output";
    EXPECT_EQ(out.back(), '#') << kernel.name << " wrote past its output";
    return out.substr(1, out.size() - 2);
}

TEST(Base64Test, ScalarKernelMatchesTheRfcVectors) {
    // RFC 4648 section 10.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors)
        EXPECT_EQ(EncodeWith(AvailableKernels()[0], reinterpret_cast<const unsigned char*>(plain.data()), plain.size()),
                  encoded);
    // Every index once: the whole alphabet in order.
    std::vector<unsigned char> ramp;
    for (unsigned i = 0; i < 64; i += 4) {
        const unsigned group = (i << 18) | ((i + 1) << 12) | ((i + 2) << 6) | (i + 3);
        ramp.insert(ramp.end(), {static_cast<unsigned char>(group >> 16), static_cast<unsigned char>(group >> 8),
                                 static_cast<unsigned char>(group)});
    }
    EXPECT_EQ(EncodeWith(AvailableKernels()[0], ramp.data(), ramp.size()),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(Base64Test, EveryKernelMatchesTheScalarOneOnEveryLength) {
    const Kernel& reference = AvailableKernels()[0];
    const std::vector<unsigned char> bytes = RandomBytes(4096 + 64, 1729);
    for (const Kernel& kernel : AvailableKernels().subspan(1)) {
        SCOPED_TRACE(kernel.name);
        for (size_t count = 0; count <= 4096; ++count) {
            // The start moves too, so that loads meet every alignment.
            const unsigned char* in = bytes.data() + count % 61;
            ASSERT_EQ(EncodeWith(kernel, in, count), EncodeWith(reference, in, count)) << "length " << count;
        }
    }
}

TEST(Base64Test, EncodeUsesTheBestKernel) {
    const Kernel& chosen = smtp::base64::ChosenKernel();
    EXPECT_EQ(&chosen, &AvailableKernels().back());
    const std::vector<unsigned char> bytes = RandomBytes(1000, 7);
    std::string out(EncodedSize(bytes.size()), '#');
    smtp::base64::Encode(bytes.data(), bytes.size(), out.data());
    EXPECT_EQ(out, EncodeWith(AvailableKernels()[0], bytes.data(), bytes.size())) << chosen.name;
}

}  // namespace
