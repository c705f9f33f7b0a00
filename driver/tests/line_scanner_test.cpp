// What the scanner makes of each line of the phone's output, a table of lines and their kinds.
#include "line_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvo::test {
namespace {

// One row of the table. The fields after kind count only for the kind that carries them: code for
// Final, form for CheckValue, unsolicited for Unsolicited. A LineEnd row can therefore leave them
// at their defaults, which are not compared.
struct LineCase {
    const char *name;
    // Must not be empty, because the test takes its last byte separately, and no byte before the
    // last may complete an event.
    std::string bytes;  // one line with its end
    LineEvent::Kind kind;
    FinalCode code = FinalCode::None;
    CheckForm form = CheckForm::S3;
    UnsolicitedLine unsolicited = UnsolicitedLine::Ring;
};

class LineKindTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineKindTest, LastByteOfTheLineSaysWhatItIs) {
    const LineCase &c = GetParam();
    LineScanner scanner;
    LineEvent event;
    // An event must not come early: for "OK\r\n" the O, the K and the carriage return each give
    // None, and only the line feed gives Final. In "OK\rX" it is the X that ends the line, as a
    // plain LineEnd.
    for (size_t i = 0; i + 1 < c.bytes.size(); ++i) {
        EXPECT_EQ(scanner.Feed(c.bytes[i]).kind, LineEvent::Kind::None) << i;
    }
    event = scanner.Feed(c.bytes.back());
    // Stops here on a wrong kind, since the detail compared below belongs to the expected kind.
    ASSERT_EQ(event.kind, c.kind);
    switch (c.kind) {
        case LineEvent::Kind::Final:
            EXPECT_EQ(event.code, c.code);
            break;
        case LineEvent::Kind::CheckValue:
            EXPECT_EQ(event.form, c.form);
            break;
        case LineEvent::Kind::Unsolicited:
            EXPECT_EQ(event.unsolicited, c.unsolicited);
            break;
        case LineEvent::Kind::None:
        case LineEvent::Kind::LineEnd:
        case LineEvent::Kind::Prompt:
            break;
    }
}

using K = LineEvent::Kind;
// The last argument turns each row's name into part of the test's name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineKindTest,
    ::testing::Values(
        LineCase{"Ok", "OK\r\n", K::Final, FinalCode::Ok},
        LineCase{"OkWithoutLineFeedIsNoCode", "OK\rX", K::LineEnd},
        LineCase{"Oki", "OKI\r\n", K::LineEnd},
        LineCase{"CmeError", "+CME ERROR: 10\r\n", K::Final, FinalCode::Error},
        LineCase{"NoCarrier", "NO CARRIER\r\n", K::Final, FinalCode::NoCarrier},
        LineCase{"ConnectWithRate", "CONNECT 9600\r\n", K::Final, FinalCode::Connect},
        LineCase{"S3Value", "013\r\n", K::CheckValue, FinalCode::None, CheckForm::S3},
        LineCase{"S3ValueShort", "13\r\n", K::CheckValue, FinalCode::None, CheckForm::S3},
        LineCase{"S3OtherValue", "010\r\n", K::LineEnd},
        LineCase{"S3ValueWithText", "0130\r\n", K::LineEnd},
        LineCase{"CmgfValue", "+CMGF: 0\r\n", K::CheckValue, FinalCode::None, CheckForm::Cmgf},
        LineCase{"CmgfTextMode", "+CMGF: 1\r\n", K::CheckValue, FinalCode::None, CheckForm::Cmgf},
        LineCase{"CmgfWithoutBlank", "+CMGF:0\r\n", K::CheckValue, FinalCode::None,
                 CheckForm::Cmgf},
        LineCase{"CmgfRange", "+CMGF: (0)\r\n", K::LineEnd},
        LineCase{"Ring", "RING\r\n", K::Unsolicited, FinalCode::None, CheckForm::S3,
                 UnsolicitedLine::Ring},
        LineCase{"RingTone", "RINGTONE\r\n", K::LineEnd},
        LineCase{"ExtendedRing", "+CRING: VOICE\r\n", K::Unsolicited, FinalCode::None,
                 CheckForm::S3, UnsolicitedLine::ExtendedRing},
        LineCase{"NewMessage", "+CMTI: \"SM\",3\r\n", K::Unsolicited, FinalCode::None,
                 CheckForm::S3, UnsolicitedLine::NewMessage},
        LineCase{"Registration", "+CREG: 1\r\n", K::Unsolicited, FinalCode::None, CheckForm::S3,
                 UnsolicitedLine::Network},
        LineCase{"Text", "Tarvo\r\n", K::LineEnd}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(LineScanner, PromptAtALinesStartOnly) {
    LineScanner scanner;
    EXPECT_EQ(scanner.Feed('\r').kind, LineEvent::Kind::None);
    // The line feed ends an empty line, so the '>' that follows stands at a line's start.
    EXPECT_EQ(scanner.Feed('\n').kind, LineEvent::Kind::LineEnd);
    EXPECT_EQ(scanner.Feed('>').kind, LineEvent::Kind::None);
    EXPECT_EQ(scanner.Feed(' ').kind, LineEvent::Kind::Prompt);
    LineScanner inside;
    // Here the 'a' comes first, so the same two bytes are ordinary text.
    for (char byte : std::string("a> ")) EXPECT_NE(inside.Feed(byte).kind, LineEvent::Kind::Prompt);
}

TEST(LineScanner, CommandsOwnTheirAnswersPrefixedLines) {
    LineScanner scanner;
    LineEvent event;
    // Each pass overwrites event, which leaves the one given by the line feed.
    for (char byte : std::string("+CREG: 0,1\r\n")) event = scanner.Feed(byte);
    ASSERT_EQ(event.kind, LineEvent::Kind::Unsolicited);
    // The scanner is not told which command is running, so it reports even an answer's line as
    // unsolicited. The command's mask, tested against prefixBit, tells the two apart, and the
    // command's letter case does not matter.
    EXPECT_NE(OwnedUnsolicited("AT+CREG?") & event.prefixBit, 0);
    EXPECT_NE(OwnedUnsolicited("at+creg?") & event.prefixBit, 0);
    EXPECT_EQ(OwnedUnsolicited("AT+CGMI") & event.prefixBit, 0);
    EXPECT_EQ(OwnedUnsolicited("AT+CMGR=1"), 0) << "+CMTI lines are nobody's answer";
}

}  // namespace
}  // namespace tarvo::test
