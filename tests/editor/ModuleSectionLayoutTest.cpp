// The NOISE and RESONANCE sections on their own, without the editor: in either engine mode
// every control they show lies inside their card and clear of the others, so a layout number
// changed in one place cannot slide a control under another or off the card.

#include "editor/NoiseModule.h"
#include "editor/ResonanceModule.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
void expectControlsInsideAndApart (juce::Component& card, const char* mode)
{
    std::vector<juce::Component*> shown;
    for (auto* child : card.getChildren())
        if (child->isVisible())
            shown.push_back (child);
    ASSERT_FALSE (shown.empty()) << mode;

    for (size_t i = 0; i < shown.size(); ++i)
    {
        const auto bounds = shown[i]->getBounds();
        EXPECT_FALSE (bounds.isEmpty()) << mode << ": " << shown[i]->getTitle();
        EXPECT_TRUE (card.getLocalBounds().contains (bounds))
            << mode << ": " << shown[i]->getTitle() << " at " << bounds.toString();
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE (bounds.intersects (shown[j]->getBounds()))
                << mode << ": " << shown[i]->getTitle() << " over " << shown[j]->getTitle();
    }
}
} // namespace

TEST (ModuleSectionLayout, EachModeKeepsTheShownControlsInsideTheCardAndApart)
{
    testing_support::ProcessorHarness harness;
    SpectrumFeed feed;
    NoiseModule noise (*harness.processor, feed);
    ResonanceModule resonance (*harness.processor);
    // The cards' sizes in the editor's design; a mode change alone (the editor only moves the
    // NOISE card then) has to lay the card out again.
    noise.setBounds (0, 0, 258, 136);
    resonance.setBounds (0, 0, 296, 136);

    for (const bool legacy : { false, true, false })
    {
        const char* mode = legacy ? "legacy" : "second generation";
        noise.setEngineMode (legacy);
        resonance.bindToEngine (legacy ? 1 : 2);
        resonance.setEngineMode (legacy);
        EXPECT_EQ (noise.getSourceBox().isVisible(), ! legacy) << mode;
        expectControlsInsideAndApart (noise, mode);
        expectControlsInsideAndApart (resonance, mode);
    }
}
