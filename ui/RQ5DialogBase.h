#pragma once

#include "ui/RQ5DialogLookAndFeel.h"

// The base of the in-editor modal questions: a full-canvas overlay component that carries its
// own look-and-feel, so everything inside it shares one dark style whatever the editor uses.
class RQ5DialogBase : public juce::Component
{
public:
    RQ5DialogBase();
    ~RQ5DialogBase() override;

    RQ5DialogLookAndFeel& getDialogLookAndFeel() noexcept { return lookAndFeel; }

private:
    RQ5DialogLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RQ5DialogBase)
};
