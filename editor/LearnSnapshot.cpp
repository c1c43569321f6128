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
    const auto status = processor.getLearnStatus();
    LearnSnapshot snapshot;
    snapshot.isLearning = status.isLearning();
    snapshot.hasProfile = status.hasProfile;
    snapshot.progress = status.armed ? 0.0f : unitProgress (status.progress);
    snapshot.result = status.armed ? resultRunning : status.result;
    snapshot.building = status.building;
    return snapshot;
}
