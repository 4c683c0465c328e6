#pragma once
// QYMD5Encode: the MD5 digest (RFC 1321) of a text as 32 lower-case
// hexadecimal digits. The follow-user web request signs its query with it.
//
// The text is taken as zero-terminated: only the bytes before its first zero
// byte are digested. Any thread (an encoder holds only its own state).

#include <cstdint>
#include <string>

class QYMD5Encode {
  public:
    static constexpr std::uint32_t kA = 0x67452301;
    static constexpr std::uint32_t kB = 0xefcdab89;
    static constexpr std::uint32_t kC = 0x98badcfe;
    static constexpr std::uint32_t kD = 0x10325476;

    /// A fresh encoder's Encode(text).
    static std::string MD5Encode(const std::string& text);

    /// The digest of `text` up to its first zero byte.
    std::string Encode(const std::string& text);

    /// 32-bit rotate left by n; n of 0 or less returns the value unchanged.
    static std::uint32_t CycleMoveLeft(std::uint32_t value, int n);
    /// The four bytes of `word`, least significant first, each as two digits.
    static std::string GetHexStr(std::uint32_t word);

  private:
    /// The chaining words and their copy from the start of the current block.
    struct ParamDynamic {
        std::uint32_t ua, ub, uc, ud;
        std::uint32_t va, vb, vc, vd;
    };

    /// Pads the message: 0x80, zeros up to 56 mod 64, the bit length as a
    /// 64-bit little-endian number.
    static std::string FillData(const char* data, std::size_t length);
    /// One 64-byte block: the four rounds, then the saved words added.
    void RotationCalculate(const unsigned char* block);
    void RoundF(const std::uint32_t* x);
    void RoundG(const std::uint32_t* x);
    void RoundH(const std::uint32_t* x);
    void RoundI(const std::uint32_t* x);

    ParamDynamic param_{};
};
