#include <gtest/gtest.h>

#include <string>

#include "tarvo_text/message_parts.h"

namespace {

using tarvo::text::CountMessageParts;

// The bounds of each alphabet: one message, the first of two parts, the most parts and one
// past them. Code page 1251 bytes: 0xC0 is a Cyrillic letter.
TEST(MessageParts, AlphabetAndPartsAtEveryBound) {
    struct Case {
        std::string text;
        bool ucs2;
        int parts;
        std::size_t perPart;
    };
    const std::string cyrillic(1, '\xC0');
    const Case cases[] = {
        {"", false, 1, 160},
        {std::string(160, 'a'), false, 1, 160},
        {std::string(161, 'a'), false, 2, 153},
        {std::string(306, 'a'), false, 2, 153},
        {std::string(307, 'a'), false, 3, 153},
        {std::string(1224, 'a'), false, 8, 153},
        {std::string(1225, 'a'), false, 9, 153},
        {std::string(70, '\xC0'), true, 1, 70},
        {std::string(71, '\xC0'), true, 2, 67},
        {std::string(400, '\xC0'), true, 6, 67},
        {std::string(536, '\xC0'), true, 8, 67},
        {std::string(537, '\xC0'), true, 9, 67},
        // One character outside the 7-bit alphabet's plain ASCII sends the whole text in UCS2:
        // a letter of the code page, or an ASCII character the alphabet has only behind an
        // escape.
        {std::string(160, 'a') + cyrillic, true, 3, 67},
        {std::string(70, 'a') + "[", true, 2, 67},
        {"line\r\nbreaks", false, 1, 160},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.size());
        const auto count = CountMessageParts(c.text);
        EXPECT_EQ(count.ucs2, c.ucs2);
        EXPECT_EQ(count.parts, c.parts);
        EXPECT_EQ(count.perPart, c.perPart);
        EXPECT_EQ(count.characters, c.text.size());
        EXPECT_EQ(count.fits(), c.parts <= 8);
    }
}

}  // namespace
