/*
 * Checks the text format in which settings are stored: a header line, one line per value with a
 * type letter, key and value, and an end line with the number of values and a CRC-32. serialize()
 * turns a map into that text, and parse() turns it back or reports an error and no values. Known
 * bytes and hand-written files pin the format itself, which a round trip alone could not do, since
 * both directions might change together.
 */
#include <gtest/gtest.h>

#include "engine/store/SettingsFileFormat.h"

namespace engine {
namespace {

using namespace settings_file;

SettingMap sample() {
    SettingMap m;
    m["QYMusicUtil_KEY_ISALLSOUND"] = true;
    m["QYMusicUtil_KEY_ISEFFECT"] = false;
    // This is -(2^53 + 1), which has no exact double, so a detour through floating point would
    // change it and break the round trip.
    m["count"] = std::int64_t{-9007199254740993};
    m["ratio"] = 0.1;
    // Spaces and line breaks separate fields and records, and the percent sign starts an escape,
    // so this text comes back intact only if they are escaped.
    m["name with space"] = std::string("玩家 100% \n\tend");
    m["empty"] = std::string();
    return m;
}

TEST(SettingsFileFormat, KnownBytes) {
    SettingMap m;
    m["a"] = true;
    m["s"] = std::string("x y");
    std::string body = "MIVO-SETTINGS 1\nb a 1\ns s x%20y\n";
    char trailer[32];
    std::snprintf(trailer, sizeof trailer, "end 2 %08x\n", crc32(body));
    // Records come out in key order, the space becomes %20, and the checksum covers all bytes
    // before the end line, written as eight lower-case hex digits.
    EXPECT_EQ(serialize(m), body + trailer);
    // The zlib check value of the standard test string.
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
}

TEST(SettingsFileFormat, DocumentedExamplesParse) {
    // The examples in SettingsFileFormat.h and docs/services.md.
    ParseResult header = parse(
        "MIVO-SETTINGS 1\nb QYMusicUtil_KEY_ISALLSOUND 1\ns server.host 127.0.0.1\n"
        "i some.count -42\nd some.ratio 0.25\nend 4 8ec57a81\n");
    ASSERT_TRUE(header.ok) << header.error;
    EXPECT_EQ(header.values.at("some.count"), SettingValue(std::int64_t{-42}));
    ParseResult docs = parse(
        "MIVO-SETTINGS 1\nb QYMusicUtil_KEY_ISALLSOUND 1\nb QYMusicUtil_KEY_ISBGMUSIC 0\n"
        "s server.host 10.0.0.2\nend 3 18b77e3d\n");
    ASSERT_TRUE(docs.ok) << docs.error;
    EXPECT_EQ(docs.values.at("server.host"), SettingValue(std::string("10.0.0.2")));
}

TEST(SettingsFileFormat, RoundTripKeepsTypesAndBytes) {
    SettingMap m = sample();
    ParseResult r = parse(serialize(m));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.values, m);
    EXPECT_TRUE(parse(serialize({})).ok);
}

TEST(SettingsFileFormat, EveryPrefixIsRejected) {
    std::string text = serialize(sample());
    // The longest prefix lacks just the final newline and must be rejected as well.
    for (std::size_t n = 0; n < text.size(); ++n) {
        ParseResult r = parse(std::string_view(text).substr(0, n));
        EXPECT_FALSE(r.ok) << "cut at " << n;
        EXPECT_FALSE(r.error.empty());
        EXPECT_TRUE(r.values.empty());
    }
}

TEST(SettingsFileFormat, GarbledFilesAreRejected) {
    std::string good = serialize(sample());
    // Gives a hand-written body a matching checksum, so that a rejection must come from the body
    // or from a deliberately wrong count.
    auto withCrc = [](const std::string& body, std::size_t count) {
        char trailer[32];
        std::snprintf(trailer, sizeof trailer, "end %zu %08x\n", count, crc32(body));
        return body + trailer;
    };
    std::string h = "MIVO-SETTINGS 1\n";
    struct Case {
        const char* name;
        std::string text;
    };
    std::vector<Case> cases = {
        {"empty", ""},
        {"other header", "MIVO-SETTINGS 2\nend 0 00000000\n"},
        {"one flipped bit",
         [&] {
             std::string t = good;
             // Index 20 lies beyond the 16 bytes of the header line, so the header stays intact
             // and a record is damaged.
             t[20] ^= 0x01;
             return t;
         }()},
        {"bytes after end", good + "x"},
        {"second end line", good + good.substr(good.rfind("end "))},
        {"upper-case crc",
         [&] {
             std::string t = good;
             for (std::size_t i = t.rfind(' ') + 1; i < t.size(); ++i) {
                 t[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[i])));
             }
             // A checksum made of decimal digits alone has no upper-case form and would leave the
             // text valid; x, which is no settings file, then takes its place.
             return t == good ? std::string("x") : t;
         }()},
        {"wrong count", withCrc(h + "b a 1\n", 2)},
        {"unknown type", withCrc(h + "x a 1\n", 1)},
        {"bool 2", withCrc(h + "b a 2\n", 1)},
        {"int with plus", withCrc(h + "i a +1\n", 1)},
        {"int overflow", withCrc(h + "i a 99999999999999999999\n", 1)},
        {"int junk", withCrc(h + "i a 12z\n", 1)},
        {"double junk", withCrc(h + "d a 1.5.5\n", 1)},
        {"double empty", withCrc(h + "d a \n", 1)},
        {"raw space in value", withCrc(h + "s a x y\n", 1)},
        {"bad escape", withCrc(h + "s a %4\n", 1)},
        {"lower-case escape", withCrc(h + "s a %4a\n", 1)},
        {"raw tab", withCrc(h + "s a \t\n", 1)},
        {"empty key", withCrc(h + "b  1\n", 1)},
        {"duplicate key", withCrc(h + "b a 1\nb a 0\n", 2)},
        {"missing value", withCrc(h + "b a\n", 1)},
        {"carriage return", withCrc("MIVO-SETTINGS 1\r\n", 0)},
        {"binary", std::string("\x00\x01\x02", 3)},
    };
    for (const Case& c : cases) {
        ParseResult r = parse(c.text);
        EXPECT_FALSE(r.ok) << c.name;
    }
    // And the hand-built good forms parse, so the cases above fail for their
    // one fault.
    EXPECT_TRUE(parse(withCrc(h + "b a 1\ni b -3\nd c 1e-3\ns d %41\ns e \n", 5)).ok);
}

}  // namespace
}  // namespace engine
