/*
 * Checks the conversions in both directions against fixed byte strings, including broken UTF-8 and
 * record fields with and without a terminating zero.
 */
#include <gtest/gtest.h>

#include <string>

#include "tarvo_text/cp1251.h"

namespace {

using tarvo::text::DescribeCharacters;
using tarvo::text::FromCp1251;
using tarvo::text::ToCp1251;

TEST(Cp1251Text, EveryByteRoundTripsThroughUtf8) {
    std::string all;
    // Starts at 1 because FromCp1251 would stop at a zero byte.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = FromCp1251(all.data(), all.size());
    const auto back = ToCp1251(utf8);
    // 0x98 is undefined in the code page: it comes back as U+0098 but is not sent.
    std::string expected = all;
    // Byte b stands at index b - 1, as the string begins with byte 1.
    expected.erase(0x98 - 1, 1);
    EXPECT_EQ(back.bytes, expected);
    EXPECT_EQ(back.unsendable, std::u32string(1, U'\u0098'));
}

TEST(Cp1251Text, CyrillicAndAscii) {
    const auto text = ToCp1251("Привет, мир! №1 €");
    EXPECT_TRUE(text.ok());
    // The literal is split after \xB9 because a hex escape takes every hex digit that follows, and
    // the "1" would become part of it.
    EXPECT_EQ(text.bytes,
              "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xB9"
              "1 \x88");
    EXPECT_EQ(FromCp1251(text.bytes.data(), text.bytes.size()), "Привет, мир! №1 €");
}

TEST(Cp1251Text, UnsendableCharactersAreListedOnceInOrder) {
    const auto text = ToCp1251("Ünïcödé 😀 中文 😀");
    EXPECT_FALSE(text.ok());
    EXPECT_EQ(text.unsendable, U"Üïöé😀中文");
    EXPECT_EQ(text.bytes, "ncd   ");
    EXPECT_EQ(DescribeCharacters(U"😀中"), "\"😀\" (U+1F600), \"中\" (U+4E2D)");
}

TEST(Cp1251Text, InvalidUtf8IsUnsendable) {
    // In order: a byte that cannot lead, an overlong form, a cut sequence, a surrogate, a value
    // past U+10FFFF and a stray continuation byte. Several give U+FFFD more than once, but the
    // list keeps one.
    const char *cases[] = {"\xFF",         "\xC0\xAF",         "\xE2\x82",
                           "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"};
    for (const char *input : cases) {
        const auto text = ToCp1251(input);
        EXPECT_EQ(text.unsendable, std::u32string(1, U'\uFFFD')) << input;
    }
    EXPECT_EQ(DescribeCharacters(U"\uFFFD\u0007"), "U+FFFD, U+0007");
}

TEST(Cp1251Text, FixedWidthFieldsStopAtZeroOrWidth) {
    const char field[4] = {'\xCF', '\xF0', '\0', 'x'};
    EXPECT_EQ(FromCp1251(field, sizeof field), "Пр");
    // No terminator here: the width alone ends the read.
    const char full[3] = {'1', '2', '3'};
    EXPECT_EQ(FromCp1251(full, sizeof full), "123");
    EXPECT_EQ(FromCp1251(nullptr, 10), "");
}

}  // namespace
