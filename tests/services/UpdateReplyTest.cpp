/*
 * Checks which answers of an update service are believed, in two tables of cases run as
 * parameterised tests. The first table feeds single URLs to the page check. The second feeds whole
 * transport results, most with a JSON body built from string pieces, to the evaluation and
 * compares success, version and page URL. Both compare against the same service address, so a page
 * URL that fails the first check also appears as a failing reply in the second.
 */
#include "services/UpdateReply.h"

#include <gtest/gtest.h>

using orvo::net::Result;
using orvo::update::UpdateReply;

namespace
{
// Must stay above the other namespace-scope strings: page is built from it during static
// initialisation, which runs in order of definition within a source file.
const juce::String base ("https://service.example.invalid");

// Pads a valid page URL to an exact length. The prefix takes 34 characters, so 512 adds 478
// letters and 513 adds 479. A total below 34 can't be met, as the prefix alone is longer.
juce::String longPage (int totalLength)
{
    const juce::String prefix = base + "/p/";
    return prefix + juce::String::repeatedString ("a", totalLength - prefix.length());
}
} // namespace

struct PageCase
{
    juce::String url;
    bool acceptable;
};

class PageUrls : public ::testing::TestWithParam<PageCase>
{};

TEST_P (PageUrls, AreAcceptedOnlyOnTheServiceAndClean)
{
    // The URL is printed on failure because the test's name holds just an index.
    EXPECT_EQ (UpdateReply::isAcceptablePageUrl (GetParam().url, base), GetParam().acceptable) << GetParam().url;
}

// Lengths 512 and 513 pin the limit from both sides. Several rejected rows begin with the full
// base text, so a bare prefix comparison would let them through: what follows the base matters
// too. Names use the zero-based row index, since URLs hold characters a test name may not; Case4
// is the 513-character row, and inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P (
    Table, PageUrls,
    ::testing::Values (PageCase { base, true }, PageCase { base + "/", true }, PageCase { base + "/downloads/rq5?os=win", true },
                       PageCase { longPage (512), true }, PageCase { longPage (513), false }, PageCase { "", false },
                       PageCase { "https://elsewhere.example/downloads", false },
                       PageCase { base + ".attacker.example/downloads", false }, PageCase { base + "@attacker.example/", false },
                       PageCase { "http://service.example.invalid/downloads", false }, PageCase { base + "/down loads", false },
                       PageCase { base + "/tab\there", false }, PageCase { base + "/line\nbreak", false },
                       PageCase { base + "/cr\rhere", false }, PageCase { base + "\\..\\evil", false },
                       PageCase { base + "/del" + juce::String::charToString (127), false },
                       PageCase { base + "/bell" + juce::String::charToString (7), false },
                       PageCase { "HTTPS://SERVICE.EXAMPLE.INVALID/x", false }),
    [] (const auto& info) { return "Case" + std::to_string (info.index); });

//==============================================================================
struct ReplyCase
{
    // Becomes the test's name suffix, so it must be unique in the table and hold just letters,
    // digits or underscores.
    const char* name;
    Result transport;
    bool success;
    // The version expected after trimming; empty for a rejected reply.
    const char* latest;
};

namespace
{
Result ok (const juce::String& body, int code = 200)
{
    return { Result::ok, code, body };
}

// Joins the values without JSON escaping, so a quote or backslash in one would change the body's
// structure. The object opens with its brace at index 0, which lets rows drop it with substring
// (1) and splice a member of their own in front.
juce::String reply (const juce::String& status, const juce::String& product, const juce::String& latest, const juce::String& page)
{
    return "{\"status\":\"" + status + "\",\"product\":\"" + product + "\",\"latest_version\":\"" + latest + "\",\"page_url\":\""
           + page + "\"}";
}

const juce::String page = base + "/downloads/rq5";
} // namespace

class UpdateReplies : public ::testing::TestWithParam<ReplyCase>
{};

TEST_P (UpdateReplies, SucceedOnlyWhenEveryFieldChecks)
{
    const auto& replyCase = GetParam();
    const auto evaluated = UpdateReply::evaluate (replyCase.transport, "RQ-5", base);
    EXPECT_EQ (evaluated.success, replyCase.success);
    EXPECT_EQ (evaluated.latestVersion, replyCase.latest);
    // A rejected reply must leave the page empty, and an accepted one must return it without
    // surrounding blanks, as ValuesTrimmed shows.
    EXPECT_EQ (evaluated.pageUrl, replyCase.success ? page : juce::String());
}

// Rejected rows mostly spoil one thing in an otherwise valid reply. NestedFiveDeep counts the
// outer object plus four arrays. The 20-digit number exceeds 64 bits and the exponent 2999999999
// exceeds a 32-bit int, while the 18-digit number in ShortNumbersAreFine still fits in 64 bits.
INSTANTIATE_TEST_SUITE_P (
    Table, UpdateReplies,
    ::testing::Values (
        ReplyCase { "Valid", ok (reply ("ok", "RQ-5", "2.0.1", page)), true, "2.0.1" },
        ReplyCase { "ValuesTrimmed", ok (reply ("ok", "RQ-5", " v2.1 ", " " + page + " ")), true, "v2.1" },
        ReplyCase { "ByteOrderMark", ok (juce::String::fromUTF8 ("\xef\xbb\xbf") + reply ("ok", "RQ-5", "2.0.1", page)), true,
                    "2.0.1" },
        ReplyCase { "NestedFiveDeep", ok ("{\"x\":[[[[1]]]]," + reply ("ok", "RQ-5", "2.0.1", page).substring (1)), false, "" },
        ReplyCase { "NotHttp200", ok (reply ("ok", "RQ-5", "2.0.1", page), 203), false, "" },
        ReplyCase { "TransportTimedOut", { Result::timedOut, 200, "" }, false, "" },
        ReplyCase { "TransportTooLarge", { Result::tooLarge, 200, "" }, false, "" },
        ReplyCase { "StatusNotOk", ok (reply ("OK", "RQ-5", "2.0.1", page)), false, "" },
        ReplyCase { "OtherProduct", ok (reply ("ok", "RQ-6", "2.0.1", page)), false, "" },
        ReplyCase { "ProductCaseDiffers", ok (reply ("ok", "rq-5", "2.0.1", page)), false, "" },
        ReplyCase { "InvalidVersion", ok (reply ("ok", "RQ-5", "2.a", page)), false, "" },
        ReplyCase { "ForeignPage", ok (reply ("ok", "RQ-5", "2.0.1", "https://elsewhere.example/")), false, "" },
        ReplyCase { "PageWithSpace", ok (reply ("ok", "RQ-5", "2.0.1", page + "/a b")), false, "" },
        ReplyCase { "MissingPage", ok ("{\"status\":\"ok\",\"product\":\"RQ-5\",\"latest_version\":\"2.0.1\"}"), false, "" },
        ReplyCase { "Array", ok ("[" + reply ("ok", "RQ-5", "2.0.1", page) + "]"), false, "" },
        ReplyCase { "NotJson", ok ("<html>2.0.1</html>"), false, "" }, ReplyCase { "Empty", ok (""), false, "" },
        // Numbers whose digits overflow the parser's integers.
        ReplyCase { "TwentyDigitNumber", ok ("{\"n\":66666666666666666666," + reply ("ok", "RQ-5", "2.0.1", page).substring (1)),
                    false, "" },
        ReplyCase { "TenDigitExponent", ok ("{\"n\":0.1e2999999999," + reply ("ok", "RQ-5", "2.0.1", page).substring (1)), false,
                    "" },
        ReplyCase { "AStringWhereTheParserTakesANumber",
                    ok ("{\"n\":-\"66666666666666666666\"," + reply ("ok", "RQ-5", "2.0.1", page).substring (1)), false, "" },
        ReplyCase { "ShortNumbersAreFine",
                    ok ("{\"t\":1735689600,\"x\":-1.5e-300,\"y\":123456789012345678,"
                        + reply ("ok", "RQ-5", "2.0.1", page).substring (1)),
                    true, "2.0.1" }),
    [] (const auto& info) { return std::string (info.param.name); });
