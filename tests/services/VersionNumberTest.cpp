/*
 * Pins down which texts count as versions and how two of them are ordered. Validity and order have
 * a table each, and a last test compares parsed values directly. Order depends on validity: if
 * either side is invalid, the answer is "not newer", so a malformed version never triggers an
 * update.
 */
#include "services/VersionNumber.h"

#include <gtest/gtest.h>

using orvo::update::VersionNumber;

struct ValidityCase
{
    const char* text;
    bool valid;
};

class VersionValidity : public ::testing::TestWithParam<ValidityCase>
{};

TEST_P (VersionValidity, FollowsThePartAndDigitRules)
{
    EXPECT_EQ (VersionNumber::isValid (GetParam().text), GetParam().valid) << '"' << GetParam().text << '"';
}

// The limits are six parts and nine digits per part: "1.2.3.4.5.6" and "999999999.0" pass, a
// seventh part or a tenth digit fails. Nine digits fit into a 32-bit integer. Blanks are allowed
// only around the whole text, and one lower-case "v" only directly before the first digit.
INSTANTIATE_TEST_SUITE_P (
    Table, VersionValidity,
    ::testing::Values (ValidityCase { "2.0.0", true }, ValidityCase { "2", true }, ValidityCase { "v2.0.1", true },
                       ValidityCase { "  2.0.1 \t", true }, ValidityCase { " v2.0 ", true }, ValidityCase { "1.2.3.4.5.6", true },
                       ValidityCase { "999999999.0", true }, ValidityCase { "007.1", true },
                       ValidityCase { "1.2.3.4.5.6.7", false }, ValidityCase { "1234567890.0", false },
                       ValidityCase { "V2.0", false }, ValidityCase { "vv2.0", false }, ValidityCase { "v", false },
                       ValidityCase { "", false }, ValidityCase { "   ", false }, ValidityCase { "2.a", false },
                       ValidityCase { "2..0", false }, ValidityCase { ".2", false }, ValidityCase { "2.", false },
                       ValidityCase { "+2.0", false }, ValidityCase { "-2.0", false }, ValidityCase { "2.0 beta", false },
                       ValidityCase { "2.0-rc1", false }, ValidityCase { "v 2.0", false }, ValidityCase { "2,0", false },
                       ValidityCase { "\xd9\xa2.0", false }, ValidityCase { "0x10", false }),
    [] (const auto& info) { return "Case" + std::to_string (info.index); });

struct OrderCase
{
    const char* candidate;
    const char* reference;
    bool newer;
};

class VersionOrder : public ::testing::TestWithParam<OrderCase>
{};

TEST_P (VersionOrder, ComparesNumericallyPartByPart)
{
    const auto [candidate, reference, newer] = GetParam();
    EXPECT_EQ (VersionNumber::isNewer (juce::String::fromUTF8 (candidate), juce::String::fromUTF8 (reference)), newer)
        << candidate << " vs " << reference;
}

// Parts are compared as numbers, so 2.10 is newer than 2.9, where a text comparison would say the
// opposite. The first differing part decides: 3 beats 2.999999999. Missing parts count as zero, so
// "2" equals "2.0.0.0.0". "99" is not newer than "2.a" because the reference is invalid.
INSTANTIATE_TEST_SUITE_P (Table, VersionOrder,
                          ::testing::Values (OrderCase { "2.0.1", "2.0.0", true }, OrderCase { "2.0.0", "2.0.1", false },
                                             OrderCase { "v2.0.0", "2.0.0", false }, OrderCase { "2.0", "2.0.0", false },
                                             OrderCase { "2", "2.0.0.0.0", false }, OrderCase { "2.0.0.1", "2.0.0", true },
                                             OrderCase { "2.1", "2.0.1", true }, OrderCase { "10.0", "9.9", true },
                                             OrderCase { "2.10", "2.9", true }, OrderCase { "3", "2.999999999", true },
                                             OrderCase { "02.0.1", "2.0.0", true }, OrderCase { "2.a", "2.0.0", false },
                                             OrderCase { "99", "2.a", false }, OrderCase { "", "2.0.0", false },
                                             OrderCase { "999999999.999999999", "999999999.999999998", true }),
                          [] (const auto& info) { return "Case" + std::to_string (info.index); });

TEST (VersionNumber, OrderIsAntisymmetricAndEqualityIsPadded)
{
    const auto a = VersionNumber::parse ("1.2");
    const auto b = VersionNumber::parse ("1.2.0.0");
    const auto c = VersionNumber::parse ("1.2.0.1");
    // `parse` can come back empty, so all three results are checked before they are dereferenced
    // below.
    ASSERT_TRUE (a && b && c);
    EXPECT_EQ (a->compare (*b), 0);
    EXPECT_EQ (b->compare (*a), 0);
    EXPECT_LT (a->compare (*c), 0);
    EXPECT_GT (c->compare (*a), 0);
}
