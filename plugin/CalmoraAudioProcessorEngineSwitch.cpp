// Engine generation switch: a legacy project moves to the second-generation engine, keeping
// its learned profiles and, once per project, its resonance settings.
#include "plugin/CalmoraAudioProcessor.h"

#include "plugin/EngineHost.h"
#include "plugin/SnapshotAction.h"

namespace
{
// The legacy resonance amount (0..1) maps onto the resonance module's depth range (0..24 dB).
constexpr float legacyAmountToDepthDb = 24.0f;
} // namespace

void CalmoraAudioProcessor::setDspVersion (int version, bool carryProfile)
{
    if (version == engines->getDspVersion())
        return;

    engines->setDspVersion (version, carryProfile);
    learnActive = false;
    updateLatency();
}

bool CalmoraAudioProcessor::switchToSecondGeneration()
{
    const juce::ScopedLock lock (stateLock);
    const int previousVersion = engines->getDspVersion();
    if (previousVersion == 2)
        return false;

    parameterUndo.cancelGestures();
    commitStep();
    juce::ignoreUnused (parameters.copyState());
    stepHistory.beginStep ("Switch engine");

    const EngineSnapshot before = captureEngineSnapshot();

    suspendProcessing (true);
    setDspVersion (2, true);
    suspendProcessing (false);

    // Once per project: a switch undone and redone, or a project that was switched before and
    // brought back to the legacy engine, keeps the resonance settings the user has since.
    const bool carryResonance = previousVersion == 1 && ! rsCarried.exchange (true);

    raiseProfileGeneration();
    const EngineSnapshot after = captureEngineSnapshot();

    auto& undoManager = stepHistory.getMainUndoManager();
    undoManager.perform (new orvo::SnapshotAction ([this, before] { restoreEngineSnapshot (before); },
                                                   [this, after] { restoreEngineSnapshot (after); }));

    if (carryResonance)
    {
        auto plain = [this] (const char* id) { return parameters.getRawParameterValue (id)->load(); };
        const ParameterValueMap carried {
            { ParameterIds::rsOn, plain (ParameterIds::resoEnabled) > 0.5f ? 1.0f : 0.0f },
            { ParameterIds::rsDepth, plain (ParameterIds::resoAmount) * legacyAmountToDepthDb },
            { ParameterIds::rsLow, plain (ParameterIds::resoLowFreq) },
            { ParameterIds::rsHigh, plain (ParameterIds::resoHighFreq) },
        };
        applyParameterValues (parameters, carried, &undoManager);
    }

    commitStep();
    return true;
}
