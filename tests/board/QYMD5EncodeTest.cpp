// MD5 against the RFC 1321 test suite and the padding boundaries.

#include <gtest/gtest.h>

#include <string>

#include "net/QYMD5Encode.h"

namespace {

// Checks the MD5 digests, written as lower-case hex, against known values. Two tables of text and
// digest go through the static MD5Encode, and further tests cover bytes above 127, embedded zero
// bytes, a reused encoder object and the rotate and hex helpers the algorithm rests on.
struct DigestCase {
    std::string text;
    const char* digest;
};

TEST(QYMD5Encode, Rfc1321TestSuite) {
    const DigestCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const DigestCase& c : cases) {
        EXPECT_EQ(QYMD5Encode::MD5Encode(c.text), c.digest) << '"' << c.text << '"';
    }
}

// Padding adds at least nine bytes: one marker and an eight-byte length. So 55 + 9 = 64 fills one
// block exactly, 56 spills into a second, and 120 + 9 = 129 just passes two blocks and needs a
// third.
TEST(QYMD5Encode, PaddingBoundaries) {
    // 55 bytes fit one block; 56 need a second one; 64 and 120 likewise.
    const DigestCase cases[] = {
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
    };
    for (const DigestCase& c : cases) {
        EXPECT_EQ(QYMD5Encode::MD5Encode(c.text), c.digest) << c.text.size() << " bytes";
    }
}

TEST(QYMD5Encode, HighBytesAreUnsigned) {
    std::string text;
    for (int round = 0; round < 4; ++round) {
        // Zero is left out because it would end the text early, so the input is 4 × 255 = 1020
        // bytes. Where char is signed, bytes from 128 up are negative, and sign extension while
        // packing them into words would spoil the neighbouring bytes.
        for (int b = 1; b < 256; ++b) {
            text.push_back(static_cast<char>(b));
        }
    }
    EXPECT_EQ(QYMD5Encode::MD5Encode(text), "b908243d8e0d7443200de65c8126015c");
}

TEST(QYMD5Encode, StopsAtTheFirstZeroByte) {
    // The explicit length keeps the zero byte and the tail in the string; without it the
    // constructor would stop at "abc" itself. Texts that differ only after a zero byte share one
    // digest.
    const std::string text("abc\0def", 7);
    EXPECT_EQ(QYMD5Encode::MD5Encode(text), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(QYMD5Encode::MD5Encode(std::string("\0abc", 4)), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(QYMD5Encode, AnEncoderCanBeReused) {
    QYMD5Encode encoder;
    EXPECT_EQ(encoder.Encode("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // State left over from "abc" would change this second digest.
    EXPECT_EQ(encoder.Encode("a"), "0cc175b9c0f1b6a831c399e269772661");
}

TEST(QYMD5Encode, RotateAndHexHelpers) {
    struct Rotate {
        std::uint32_t value;
        int n;
        std::uint32_t expected;
    };
    const Rotate rotations[] = {
        {0x80000001u, 1, 0x00000003u},  {0x12345678u, 8, 0x34567812u},
        {0x12345678u, 0, 0x12345678u},  {0x12345678u, -3, 0x12345678u},
        {0x12345678u, 31, 0x091a2b3cu},
    };
    for (const Rotate& r : rotations) {
        EXPECT_EQ(QYMD5Encode::CycleMoveLeft(r.value, r.n), r.expected) << r.n;
    }
    // The lowest byte is written first, as MD5 orders its output.
    EXPECT_EQ(QYMD5Encode::GetHexStr(0x67452301u), "01234567");
    EXPECT_EQ(QYMD5Encode::GetHexStr(0xefcdab89u), "89abcdef");
}

}  // namespace
