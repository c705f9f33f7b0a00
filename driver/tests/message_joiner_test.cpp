// The joining rules of long messages, on parts given by hand with a clock of the test's own.
#include "message_joiner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tarvo {
namespace {

using Result = MessageJoiner::Result;

constexpr int64_t kTimeoutMs = 1000;

class Joiner : public testing::Test {
  protected:
    // One part, read from SM at `index`; its text names its set and its number, so that a
    // joined text shows which parts went into it.
    Result Add(const std::string &number, uint16_t reference, uint8_t parts, uint8_t part,
               int32_t index, int64_t nowMs = 0, const std::string &text = "",
               uint8_t referenceBits = 8) {
        const std::string shown = text.empty() ? "[" + number + "/" + std::to_string(reference) +
                                                     ":" + std::to_string(part) + "]"
                                               : text;
        std::memset(&out_, 0xEE, sizeof out_);
        return joiner_.Add(MessagePart{number.c_str(), reference, referenceBits, parts, part,
                                       shown.c_str(), "SM", index},
                           nowMs, out_);
    }

    // The record's locations as "SM1 - SM3", a part that did not come as "-".
    std::string Locations() const {
        std::string shown;
        for (int i = 0; i < out_.parts; ++i) {
            const SmsLocation &at = out_.locations[i];
            if (!shown.empty()) shown += ' ';
            shown += at.storage[0] == '\0' && at.index == 0
                         ? "-"
                         : std::string(at.storage) + std::to_string(at.index);
        }
        return shown;
    }

    MessageJoiner joiner_{kTimeoutMs};
    LongSmsRecord out_{};
};

TEST_F(Joiner, PartsInAnyOrderComeOutOnceJoined) {
    EXPECT_EQ(Add("79161234567", 42, 3, 3, 7), Result::Held);
    EXPECT_EQ(Add("79161234567", 42, 3, 1, 5), Result::Held);
    EXPECT_EQ(Add("79161234567", 42, 3, 2, 6), Result::Joined);
    EXPECT_STREQ(out_.number, "79161234567");
    EXPECT_STREQ(out_.text, "[79161234567/42:1][79161234567/42:2][79161234567/42:3]");
    EXPECT_EQ(out_.type, 0);
    EXPECT_EQ(out_.reference, 42);
    EXPECT_EQ(out_.parts, 3);
    EXPECT_EQ(out_.received, 3);
    EXPECT_EQ(out_.complete, 1);
    EXPECT_EQ(Locations(), "SM5 SM6 SM7");
    // Zero-filled after what was written: no byte of the 0xEE left anywhere.
    const auto *bytes = reinterpret_cast<const unsigned char *>(&out_);
    EXPECT_EQ(std::count(bytes, bytes + sizeof out_, 0xEE), 0);

    EXPECT_EQ(joiner_.Held(), 0);
    EXPECT_FALSE(joiner_.Expire(10 * kTimeoutMs, out_));
}

// A set is the same originator, reference and part count: the same reference from two numbers,
// or with another count, is another set.
TEST_F(Joiner, InterleavedSetsStayApart) {
    EXPECT_EQ(Add("111", 5, 2, 1, 1), Result::Held);
    EXPECT_EQ(Add("222", 5, 2, 2, 2), Result::Held);
    EXPECT_EQ(Add("111", 5, 3, 1, 3), Result::Held);
    EXPECT_EQ(Add("111", 6, 2, 2, 4), Result::Held);
    EXPECT_EQ(Add("222", 5, 2, 1, 5), Result::Joined);
    EXPECT_STREQ(out_.number, "222");
    EXPECT_STREQ(out_.text, "[222/5:1][222/5:2]");
    EXPECT_EQ(Locations(), "SM5 SM2");
    EXPECT_EQ(Add("111", 5, 2, 2, 6), Result::Joined);
    EXPECT_STREQ(out_.text, "[111/5:1][111/5:2]");
    EXPECT_EQ(Locations(), "SM1 SM6");
    EXPECT_EQ(joiner_.Held(), 2);
}

// An 8-bit reference and a 16-bit one of the same number (0x34 and 0x0034) are two sets.
TEST_F(Joiner, ReferencesOfTheSameNumberInTwoWidthsAreTwoSets) {
    EXPECT_EQ(Add("111", 0x34, 2, 1, 1, 0, "8a", 8), Result::Held);
    EXPECT_EQ(Add("111", 0x34, 2, 2, 2, 0, "16b", 16), Result::Held) << "not the 8-bit set's";
    EXPECT_EQ(Add("111", 0x34, 2, 1, 3, 0, "16a", 16), Result::Joined);
    EXPECT_STREQ(out_.text, "16a16b");
    EXPECT_EQ(Locations(), "SM3 SM2");
    EXPECT_EQ(Add("111", 0x34, 2, 1, 4, 0, "8again", 8), Result::Duplicate);
    EXPECT_EQ(Add("111", 0x34, 2, 2, 5, 0, "8b", 8), Result::Joined);
    EXPECT_STREQ(out_.text, "8a8b");
    EXPECT_EQ(out_.reference, 0x34);
    EXPECT_EQ(joiner_.Held(), 0);
}

TEST_F(Joiner, PartThatComesTwiceCountsOnce) {
    EXPECT_EQ(Add("111", 9, 2, 1, 1, 0, "first"), Result::Held);
    EXPECT_EQ(Add("111", 9, 2, 1, 2, 0, "again"), Result::Duplicate);
    EXPECT_EQ(Add("111", 9, 2, 2, 3, 0, " second"), Result::Joined);
    EXPECT_STREQ(out_.text, "first second");
    EXPECT_EQ(out_.received, 2);
    EXPECT_EQ(Locations(), "SM1 SM3");
}

TEST_F(Joiner, IncompleteSetComesOutWhenItsTimeIsUp) {
    EXPECT_EQ(Add("111", 1, 3, 3, 3, 100), Result::Held);
    EXPECT_EQ(Add("222", 2, 2, 1, 4, 600), Result::Held);
    EXPECT_EQ(Add("111", 1, 3, 1, 1, 900), Result::Held);  // a later part does not restart it

    int64_t due = 0;
    ASSERT_TRUE(joiner_.NextExpiry(due));
    EXPECT_EQ(due, 100 + kTimeoutMs);
    EXPECT_FALSE(joiner_.Expire(100 + kTimeoutMs - 1, out_));
    ASSERT_TRUE(joiner_.Expire(100 + kTimeoutMs, out_));
    EXPECT_STREQ(out_.text, "[111/1:1][111/1:3]");
    EXPECT_EQ(out_.parts, 3);
    EXPECT_EQ(out_.received, 2);
    EXPECT_EQ(out_.complete, 0);
    EXPECT_EQ(Locations(), "SM1 - SM3");
    EXPECT_FALSE(joiner_.Expire(100 + kTimeoutMs, out_));  // handed out once

    // The other set keeps its own time; a part that comes after its set went out starts anew.
    ASSERT_TRUE(joiner_.NextExpiry(due));
    EXPECT_EQ(due, 600 + kTimeoutMs);
    EXPECT_EQ(Add("111", 1, 3, 2, 2, 1200), Result::Held);
    ASSERT_TRUE(joiner_.Expire(10 * kTimeoutMs, out_));
    EXPECT_STREQ(out_.number, "222");
    ASSERT_TRUE(joiner_.Expire(10 * kTimeoutMs, out_));
    EXPECT_STREQ(out_.text, "[111/1:2]");
    EXPECT_FALSE(joiner_.NextExpiry(due));
}

TEST_F(Joiner, FullMemoryHandsOutTheOldestSet) {
    for (uint16_t set = 0; set < MessageJoiner::kMaxSets; ++set) {
        ASSERT_EQ(Add("111", set, 2, 1, set + 1, set), Result::Held);
    }
    EXPECT_EQ(Add("111", 8, 2, 2, 20, 50), Result::Evicted);
    EXPECT_EQ(out_.reference, 0);
    EXPECT_EQ(out_.received, 1);
    EXPECT_EQ(out_.complete, 0);
    EXPECT_EQ(Locations(), "SM1 -");
    EXPECT_EQ(joiner_.Held(), MessageJoiner::kMaxSets);
    // The new set is held, and the others still join.
    EXPECT_EQ(Add("111", 8, 2, 1, 21, 60), Result::Joined);
    EXPECT_EQ(Locations(), "SM21 SM20");
    EXPECT_EQ(Add("111", 3, 2, 2, 22, 70), Result::Joined);
    EXPECT_EQ(Locations(), "SM4 SM22");
    // Closing: what is left comes out, oldest first.
    ASSERT_TRUE(joiner_.TakeOldest(out_));
    EXPECT_EQ(out_.reference, 1);
    int left = 1;
    while (joiner_.TakeOldest(out_)) ++left;
    EXPECT_EQ(left, MessageJoiner::kMaxSets - 2);
}

TEST_F(Joiner, PartsThatCannotBeHeld) {
    const LongSmsRecord untouched = [] {
        LongSmsRecord r;
        std::memset(&r, 0xEE, sizeof r);
        return r;
    }();
    const struct { uint8_t parts, part; } refused[] = {{9, 1}, {255, 9}, {0, 0}, {2, 0}, {2, 3}};
    for (const auto &c : refused) {
        EXPECT_EQ(Add("111", 1, c.parts, c.part, 1), Result::NotHeld)
            << int{c.parts} << " " << int{c.part};
        EXPECT_EQ(std::memcmp(&out_, &untouched, sizeof out_), 0);
    }
    EXPECT_EQ(joiner_.Held(), 0);

    // A set of one is whole at once, even with every place taken.
    for (uint16_t set = 0; set < MessageJoiner::kMaxSets; ++set) Add("111", set, 2, 1, 1);
    EXPECT_EQ(Add("222", 1, 1, 1, 9, 0, "alone"), Result::Joined);
    EXPECT_STREQ(out_.text, "alone");
    EXPECT_EQ(out_.complete, 1);
    EXPECT_EQ(joiner_.Held(), MessageJoiner::kMaxSets);
}

// Fields longer than the record's are cut, and a cut number still finds its set.
TEST_F(Joiner, LongFieldsAreCut) {
    const std::string number(30, '9');
    for (uint8_t part = 1; part <= CellLongPartsMax; ++part) {
        const Result result = Add(number, 7, CellLongPartsMax, part, part, 0,
                                  std::string(200, static_cast<char>('a' + part)));
        ASSERT_EQ(result, part < CellLongPartsMax ? Result::Held : Result::Joined);
    }
    EXPECT_EQ(std::string(out_.number), std::string(20, '9'));
    ASSERT_EQ(std::strlen(out_.text), size_t{CellLongTextMax});
    EXPECT_EQ(std::string(out_.text, 160), std::string(160, 'b'));
    EXPECT_EQ(std::string(out_.text + 1120, 160), std::string(160, 'i'));

    MessagePart part{nullptr, 1, 8, 2, 1, nullptr, "LONGNAME", -5};
    ASSERT_EQ(joiner_.Add(part, 0, out_), Result::Held);
    ASSERT_TRUE(joiner_.TakeOldest(out_));
    EXPECT_STREQ(out_.number, "");
    EXPECT_STREQ(out_.text, "");
    EXPECT_STREQ(out_.locations[0].storage, "LON");
    EXPECT_EQ(out_.locations[0].index, -5);
}

}  // namespace
}  // namespace tarvo
