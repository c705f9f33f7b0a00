/*
 * Runs MeasureSms over a table of texts at and just past the limits of both alphabets, then over
 * single characters that decide which alphabet is chosen. Fields that follow from the alphabet and
 * the number of parts are worked out in the loop instead of being listed per case.
 */
#include <gtest/gtest.h>

#include <string>

#include "tarvo_text/sms_size.h"

namespace {

using tarvo::text::MeasureSms;
using tarvo::text::SmsAlphabet;

struct Case {
    const char *what;
    std::string text;  // code page 1251
    SmsAlphabet alphabet;
    int parts;
    // 0 both for a text that exactly fills its last part and for one too long to go; `parts` tells
    // them apart.
    std::size_t left;
};

// Cyrillic letters in code page 1251 ("я").
std::string Cyrillic(std::size_t n) {
    // Any byte from 0x80 up forces UCS2, so one repeated letter is enough.
    return std::string(n, '\xFF');
}

TEST(SmsSize, CountsAsTheDriverSplits) {
    // Past one message, `left` is parts x part size - length: 2 x 153 - 161 = 145, 6 x 67 - 400 =
    // 2, and 2 x 67 - 101 = 33 for the bracket.
    const Case cases[] = {
        {"empty", "", SmsAlphabet::Gsm7, 1, 160},
        {"one Latin message, full", std::string(160, 'a'), SmsAlphabet::Gsm7, 1, 0},
        {"one past it: two parts", std::string(161, 'a'), SmsAlphabet::Gsm7, 2, 145},
        {"eight Latin parts, full", std::string(1224, 'a'), SmsAlphabet::Gsm7, 8, 0},
        {"one past them", std::string(1225, 'a'), SmsAlphabet::Gsm7, 0, 0},
        {"one Cyrillic message, full", Cyrillic(70), SmsAlphabet::Ucs2, 1, 0},
        {"one past it: two parts", Cyrillic(71), SmsAlphabet::Ucs2, 2, 63},
        {"400 Cyrillic: six parts", Cyrillic(400), SmsAlphabet::Ucs2, 6, 2},
        {"eight Cyrillic parts, full", Cyrillic(536), SmsAlphabet::Ucs2, 8, 0},
        {"one past them", Cyrillic(537), SmsAlphabet::Ucs2, 0, 0},
        // Line ends and the symbols the alphabet has a code for stay 7-bit.
        {"CR LF and symbols", "a\r\nb @$_!?#%&*", SmsAlphabet::Gsm7, 1, 146},
        // One character that needs an escape code, or none the alphabet has, makes it all UCS2.
        {"a bracket", std::string(100, 'a') + "[", SmsAlphabet::Ucs2, 2, 33},
        {"a grave accent", "`", SmsAlphabet::Ucs2, 1, 69},
        {"a tab", "a\tb", SmsAlphabet::Ucs2, 1, 67},
        {"the euro sign", "\x88", SmsAlphabet::Ucs2, 1, 69},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto size = MeasureSms(c.text);
        EXPECT_EQ(size.chars, c.text.size());
        EXPECT_EQ(size.alphabet, c.alphabet);
        EXPECT_EQ(size.parts, c.parts);
        EXPECT_EQ(size.fits(), c.parts > 0);
        EXPECT_EQ(size.left, c.left);
        EXPECT_EQ(size.most, c.alphabet == SmsAlphabet::Gsm7 ? 1224u : 536u);
        if (c.parts == 1) {
            EXPECT_EQ(size.perPart, c.alphabet == SmsAlphabet::Gsm7 ? 160u : 70u);
        } else {
            // Also reached with parts 0, since MeasureSms sets the part size before it refuses a
            // text.
            EXPECT_EQ(size.perPart, c.alphabet == SmsAlphabet::Gsm7 ? 153u : 67u);
        }
    }
}

}  // namespace
