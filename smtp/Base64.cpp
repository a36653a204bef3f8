// SPDX-License-Identifier: MIT
// The base64 kernels. The vector ones follow the well-known shuffle and
// multiply scheme: each 12 input bytes are spread over 16 byte lanes, the
// four 6-bit indices of every group are moved into place with two 16-bit
// multiplies, and a 16-entry table added through a shuffle turns the
// indices into the alphabet's characters. Whatever does not fill a whole
// vector, the padding included, is left to the scalar kernel.
#include "smtp/Base64.h"

#include <cstdint>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Turns bytes into base64 text and back. Append goes through Encode, which runs the kernel that
// ChosenKernel took from the list AvailableKernels built for this processor. The AVX2 kernel hands
// its remainder to the SSSE3 one and that to the scalar one, which writes any padding. Decode uses
// no kernel and reads one 4-character group at a time. This macro is set on x86 targets alone and
// compiles the vector kernels in.
#define OV_BASE64_X86 1
#endif

namespace smtp::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void EncodeScalar(const unsigned char* in, size_t count, char* out) {
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        *out++ = kAlphabet[group >> 18];
        *out++ = kAlphabet[(group >> 12) & 0x3F];
        *out++ = kAlphabet[(group >> 6) & 0x3F];
        *out++ = kAlphabet[group & 0x3F];
    }
    // One or two bytes are left. A missing second byte counts as zero bits: the single byte "M"
    // (77) gives the indices 19 and 16, so "TQ==".
    if (i < count) {
        const uint32_t b1 = in[i];
        const uint32_t b2 = i + 1 < count ? in[i + 1] : 0;
        *out++ = kAlphabet[b1 >> 2];
        *out++ = kAlphabet[((b1 & 0x03) << 4) | (b2 >> 4)];
        *out++ = i + 1 < count ? kAlphabet[(b2 & 0x0F) << 2] : '=';
        *out++ = '=';
    }
}

#ifdef OV_BASE64_X86

namespace {

// 16 lanes of 6-bit indices from the 12 bytes at the start of the vector.
__attribute__((target("ssse3"))) inline __m128i Indices128(__m128i bytes) {
    // The arguments run from lane 15 down to lane 0, so each 32-bit lane holds its group's bytes
    // in the order 1, 0, 2, 1. Read as little-endian 16-bit words these are b0:b1 and b1:b2, and
    // no index straddles two words.
    const __m128i spread = _mm_shuffle_epi8(bytes, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
    // Keeping the high half of a product shifts right: by 10 in the low word (times 0x0040) and by
    // 6 in the high word (times 0x0400). This puts the first and third index into bytes 0 and 2.
    const __m128i high = _mm_mulhi_epu16(_mm_and_si128(spread, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
    // The low half of a product shifts left: by 4 and by 8, which puts the second and fourth index
    // into bytes 1 and 3.
    const __m128i low = _mm_mullo_epi16(_mm_and_si128(spread, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
    return _mm_or_si128(high, low);
}

// Indices 0..63 to characters: each index picks, through a shuffle, the
// distance from it to its character.
__attribute__((target("ssse3"))) inline __m128i Characters128(__m128i indices) {
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    // Saturation sends 0..51 to row 0 and 52..63 to rows 1..12. Index 62 gets row 11, whose offset
    // makes it '+'.
    __m128i row = _mm_subs_epu8(indices, _mm_set1_epi8(51));
    const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
    // Indices below 26 have row 0 so far, so the OR makes it 13, the offset for 'A'; 26..51 stay
    // at row 0 for the lower-case letters.
    row = _mm_or_si128(row, _mm_and_si128(upper, _mm_set1_epi8(13)));
    return _mm_add_epi8(_mm_shuffle_epi8(offsets, row), indices);
}

__attribute__((target("ssse3"))) void EncodeSsse3(const unsigned char* in, size_t count, char* out) {
    // Each step reads 16 bytes and uses 12.
    while (count >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Characters128(Indices128(bytes)));
        in += 12;
        // Twelve bytes are four whole groups, so no padding falls inside the text. Of 16 bytes, 4
        // go on to the scalar kernel: 16 + 8 = 24 characters.
        count -= 12;
        out += 16;
    }
    EncodeScalar(in, count, out);
}

__attribute__((target("avx2"))) void EncodeAvx2(const unsigned char* in, size_t count, char* out) {
    // The AVX2 byte shuffle works within each 128-bit half, so this order and the table below are
    // written out twice.
    const __m256i spreadOrder = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                                 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                             'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    // Each step reads 28 bytes (12 for each 128-bit half, loaded 16 at a
    // time) and uses 24.
    while (count >= 28) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        // Starts 12 bytes on, not 16, so that each half has its four groups in its first 12 bytes.
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
        const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
        const __m256i spread = _mm256_shuffle_epi8(bytes, spreadOrder);
        const __m256i high = _mm256_mulhi_epu16(_mm256_and_si256(spread, _mm256_set1_epi32(0x0FC0FC00)),
                                                _mm256_set1_epi32(0x04000040));
        const __m256i low = _mm256_mullo_epi16(_mm256_and_si256(spread, _mm256_set1_epi32(0x003F03F0)),
                                               _mm256_set1_epi32(0x01000010));
        const __m256i indices = _mm256_or_si256(high, low);
        __m256i row = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
        const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
        row = _mm256_or_si256(row, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
        const __m256i characters = _mm256_add_epi8(_mm256_shuffle_epi8(offsets, row), indices);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), characters);
        in += 24;
        count -= 24;
        out += 32;
    }
    EncodeSsse3(in, count, out);
}

}  // namespace

#endif

std::span<const Kernel> AvailableKernels() {
    static const std::vector<Kernel> kernels = [] {
        // Kernels are added from slowest to fastest; ChosenKernel relies on that order when it
        // takes the last.
        std::vector<Kernel> found{{"scalar", EncodeScalar}};
#ifdef OV_BASE64_X86
        __builtin_cpu_init();
        if (__builtin_cpu_supports("ssse3")) found.push_back({"ssse3", EncodeSsse3});
        if (__builtin_cpu_supports("avx2")) found.push_back({"avx2", EncodeAvx2});
#endif
        return found;
    }();
    // The span stays valid because the vector is static and const.
    return kernels;
}

const Kernel& ChosenKernel() {
    static const Kernel& chosen = AvailableKernels().back();
    return chosen;
}

void Encode(const unsigned char* in, size_t count, char* out) {
    static const EncodeFunction encode = ChosenKernel().encode;
    encode(in, count, out);
}

void Append(std::string& out, std::string_view bytes) {
    // The old size is kept as an offset, since resize may move the buffer; for the same reason
    // bytes must not view out itself.
    const size_t at = out.size();
    out.resize(at + EncodedSize(bytes.size()));
    Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data() + at);
}

bool Decode(std::string_view text, std::string& out) {
    if (text.size() % 4 != 0) return false;
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    out.clear();
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool lastGroup = i + 4 == text.size();
        // Counts '=' in the last group only: 2 for "TQ==", 1 for "TWE=". Anywhere else, as in
        // "T=A=", value() gives -1 for it and the text is refused.
        const size_t padding =
            lastGroup ? static_cast<size_t>(text[i + 3] == '=') +
                            static_cast<size_t>(text[i + 3] == '=' && text[i + 2] == '=')
                      : 0;
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            const int v = k < 4 - padding ? value(text[i + k]) : 0;
            if (v < 0) return false;
            // Padding enters as zero bits, so the group always fills 24 bits and its bytes sit at
            // fixed places.
            group = group << 6 | static_cast<uint32_t>(v);
        }
        out.push_back(static_cast<char>(group >> 16));
        if (padding < 2) out.push_back(static_cast<char>(group >> 8 & 0xFF));
        if (padding < 1) out.push_back(static_cast<char>(group & 0xFF));
    }
    return true;
}

}  // namespace smtp::base64
