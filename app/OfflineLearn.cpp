#include "app/OfflineLearn.h"

namespace rq5
{
namespace
{
constexpr double timerSeconds = 0.033;
constexpr int maxSettleBlocks = 2000;
} // namespace

LearnReport learnOffline (CalmoraAudioProcessor& processor, const juce::AudioBuffer<float>& audio, double sampleRate,
                          int blockSize)
{
    LearnReport report;
    OfflineRenderer renderer (processor, sampleRate, blockSize);
    juce::String ignored;
    if (! renderer.prepare (audio.getNumChannels(), ignored))
        return report;

    // A project on the first-generation engine learns with it: it takes 8 s of non-silent
    // audio and has no noise-only detection of its own.
    const bool legacy = processor.getDspVersion() == 1;

    auto* learnSwitch = processor.getParameterTree().getParameter (ParameterIds::isLearning);
    learnSwitch->beginChangeGesture();
    learnSwitch->setValueNotifyingHost (1.0f);
    learnSwitch->endChangeGesture();

    const int samplesPerTick = juce::jmax (1, (int) (sampleRate * timerSeconds));
    int sinceTick = 0;

    auto feed = [&] (int position, int length)
    {
        renderer.processFrom (audio, position, length);

        sinceTick += length;
        if (sinceTick >= samplesPerTick)
        {
            sinceTick = 0;
            processor.timerCallback();
        }
        report.started = report.started || processor.getLearnStatus().capturing;
    };

    for (int position = 0; position < audio.getNumSamples(); position += blockSize)
    {
        feed (position, juce::jmin (blockSize, audio.getNumSamples() - position));
        if (report.started && ! processor.isLearnBusy())
            break;
    }

    if (processor.isLearnBusy())
    {
        // Out of audio: a second press ends an automatic learn with what it found (and
        // cancels one that never saw signal).
        processor.toggleLearn();
        for (int i = 0; i < maxSettleBlocks && processor.isLearnBusy(); ++i)
            feed (-1, blockSize);
    }

    // The engines analyse the hum of what they learned from in the background and take the
    // result one second of audio after the learn: play on (silence) until they have it, as
    // a host would play on.
    const auto humJobPending = [&processor, &audio]
    {
        for (int channel = 0; channel < juce::jmin (2, audio.getNumChannels()); ++channel)
            if (processor.isHumAnalysisPending (channel))
                return true;
        return false;
    };
    for (int i = 0; i < maxSettleBlocks && humJobPending(); ++i)
        feed (-1, blockSize);

    // The tick after the learn records it and switches noise reduction on.
    processor.timerCallback();
    renderer.release();

    const auto status = processor.getLearnStatus();
    if (legacy)
    {
        const bool learned = status.hasProfile && ! status.capturing;
        report.learnState = learned ? LearnStatus::done : LearnStatus::failed;
        report.noiseOnlySeconds = learned ? (float) (status.progress * 8.0f) : 0.0f;
        return report;
    }
    report.learnState = status.result;
    report.noiseOnlySeconds = processor.getLearnedNoiseOnlySeconds();
    return report;
}
} // namespace rq5
