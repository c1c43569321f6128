/*
 * Copies the state of whichever engine generation is in use into one plain value, so the editor
 * can work from it without touching the engines again.
 */
#include "editor/LearnSnapshot.h"

#include "plugin/CalmoraAudioProcessor.h"

namespace
{
// A progress that is not a number shows as an empty button rather than poisoning the fill.
float unitProgress (float progress)
{
    // NaN fails the first comparison and lands on 0; 1.7 gives 1 and -0.2 gives 0.
    return progress > 0.0f ? (progress < 1.0f ? progress : 1.0f) : 0.0f;
}
} // namespace

LearnSnapshot LearnSnapshot::of (CalmoraAudioProcessor& processor)
{
    LearnSnapshot snapshot;
    if (processor.getDspVersion() == 1)
    {
        auto& legacy = processor.getLegacyEngine (0);
        snapshot.isLearning = legacy.learning.load();
        snapshot.hasProfile = legacy.profileReady.load();
        snapshot.progress = unitProgress (legacy.learnProgress.load());
        return snapshot;
    }

    auto& left = processor.getEngine (0);
    const bool armed = processor.isLearnPending();
    snapshot.isLearning = left.learning.load() || armed;
    snapshot.hasProfile = left.profileReady.load();
    // While armed, progress and result bypass the engine's own values, so nothing left from an
    // earlier learn can show.
    snapshot.progress = armed ? 0.0f : unitProgress (left.learnProgress.load());
    snapshot.result = armed ? resultRunning : left.learnState.load();
    snapshot.building = left.building.load() || processor.getEngine (1).building.load();
    return snapshot;
}
