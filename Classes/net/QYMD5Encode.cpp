/*
 * Digests a text by padding it to whole 64-byte blocks and folding each block into four 32-bit
 * chaining words. Encode pads with FillData, resets param_, passes the blocks in order to
 * RotationCalculate and prints the words with GetHexStr. The rounds must run in the order F, G, H,
 * I, because each continues from the ua to ud that the one before it left. param_ is the only
 * state, so an encoder can be reused but not shared by two threads at once.
 */
#include "net/QYMD5Encode.h"

#include <cstring>

namespace {

constexpr char kHexAlphabet[] = "0123456789abcdef";
constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kLengthOffset = 56;

using Word = std::uint32_t;

constexpr Word F(Word x, Word y, Word z) {
    return (x & y) | (~x & z);
}
constexpr Word G(Word x, Word y, Word z) {
    return (x & z) | (y & ~z);
}
constexpr Word H(Word x, Word y, Word z) {
    return x ^ y ^ z;
}
constexpr Word I(Word x, Word y, Word z) {
    return y ^ (x | ~z);
}

// The per-step additive constants of the standard, by round.
constexpr Word kT[64] = {
    // round 1
    0xd76aa478,
    0xe8c7b756,
    0x242070db,
    0xc1bdceee,
    0xf57c0faf,
    0x4787c62a,
    0xa8304613,
    0xfd469501,
    0x698098d8,
    0x8b44f7af,
    0xffff5bb1,
    0x895cd7be,
    0x6b901122,
    0xfd987193,
    0xa679438e,
    0x49b40821,
    // round 2
    0xf61e2562,
    0xc040b340,
    0x265e5a51,
    0xe9b6c7aa,
    0xd62f105d,
    0x02441453,
    0xd8a1e681,
    0xe7d3fbc8,
    0x21e1cde6,
    0xc33707d6,
    0xf4d50d87,
    0x455a14ed,
    0xa9e3e905,
    0xfcefa3f8,
    0x676f02d9,
    0x8d2a4c8a,
    // round 3
    0xfffa3942,
    0x8771f681,
    0x6d9d6122,
    0xfde5380c,
    0xa4beea44,
    0x4bdecfa9,
    0xf6bb4b60,
    0xbebfbc70,
    0x289b7ec6,
    0xeaa127fa,
    0xd4ef3085,
    0x04881d05,
    0xd9d4d039,
    0xe6db99e5,
    0x1fa27cf8,
    0xc4ac5665,
    // round 4
    0xf4292244,
    0x432aff97,
    0xab9423a7,
    0xfc93a039,
    0x655b59c3,
    0x8f0ccc92,
    0xffeff47d,
    0x85845dd1,
    0x6fa87e4f,
    0xfe2ce6e0,
    0xa3014314,
    0x4e0811a1,
    0xf7537e82,
    0xbd3af235,
    0x2ad7d2bb,
    0xeb86d391,
};

// 32-bit rotate left; n of 0 or less leaves the value as it is. Kept in this
// file so the rounds inline it.
inline Word rotateLeft(Word value, int n) {
    if (n <= 0) {
        return value;
    }
    n %= 32;
    // A multiple of 32 must return here: the line below would otherwise shift right by 32, which
    // is undefined for a 32-bit value.
    if (n == 0) {
        return value;
    }
    return (value << n) | (value >> (32 - n));
}

// Shift amounts of each round's four-step cycle.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The message word of step i (0 … 15) of each round.
constexpr int wordIndex(int round, int i) {
    // Each formula visits the 16 words once in its own order; step 3, for example, takes word 3,
    // 0, 14 and 5 in rounds 0 to 3.
    switch (round) {
        case 0:
            return i;
        case 1:
            return (1 + 5 * i) % 16;
        case 2:
            return (5 + 3 * i) % 16;
        default:
            return (7 * i) % 16;
    }
}

// Sixteen steps a = b + ((a + f(b, c, d) + x[k] + t) <<< s); after each step
// the roles move on: (a, b, c, d) becomes (d, a, b, c).
template <Word (*Fn)(Word, Word, Word)>
void runRound(int round, const Word* x, Word& a, Word& b, Word& c, Word& d) {
    // Sixteen steps turn the four roles through four full cycles, so the references end in their
    // starting places and the next round can take them in the same order.
    for (int i = 0; i < 16; ++i) {
        // The sum is meant to wrap modulo 2^32, which unsigned arithmetic guarantees.
        const Word sum = a + Fn(b, c, d) + x[wordIndex(round, i)] + kT[round * 16 + i];
        const Word next = b + rotateLeft(sum, kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
}

}  // namespace

std::string QYMD5Encode::MD5Encode(const std::string& text) {
    QYMD5Encode encoder;
    return encoder.Encode(text);
}

std::uint32_t QYMD5Encode::CycleMoveLeft(std::uint32_t value, int n) {
    return rotateLeft(value, n);
}

std::string QYMD5Encode::GetHexStr(std::uint32_t word) {
    std::string out;
    out.reserve(8);
    for (int i = 0; i < 4; ++i) {
        // For 0x67452301 the bytes come out as 01, 23, 45, 67, giving "01234567".
        const unsigned byte = (word >> (8 * i)) & 0xffu;
        out.push_back(kHexAlphabet[byte >> 4]);
        out.push_back(kHexAlphabet[byte & 0x0fu]);
    }
    return out;
}

std::string QYMD5Encode::FillData(const char* data, std::size_t length) {
    std::size_t padded = length + 1;
    // Length 55 stops at once at 56 and makes one block of 64; length 56 starts at 57, runs on to
    // 120 and makes two.
    while (padded % kBlockSize != kLengthOffset) {
        ++padded;
    }
    std::string out(data, length);
    out.push_back(static_cast<char>(0x80));
    out.resize(padded, '\0');
    const std::uint64_t bits = static_cast<std::uint64_t>(length) * 8u;
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((bits >> (8 * i)) & 0xffu));
    }
    return out;
}

std::string QYMD5Encode::Encode(const std::string& text) {
    const std::size_t length = std::strlen(text.c_str());
    const std::string message = FillData(text.data(), length);
    param_ = ParamDynamic{kA, kB, kC, kD, 0, 0, 0, 0};
    // Read as unsigned, so that a byte of 0x80 or more is not sign-extended when the words are
    // built.
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    for (std::size_t offset = 0; offset < message.size(); offset += kBlockSize) {
        RotationCalculate(bytes + offset);
    }
    return GetHexStr(param_.ua) + GetHexStr(param_.ub) + GetHexStr(param_.uc) +
           GetHexStr(param_.ud);
}

void QYMD5Encode::RotationCalculate(const unsigned char* block) {
    Word x[16];
    for (int i = 0; i < 16; ++i) {
        const unsigned char* b = block + 4 * i;
        // Assembled byte by byte, the word is the same on a host of either byte order.
        x[i] = Word(b[0]) | (Word(b[1]) << 8) | (Word(b[2]) << 16) | (Word(b[3]) << 24);
    }
    param_.va = param_.ua;
    param_.vb = param_.ub;
    param_.vc = param_.uc;
    param_.vd = param_.ud;
    RoundF(x);
    RoundG(x);
    RoundH(x);
    RoundI(x);
    // The rounds have overwritten ua to ud, so the values saved at the start of the block are
    // added back here, before the next block begins.
    param_.ua += param_.va;
    param_.ub += param_.vb;
    param_.uc += param_.vc;
    param_.ud += param_.vd;
}

void QYMD5Encode::RoundF(const std::uint32_t* x) {
    runRound<F>(0, x, param_.ua, param_.ub, param_.uc, param_.ud);
}

void QYMD5Encode::RoundG(const std::uint32_t* x) {
    runRound<G>(1, x, param_.ua, param_.ub, param_.uc, param_.ud);
}

void QYMD5Encode::RoundH(const std::uint32_t* x) {
    runRound<H>(2, x, param_.ua, param_.ub, param_.uc, param_.ud);
}

void QYMD5Encode::RoundI(const std::uint32_t* x) {
    runRound<I>(3, x, param_.ua, param_.ub, param_.uc, param_.ud);
}
