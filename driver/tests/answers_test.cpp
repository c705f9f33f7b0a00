// The parsers of the phone's answers, fed whole answers as the phone sends them, good and bad.
#include "answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo {
namespace {

using namespace std::string_literals;

// Serves each suite below whose case type has a name member. GoogleTest appends the result to the
// test's name, so within one suite the names must be unique, not empty, and made of letters and
// digits.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

// The answer is a std::string so that a literal with the s suffix can carry zero bytes; a plain
// char pointer would lose its length at the first one. An empty storages list means that the
// parser must return no names.
struct StorageCase {
    const char *name;
    std::string answer;
    std::vector<std::string> storages;
};

class StorageListTest : public ::testing::TestWithParam<StorageCase> {};

TEST_P(StorageListTest, TakesPlainNamesOfTheFirstListOnly) {
    // The array starts zeroed, so a fourth character that is not zero can only have been written
    // by the parser. Names have at most three characters, which makes name[3] the terminator even
    // for the longest.
    StorageInfo storages[kMaxStorages] = {};
    const std::string &answer = GetParam().answer;
    const int32_t count = ParseStorageList(answer.data(), answer.size(), storages);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        names.emplace_back(storages[i].name);
        EXPECT_EQ(storages[i].name[3], '\0');
    }
    EXPECT_EQ(names, GetParam().storages);
}

// A bad name and a bad list are treated differently. A name that is too long or holds other
// characters is passed over without using up a place, so three good names after two bad ones are
// all returned, and a comma inside the quotes does not split a name. An empty name ends the list,
// and a missing closing parenthesis voids it even when its names are complete. With the
// parenthesis present, an unclosed quote costs just the name it opens.
INSTANTIATE_TEST_SUITE_P(
    Answers, StorageListTest,
    ::testing::Values(
        StorageCase{"AtMostThree",
                    "\r\n+CPMS: (\"SM\",\"ME\",\"MT\",\"SR\"),(\"SM\"),(\"SM\")\r\n\r\nOK\r\n",
                    {"SM", "ME", "MT"}},
        StorageCase{"EmptyNameEndsTheList", "+CPMS: (\"SM\",\"\",\"ME\"),(\"BM\")", {"SM"}},
        StorageCase{"OnlyTheFirstList", "+CPMS: (\"SM\"),(\"ME\",\"MT\")", {"SM"}},
        StorageCase{"NoParentheses", "+CPMS: \"SM\",\"ME\"", {}},
        StorageCase{"NoClosingParenthesis", "+CPMS: (\"SM\",\"ME\"", {}},
        StorageCase{"NoHeader", "(\"SM\")", {}},
        StorageCase{"UnclosedQuote", "+CPMS: (\"SM\",\"ME)", {"SM"}},
        // Cut to three characters, a long name would select some other storage.
        StorageCase{"LongNamePassedOver", "+CPMS: (\"ABCD\",\"ME\")", {"ME"}},
        StorageCase{"CommandInANamePassedOver",
                    "+CPMS: (\"SM;+CMGD=1,4\",\"S M\",\"ME\",\"SR\",\"BM\")",
                    {"ME", "SR", "BM"}},
        StorageCase{"ZeroBytesAreOrdinary", "\0\r\n+CPMS: (\"SM\",\"ME\")\r\n"s, {"SM", "ME"}},
        StorageCase{"ZeroByteInANamePassedOver", "+CPMS: (\"S\0\",\"ME\")"s, {"ME"}}),
    CaseName<StorageCase>);

// The string still holds the rest of the answer beyond the length passed in, so a parser that read
// on would find two names in each call. One byte less cuts off the closing parenthesis, and five
// bytes leave "+CPMS" without its colon.
TEST(StorageListTest, ReadsNoFurtherThanItsLength) {
    StorageInfo storages[kMaxStorages] = {};
    const std::string answer = "+CPMS: (\"SM\",\"ME\")";
    EXPECT_EQ(ParseStorageList(answer.data(), answer.size(), storages), 2);
    EXPECT_EQ(ParseStorageList(answer.data(), answer.size() - 1, storages), 0) << "no ')'";
    EXPECT_EQ(ParseStorageList(answer.data(), 5, storages), 0) << "no header";
}

// Shared by the storage counts and the message reference. The reference cases leave second at 0,
// and where found is false neither number is compared.
struct NumberCase {
    const char *name;
    std::string answer;
    bool found;
    int32_t first;   // used, or the reference, or the state
    int32_t second;  // total
};

class StorageCountsTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(StorageCountsTest, FirstPairOfTheCpmsLine) {
    // No case expects -7, so finding it afterwards proves that a failed parse left both outputs
    // alone. That includes failures after a good first number: "1,+30" must not store the 1.
    int32_t used = -7;
    int32_t total = -7;
    const std::string &answer = GetParam().answer;
    EXPECT_EQ(ParseStorageCounts(answer.data(), answer.size(), used, total), GetParam().found);
    EXPECT_EQ(used, GetParam().found ? GetParam().first : -7);
    EXPECT_EQ(total, GetParam().found ? GetParam().second : -7);
}

// Numbers are digits only, up to 2147483647. 4294967301 is 2^32 + 5 and would pass as 5 if it
// wrapped in 32 bits. Both numbers must stand on the header's own line: in CommaOnAnotherLine the
// next comma belongs to "+CMTI:". A number must end cleanly, so "5x" fails instead of giving 5.
// The zero-byte literal is written in two pieces because "\030" would be read as a single octal
// escape.
INSTANTIATE_TEST_SUITE_P(
    Answers, StorageCountsTest,
    ::testing::Values(
        NumberCase{"Plain", "\r\n+CPMS: 5,30,2,20,2,20\r\n\r\nOK\r\n", true, 5, 30},
        NumberCase{"Blanks", "+CPMS:  5, 30", true, 5, 30},
        NumberCase{"Largest", "+CPMS: 2147483647,2147483647", true, INT32_MAX, INT32_MAX},
        NumberCase{"NoHeader", "\r\nOK\r\n", false, 0, 0},
        NumberCase{"NoComma", "+CPMS: 5\r\n", false, 0, 0},
        NumberCase{"CommaOnAnotherLine", "+CPMS: 5\r\n+CMTI: \"SM\",3\r\n", false, 0, 0},
        NumberCase{"Signed", "+CPMS: -1,30", false, 0, 0},
        NumberCase{"PlusSign", "+CPMS: 1,+30", false, 0, 0},
        NumberCase{"TooLarge", "+CPMS: 2147483648,30", false, 0, 0},
        NumberCase{"WrapsToSmall", "+CPMS: 4294967301,30", false, 0, 0},
        NumberCase{"NoDigits", "+CPMS: ,30", false, 0, 0},
        NumberCase{"TrailingLetterInTheFirst", "+CPMS: 5x,30", false, 0, 0},
        NumberCase{"TrailingLetterInTheSecond", "+CPMS: 5,30x,2,20", false, 0, 0},
        NumberCase{"OnlyThePair", "+CPMS: 5,30", true, 5, 30},
        NumberCase{"ZeroByteIsNoBlank",
                   "+CPMS: 3,\0"
                   "30"s,
                   false, 0, 0},
        NumberCase{"ZeroByteBeforeTheHeader", "\r\n\0+CPMS: 3,30\r\n"s, true, 3, 30}),
    CaseName<NumberCase>);

class MessageReferenceTest : public ::testing::TestWithParam<NumberCase> {};

// Only first is used here, as the expected reference; the -7 again shows that a failed parse
// stores nothing.
TEST_P(MessageReferenceTest, NumberOfTheCmgsLine) {
    int32_t reference = -7;
    const std::string &answer = GetParam().answer;
    EXPECT_EQ(ParseMessageReference(answer.data(), answer.size(), reference), GetParam().found);
    EXPECT_EQ(reference, GetParam().found ? GetParam().first : -7);
}

// The number may be followed by a comma and more fields, as in WithTimeStamp, but it must be on
// the header's line: a 5 on the line after "+CMGS:" is not taken.
INSTANTIATE_TEST_SUITE_P(
    Answers, MessageReferenceTest,
    ::testing::Values(NumberCase{"Plain", "\r\n+CMGS: 123\r\n\r\nOK\r\n", true, 123, 0},
                      NumberCase{"WithTimeStamp", "+CMGS: 7,\"26/12/16,08:00:00+12\"", true, 7, 0},
                      NumberCase{"AfterAZeroByte", "\r\n\0+CMGS: 9\r\n"s, true, 9, 0},
                      NumberCase{"Absent", "\r\nOK\r\n", false, 0, 0},
                      NumberCase{"Signed", "+CMGS: -5", false, 0, 0},
                      NumberCase{"TooLarge", "+CMGS: 99999999999", false, 0, 0},
                      NumberCase{"OnTheNextLine", "+CMGS:\r\n5\r\n", false, 0, 0}),
    CaseName<NumberCase>);

// The state counts only when listing is Listed; the 0 in the other cases is a filler.
struct CallCase {
    const char *name;
    std::string answer;
    CallListing listing;
    int32_t state;
};

class CallStateTest : public ::testing::TestWithParam<CallCase> {};

// Three outcomes are kept apart: a state was read, no "+CLCC:" line exists, or such a line exists
// but its state cannot be read. A caller can thus tell an ended call from a garbled answer.
TEST_P(CallStateTest, StateOfTheFirstClccLine) {
    int32_t state = -7;
    const std::string &answer = GetParam().answer;
    EXPECT_EQ(ParseCallState(answer.data(), answer.size(), state), GetParam().listing);
    // Nothing is asserted about the state after the other two outcomes, so callers should not rely
    // on its value then.
    if (GetParam().listing == CallListing::Listed) {
        EXPECT_EQ(state, GetParam().state);
    }
}

// The state is the third field: "1,0,3,0,0" gives 3, and it may also be the last field on the
// line. With two calls the first line decides, so FirstOfTwoCalls gives 1 and not the 0 of the
// second. 4294967299 is 2^32 + 3 and would look like state 3 if it wrapped. Blanks around the
// digits are allowed, but a letter or a sign makes the line unreadable, and so do fields that
// continue on the next line.
INSTANTIATE_TEST_SUITE_P(
    Answers, CallStateTest,
    ::testing::Values(
        CallCase{"Alerting", "\r\n+CLCC: 1,0,3,0,0,\"123\",129\r\n\r\nOK\r\n", CallListing::Listed,
                 3},
        CallCase{"FirstOfTwoCalls",
                 "\r\n+CLCC: 1,0,1,0,0,\"1\",129\r\n+CLCC: 2,0,0,0,0,\"2\",129\r\n\r\nOK\r\n",
                 CallListing::Listed, 1},
        CallCase{"AnnouncementBefore",
                 "\r\n+CMTI: \"SM\",3\r\n\r\n+CLCC: 1,0,3,0,0,\"123\",129\r\n\r\nOK\r\n",
                 CallListing::Listed, 3},
        CallCase{"LastFieldOfAShortLine", "+CLCC: 1,0,2", CallListing::Listed, 2},
        CallCase{"EmptyList", "\r\nOK\r\n", CallListing::NoCall, 0},
        CallCase{"OnlyARegistrationLine", "\r\n+CREG: 1,\"00C3\",\"1A2B\"\r\n\r\nOK\r\n",
                 CallListing::NoCall, 0},
        CallCase{"ZeroByteBeforeTheList", "\r\n\0\r\n+CLCC: 1,0,4,0,0\r\n"s, CallListing::Listed,
                 4},
        CallCase{"Wrapping", "+CLCC: 1,0,4294967299,0,0", CallListing::Unreadable, 0},
        CallCase{"Signed", "+CLCC: 1,0,-3,0,0", CallListing::Unreadable, 0},
        CallCase{"CommasOnTheNextLine", "+CLCC: 1\r\n,0,3", CallListing::Unreadable, 0},
        CallCase{"TrailingLetter", "+CLCC: 1,0,3x,0,0", CallListing::Unreadable, 0},
        CallCase{"BlanksAround", "+CLCC: 1,0, 3 ,0,0", CallListing::Listed, 3}),
    CaseName<CallCase>);

struct PduLineCase {
    const char *name;
    std::string answer;
    const char *pdu;  // nullptr: no PDU line
};

class PduLineTest : public ::testing::TestWithParam<PduLineCase> {};

// The parser returns a position and a length within the answer, not a copy, so the result is valid
// only as long as the answer is.
TEST_P(PduLineTest, LineAfterTheCmgrHeader) {
    size_t start = 0;
    size_t length = 0;
    const std::string &answer = GetParam().answer;
    const bool found = FindPduLine(answer.data(), answer.size(), start, length);
    EXPECT_EQ(found, GetParam().pdu != nullptr);
    // EXPECT_EQ does not stop the test, so the null check is repeated here: comparing a string
    // with a null pointer would be undefined behaviour.
    if (found && GetParam().pdu != nullptr) {
        EXPECT_EQ(answer.substr(start, length), GetParam().pdu);
    }
}

// The header's last number counts the octets after the service-centre part, whose own length is
// the first octet. In "00AB12" that part is empty and AB 12 are the 2 octets announced. In "07AB"
// it claims seven octets where one follows, so the line is refused. LineFeedThenCrLfLater guards
// against a search for CR LF first, which would skip past the PDU to the later line end. A
// trailing blank is left out of the result.
INSTANTIATE_TEST_SUITE_P(
    Answers, PduLineTest,
    ::testing::Values(
        PduLineCase{"CrLf", "\r\n+CMGR: 0,,2\r\n00AB12\r\n\r\nOK\r\n", "00AB12"},
        PduLineCase{"LoneLineFeeds", "\n+CMGR: 0,,2\n00ab12\n\r\nOK\r\n", "00ab12"},
        PduLineCase{"LineFeedThenCrLfLater", "\r\n+CMGR: 0,,1\n00AB\r\n\r\nOK\r\n", "00AB"},
        PduLineCase{"ExtraBlankLine", "+CMGR: 1,,2\r\n\r\n001122 \r\nOK\r\n", "001122"},
        PduLineCase{"RunsToTheEnd", "+CMGR: 1,,1\r\n0011", "0011"},
        PduLineCase{"ZeroByteBeforeTheHeader", "\0+CMGR: 1,,1\r\n0011\r\n"s, "0011"},
        PduLineCase{"EmptyLocation", "\r\n+CMGR: 0,,0\r\n\r\nOK\r\n", nullptr},
        PduLineCase{"NoLineAfterTheHeader", "\r\n+CMGR: 0,,0", nullptr},
        PduLineCase{"NoHeader", "\r\nOK\r\n", nullptr},
        PduLineCase{"NotHexadecimal", "+CMGR: 0,,1\r\n00G1\r\n", nullptr},
        // A ring or an announcement may come between the header and the PDU.
        PduLineCase{"RingInBetween", "\r\n+CMGR: 0,,2\r\n\r\nRING\r\n00AB12\r\n\r\nOK\r\n",
                    "00AB12"},
        PduLineCase{"AnnouncementsInBetween",
                    "+CMGR: 0,,1\r\n+CMTI: \"SM\",2\r\n+CRING: VOICE\r\n+CLIP: \"1\",129\r\n"
                    "NO CARRIER\r\n00AB\r\nOK\r\n",
                    "00AB"},
        PduLineCase{"OnlyARingAfterTheHeader", "+CMGR: 0,,0\r\nRING\r\n\r\nOK\r\n", nullptr},
        // A message of 23 octets (after its service-centre part) cut at 16: no message. Longer
        // than its header says is taken (the header is the phone's count, the PDU its content).
        PduLineCase{"CutShorterThanItsHeader",
                    "\r\n+CMGR: 0,,23\r\n039121F304039121F3000021106121000000\r\n\r\nOK\r\n",
                    nullptr},
        PduLineCase{"ServiceCentreLongerThanTheLine", "+CMGR: 0,,1\r\n07AB\r\nOK\r\n", nullptr},
        PduLineCase{"HeaderWithoutLength", "+CMGR: 0\r\n00AB\r\nOK\r\n", "00AB"},
        PduLineCase{"ZeroByteInThePdu",
                    "+CMGR: 0,,1\r\n00\0"
                    "1\r\n"s,
                    nullptr}),
    CaseName<PduLineCase>);

// The line starts right after the colon, so most cases keep the blank that phones send there. The
// index is not compared when storage is null.
struct AnnouncementCase {
    const char *name;
    std::string line;     // after "+CMTI:"
    const char *storage;  // nullptr: ignored
    int32_t index;
};

class AnnouncementTest : public ::testing::TestWithParam<AnnouncementCase> {};

// A line is taken whole or not at all, never cut down to its good beginning.
TEST_P(AnnouncementTest, QuotedStorageAndDigitsOnly) {
    MessageLocation announced{};
    const std::string &line = GetParam().line;
    const bool taken = ParseAnnouncement(line.data(), line.size(), announced);
    EXPECT_EQ(taken, GetParam().storage != nullptr);
    if (taken && GetParam().storage != nullptr) {
        EXPECT_STREQ(announced.storage, GetParam().storage);
        EXPECT_EQ(announced.index, GetParam().index);
    }
}

// After the digits only blanks may follow: "3;+CMGD=1,4" is refused, not read as 3, and a zero
// byte after the 3 does not end the line early. The storage name keeps its letter case, may have
// one to three characters and must be quoted. Index 0 is valid, and 2147483648 is one too many for
// the 32-bit index.
INSTANTIATE_TEST_SUITE_P(
    Lines, AnnouncementTest,
    ::testing::Values(AnnouncementCase{"Plain", " \"SM\",3", "SM", 3},
                      AnnouncementCase{"Blanks", " \"sr\" , 12 ", "sr", 12},
                      AnnouncementCase{"ThreeCharacters", "\"MT1\",0", "MT1", 0},
                      AnnouncementCase{"Largest", "\"SM\",2147483647", "SM", INT32_MAX},
                      AnnouncementCase{"CommandAfterTheIndex", " \"SM\",3;+CMGD=1,4", nullptr, 0},
                      AnnouncementCase{"CommandInTheName", " \"SM;+CMGD=1,4\",3", nullptr, 0},
                      AnnouncementCase{"QuoteInTheName", " \"S\"M\",3", nullptr, 0},
                      AnnouncementCase{"LongName", " \"ABCD\",3", nullptr, 0},
                      AnnouncementCase{"EmptyName", " \"\",3", nullptr, 0},
                      AnnouncementCase{"Unquoted", " SM,3", nullptr, 0},
                      AnnouncementCase{"TextBeforeTheQuote", " x\"SM\",3", nullptr, 0},
                      AnnouncementCase{"NoComma", " \"SM\" 3", nullptr, 0},
                      AnnouncementCase{"NoIndex", " \"SM\",", nullptr, 0},
                      AnnouncementCase{"SignedIndex", " \"SM\",-3", nullptr, 0},
                      AnnouncementCase{"TooLarge", " \"SM\",2147483648", nullptr, 0},
                      AnnouncementCase{"ZeroByteInTheIndex",
                                       " \"SM\",3\0"
                                       "1"s,
                                       nullptr, 0},
                      AnnouncementCase{"ZeroByteInTheName", " \"S\0\",3"s, nullptr, 0}),
    CaseName<AnnouncementCase>);

TEST(CallerNumberTest, TextBetweenTheFirstTwoQuotes) {
    size_t start = 0;
    size_t length = 0;
    // The zero byte before the first quote must not end the search. The number starts at offset 3,
    // after the blank, the zero byte and the quote, and the type after the closing quote is
    // ignored.
    const std::string line = " \0\"+79001234567\",145"s;
    ASSERT_TRUE(ParseCallerNumber(line.data(), line.size(), start, length));
    EXPECT_EQ(line.substr(start, length), "+79001234567");

    // Empty quotes are a success with length 0, so a caller must be ready for an empty number.
    const std::string empty = " \"\",128";
    ASSERT_TRUE(ParseCallerNumber(empty.data(), empty.size(), start, length));
    EXPECT_EQ(length, 0u);

    // Without a second quote there is no number; the text must not run on to the end of the line.
    const std::string oneQuote = " \"123,129";
    EXPECT_FALSE(ParseCallerNumber(oneQuote.data(), oneQuote.size(), start, length));
    EXPECT_FALSE(ParseCallerNumber(oneQuote.data(), 1, start, length)) << "reads only its length";
}

// The text has 13 bytes, with "+CMGS:" at offset 7. The "+CM" at offset 3 is a false start broken
// off by a zero byte, after which the search has to go on.
TEST(FindTextTest, ZeroBytesDoNotEndTheSearch) {
    const std::string text = "ab\0+CM\0+CMGS:"s;
    EXPECT_EQ(FindText(text.data(), text.size(), "+CMGS:"), text.data() + 7);
    // A match must lie wholly within the length: 12 bytes leave out the final colon.
    EXPECT_EQ(FindText(text.data(), text.size() - 1, "+CMGS:"), nullptr);
    EXPECT_EQ(FindText(text.data(), 0, "+"), nullptr);
}

}  // namespace
}  // namespace tarvo
