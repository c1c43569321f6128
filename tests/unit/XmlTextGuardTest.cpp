// The check that outside text may go to the framework's XML reader: everything the framework's
// writer produces passes, and each kind of text on which the reader hangs or reads out of
// bounds is stopped.
#include "textguard/XmlTextGuard.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <string>

namespace
{
bool isSafe (const std::string& text)
{
    return orvo::text::isSafeXmlText (text.data(), text.size());
}
} // namespace

TEST (XmlTextGuard, PassesWhatTheFrameworksWriterWrites)
{
    juce::XmlElement root ("Parameters");
    root.setAttribute ("stateVersion", 1);
    // Every character the writer escapes, controls included, and text beyond ASCII.
    const auto awkward = juce::String ("<&>\"' \t\r\n") + juce::String::charToString (1) + juce::String::charToString (31)
                         + juce::String::fromUTF8 ("\xc3\xa9\xf0\x9f\x98\x80");
    root.setAttribute ("text", awkward);
    auto* child = root.createNewChildElement ("PARAM");
    child->setAttribute ("id", awkward);
    child->addTextElement (awkward);
    const auto written = root.toString();
    EXPECT_TRUE (isSafe (written.toStdString())) << written;
    EXPECT_TRUE (isSafe ("\xef\xbb\xbf  <?xml version=\"1.0\"?><a><!-- note --><![CDATA[x]]></a>"));

    // And the reader gets back what was written.
    const auto parsed = juce::parseXML (written);
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getStringAttribute ("text"), awkward);
}

struct Unsafe
{
    const char* name;
    std::string text;
};

class XmlTextGuardRefuses : public ::testing::TestWithParam<Unsafe>
{};

TEST_P (XmlTextGuardRefuses, TextTheReaderCannotTake)
{
    EXPECT_FALSE (isSafe (GetParam().text));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, XmlTextGuardRefuses,
    ::testing::Values (Unsafe { "BrokenSequenceAtTheEnd", "<a>x</a>\xf0" }, Unsafe { "LoneContinuationByte", "<a>\x80</a>" },
                       Unsafe { "ZeroByte", std::string ("<a>&#x1", 7) + std::string (1, '\0') + ";</a>" },
                       Unsafe { "InstructionInsideAnElement", "<a><??>I</a>" },
                       Unsafe { "SecondInstruction", "<?xml version=\"1.0\"?><a/><?x?>" },
                       Unsafe { "InstructionFirstInsideText", "x<?xml version=\"1.0\"?><a/>" },
                       Unsafe { "ReferenceCutShort", "<a>&#x" }, Unsafe { "ReferenceWithoutSemicolon", "<a>&#65 </a>" },
                       Unsafe { "ReferenceToZero", "<a>&#0;</a>" }, Unsafe { "ReferenceBeyondUnicode", "<a>&#x110000;</a>" },
                       Unsafe { "DeclaredEntity", "<a>&e;</a>" }, Unsafe { "BareAmpersand", "<a>&<S>&#x;</a>" },
                       Unsafe { "DocumentTypeDeclaration", "<!DOCTYPE a [<!ENTITY e \"<b/>\">]><a>x</a>" }),
    [] (const auto& info) { return std::string (info.param.name); });
