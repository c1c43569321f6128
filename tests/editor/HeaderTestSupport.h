#pragma once

#include "EditorTestSupport.h"
#include "support/NoiseProfileFixtures.h"
#include "support/StateTestSupport.h"
#include "ui/UiTestSupport.h"

namespace editor_testing
{
// A click as the framework delivers a button's: on the next turn of the message loop, and only
// while the button is enabled.
inline void click (juce::Button& button)
{
    button.triggerClick();
    rq5test::pumpMessages();
}

inline float plainValue (CalmoraAudioProcessor& processor, const char* id)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// A user's drag of one control from its present value to `plain`, committed as the processor's
// timer commits it.
inline void dragTo (CalmoraAudioProcessor& processor, const char* id, float plain)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    parameter->endChangeGesture();
    processor.timerCallback();
}

// A project saved with the legacy engine, each channel with a learned legacy profile.
inline juce::MemoryBlock legacyProjectState()
{
    using namespace testing_support;
    CalmoraAudioProcessor fresh;
    auto document = documentOf (saveState (fresh));
    document->setAttribute ("dspVersion", 1);
    document->setAttribute ("rsCarried", 0);
    document->addChildElement (legacyWhiteNoiseProfileXml (0.01f, 48000.0, "NoiseProfileL").release());
    document->addChildElement (legacyWhiteNoiseProfileXml (0.02f, 48000.0, "NoiseProfileR").release());
    return encodeState (*document);
}

inline void restoreLegacyProject (CalmoraAudioProcessor& processor)
{
    const auto data = legacyProjectState();
    const auto result = processor.restoreState (data.getData(), (int) data.getSize());
    ASSERT_TRUE (result.refusal.isEmpty()) << result.refusal;
    ASSERT_TRUE (result.profileRefusals.isEmpty()) << result.profileRefusals.joinIntoString ("\n");
    ASSERT_EQ (processor.getDspVersion(), 1);
}

// The engine switch confirmations on the canvas, shown or not.
inline int confirmDialogsOn (juce::Component& canvas)
{
    int count = 0;
    for (auto* child : canvas.getChildren())
        if (dynamic_cast<RQ5ConfirmDialog*> (child) != nullptr)
            ++count;
    return count;
}
} // namespace editor_testing
