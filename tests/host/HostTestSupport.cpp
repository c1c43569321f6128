/*
 * Loads the VST3 bundle through JUCE's hosting classes and drives it as a host would, so that
 * tests can compare rendered audio with what went in. The description scanned once from the bundle
 * feeds instance creation; a layout and prepareToPlay must then succeed before any helper pushes
 * blocks through processBlock. Waiting and paced playback alternate between processing blocks and
 * pumping the message loop on the calling thread. Lookup helpers that come up empty mostly record
 * a GoogleTest failure and return an empty, null or sentinel value, so callers still have to check
 * the result.
 */
#include "HostTestSupport.h"

#include <cmath>
#include <map>

namespace rq5host
{
juce::File bundleFile()
{
    return juce::File (RQ5_VST3_BUNDLE_PATH);
}

juce::OwnedArray<juce::PluginDescription> scanBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundleFile().getFullPathName());
    return found;
}

const juce::PluginDescription& pluginDescription()
{
    // The static is initialised on the first call only, so a scan that found nothing is remembered
    // too, and each later call returns the same default description.
    static const juce::PluginDescription description = []
    {
        auto found = scanBundle();
        // The result is returned by value because `found` owns the descriptions and deletes them
        // when the lambda ends.
        return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
    }();
    return description;
}

std::unique_ptr<juce::AudioPluginInstance> createInstance()
{
    const auto& description = pluginDescription();
    // An empty identifier is how a failed scan shows here, since pluginDescription() falls back to
    // a default-constructed description.
    if (description.fileOrIdentifier.isEmpty())
    {
        ADD_FAILURE() << "no audio effect class found in " << bundleFile().getFullPathName();
        return {};
    }

    juce::VST3PluginFormat format;
    juce::String error;
    // The rate and block size are only starting values; prepare() passes the ones a test really
    // uses.
    auto instance = format.createInstanceFromDescription (description, 44100.0, 512, error);
    if (instance == nullptr)
        ADD_FAILURE() << "the host could not create the plug-in: " << error;
    return instance;
}

bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // The condition runs before any pumping, so one that already holds returns at once without
    // dispatching messages. It may be called many times and may have side effects, as in
    // waitForLatency().
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpMessagesFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // The comparison is exact and case-sensitive, and the first match wins. The large length limit
    // keeps long names from being cut before they are compared.
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;
    ADD_FAILURE() << "the host sees no parameter named \"" << name << "\"";
    return nullptr;
}

void switchOn (juce::AudioProcessorParameter& parameter)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (1.0f);
    parameter.endChangeGesture();
}

bool setMainLayout (juce::AudioPluginInstance& plugin, const juce::AudioChannelSet& set)
{
    // Starting from the current layout leaves buses other than the first input and output as they
    // are.
    auto layout = plugin.getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    layout.inputBuses.getReference (0) = set;
    layout.outputBuses.getReference (0) = set;
    return plugin.setBusesLayout (layout);
}

void prepare (juce::AudioPluginInstance& plugin, double sampleRate, int maxBlockSize, int channels)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    // The layout has to be settled before prepareToPlay. A failed ASSERT leaves only this
    // function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE (setMainLayout (plugin, set)) << set.getDescription() << " refused";
    plugin.prepareToPlay (sampleRate, maxBlockSize);
    // These totals add up the channels of all enabled buses, so an extra active bus would fail
    // here even though the main layout was accepted.
    ASSERT_EQ (plugin.getTotalNumInputChannels(), channels);
    ASSERT_EQ (plugin.getTotalNumOutputChannels(), channels);
}

int expectedLatency (double sampleRate, bool highQuality)
{
    // { High Quality, Low Latency } per rate.
    static const std::map<int, std::pair<int, int>> latencies {
        { 22050, { 2560, 1280 } },  { 44100, { 5120, 2560 } },    { 48000, { 5120, 2560 } },    { 88200, { 10240, 5120 } },
        { 96000, { 10240, 5120 } }, { 176400, { 20480, 10240 } }, { 192000, { 20480, 10240 } },
    };
    // The rate is truncated to a whole number and must match a key exactly; there is no
    // nearest-rate fallback. For example, 96000 Hz has N = 4096, giving 1.25 · 4096 = 5120 for Low
    // Latency and 10240 for High Quality.
    const auto found = latencies.find ((int) sampleRate);
    if (found == latencies.end())
    {
        ADD_FAILURE() << "no expected latency for " << sampleRate << " Hz";
        return -1;
    }
    return highQuality ? found->second.first : found->second.second;
}

int waitForLatency (juce::AudioPluginInstance& plugin, int expected, int blockSize)
{
    // processBlock uses one buffer for input and output, so it needs as many channels as the
    // larger side.
    const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    const auto keepRunning = [&]
    {
        // A running host keeps calling process, which also delivers parameter changes.
        processSilence (plugin, channels, blockSize);
        return plugin.getLatencySamples() == expected;
    };
    // Each check of the condition processes one silent block, so blocks alternate with about 5 ms
    // of message loop. The result is ignored because the latency returned below shows the caller
    // the actual number after a timeout.
    pumpMessagesUntil (keepRunning);

    // A second, late re-report would be just as wrong for the host.
    for (int i = 0; i < 10; ++i)
    {
        processSilence (plugin, channels, blockSize);
        pumpMessagesFor (5);
    }
    return plugin.getLatencySamples();
}

BlockSizes fixedBlocks (int size)
{
    // A size of 0 would never advance the position in render() and ends in its progress check.
    return [size] (int) { return size; };
}

BlockSizes variableBlocks (int maxSize, juce::int64 seed)
{
    // Drawn per index, so the pattern does not depend on how often it was used before.
    return [maxSize, seed] (int index)
    {
        juce::Random random (seed * 1000003 + index);
        // Blocks 4, 9, 14 and so on are empty. nextInt excludes its upper bound, so the + 1 makes
        // maxSize itself possible.
        return index % 5 == 4 ? 0 : random.nextInt (maxSize + 1);
    };
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                 const BlockSizes& blockSizes)
{
    // processBlock works in place, so the output starts as a copy of the input and is overwritten
    // block by block.
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    const int total = input.getNumSamples();

    for (int position = 0, index = 0; position < total; ++index)
    {
        // The last block is trimmed to what is left: 1000 samples in blocks of 512 give 512 and
        // then 488.
        const int size = juce::jmin (blockSizes (index), total - position);
        // This buffer only refers to a section of `output`, so the plug-in writes straight into
        // the result without a copy.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), position, size);
        plugin.processBlock (block, midi);
        position += size;
        // Empty blocks are legal, so the position alone cannot guarantee an end. For 2048 samples
        // the loop gives up once the index passes 21480, and the rest of the output is still
        // unprocessed input.
        if (index > total * 10 + 1000)
        {
            ADD_FAILURE() << "block plan makes no progress";
            break;
        }
    }
    return output;
}

void processSilence (juce::AudioPluginInstance& plugin, int channels, int numSamples)
{
    juce::AudioBuffer<float> block (channels, numSamples);
    // A newly sized AudioBuffer holds undefined samples, so it must be cleared to be silent.
    block.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (block, midi);
}

juce::AudioBuffer<float> noise (int channels, int numSamples, juce::int64 seed, float amplitude)
{
    // One generator runs through the channels in turn, so the second channel continues the
    // sequence where the first stopped, and its content depends on numSamples.
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

juce::AudioBuffer<float> gaussianNoise (int channels, int numSamples, juce::int64 seed, float rmsDb)
{
    // For zero-mean noise the standard deviation equals the RMS level: −50 dB gives about 0.00316.
    const double sigma = std::pow (10.0, rmsDb / 20.0);
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int channel = 0; channel < channels; ++channel)
    {
        // Each channel has its own generator, so adding channels does not change the earlier ones.
        // Seed 31 gives 245489 for channel 0 and 245490 for channel 1.
        juce::Random random (seed * 7919 + channel);
        for (int i = 0; i < numSamples; i += 2)
        {
            // Box-Muller: two independent normal values per pair of uniform ones.
            const double u1 = 1.0 - random.nextDouble();
            const double u2 = random.nextDouble();
            // u1 lies in (0, 1] because nextDouble never returns 1, so the logarithm stays finite
            // and the root's argument is never negative.
            const double radius = sigma * std::sqrt (-2.0 * std::log (u1));
            buffer.setSample (channel, i, (float) (radius * std::cos (juce::MathConstants<double>::twoPi * u2)));
            // With an odd length the last pair has no room for its second value, which is dropped.
            if (i + 1 < numSamples)
                buffer.setSample (channel, i + 1, (float) (radius * std::sin (juce::MathConstants<double>::twoPi * u2)));
        }
    }
    return buffer;
}

double rmsDb (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    double sum = 0.0;
    // The end is taken from the unclamped start, so a window reaching before the buffer is
    // clipped, not shifted: start −100 with length 300 measures samples 0 to 199.
    const int end = juce::jmin (start + length, buffer.getNumSamples());
    start = juce::jmax (0, start);
    for (int i = start; i < end; ++i)
        sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);
    const double mean = end > start ? sum / (end - start) : 0.0;
    // The mean of squares is a power, hence the factor 10. An empty window also has mean 0 and
    // reads as −300, which avoids the logarithm of zero.
    return mean > 0.0 ? 10.0 * std::log10 (mean) : -300.0;
}

// The clock starts at construction, so time spent before the first play() counts as lag, which the
// player makes up by running blocks without waiting.
PacedPlayer::PacedPlayer (juce::AudioPluginInstance& pluginIn, const juce::AudioBuffer<float>& inputIn, double sampleRateIn,
                          int blockSizeIn, double speedIn)
    : plugin (pluginIn), input (inputIn), output (inputIn), sampleRate (sampleRateIn), blockSize (blockSizeIn), speed (speedIn),
      startMs (juce::Time::getMillisecondCounterHiRes())
{}

double PacedPlayer::elapsedMs() const
{
    return juce::Time::getMillisecondCounterHiRes() - startMs;
}

bool PacedPlayer::playUntil (const std::function<bool()>& stop, int maxSamples)
{
    juce::MidiBuffer midi;
    // Once the input has run out the loop is skipped and playUntil() returns false without asking
    // `stop`.
    const int end = juce::jmin (output.getNumSamples(), played + maxSamples);
    while (played < end)
    {
        const int size = juce::jmin (blockSize, end - played);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), played, size);
        plugin.processBlock (block, midi);
        played += size;
        ++blocks;

        // Ahead of the pace: the host's message loop runs until the audio clock catches up.
        // Behind it: the loop still runs briefly every few blocks, as a host's UI thread does.
        const double dueMs = 1000.0 * played / (sampleRate * speed);
        // At 48 kHz and speed 4, one block of 512 is due after 1000 · 512 / 192000 ≈ 2.67 ms. Both
        // times count from the start, so the fraction lost in the cast to int is made up by later
        // blocks and does not accumulate.
        const double aheadMs = dueMs - elapsedMs();
        if (aheadMs >= 1.0)
            pumpMessagesFor ((int) aheadMs);
        else if (blocks % 4 == 0)
            pumpMessagesFor (0);

        // Checked after pumping, so `stop` sees changes the message loop has just delivered.
        // play() passes no function at all, hence the null test.
        if (stop != nullptr && stop())
            return true;
    }
    return false;
}

void PacedPlayer::play (int numSamples)
{
    playUntil (nullptr, numSamples);
}

::testing::AssertionResult isDelayedCopy (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                          int delay, float tolerance, int from)
{
    // The loops below index the input with the output's dimensions, so the shapes must agree
    // first.
    if (output.getNumChannels() != input.getNumChannels() || output.getNumSamples() != input.getNumSamples())
        return ::testing::AssertionFailure() << "buffer shapes differ";
    // With a delay of the whole length or more, each expected sample would be 0 and a silent
    // output would pass.
    if (delay < 0 || delay >= input.getNumSamples())
        return ::testing::AssertionFailure() << "delay " << delay << " outside the rendered length";

    for (int channel = 0; channel < output.getNumChannels(); ++channel)
    {
        for (int i = from; i < output.getNumSamples(); ++i)
        {
            const float expected = i >= delay ? input.getSample (channel, i - delay) : 0.0f;
            const float actual = output.getSample (channel, i);
            // The negated form makes NaN fail, because any comparison with NaN is false.
            if (! (std::abs (actual - expected) <= tolerance))
                return ::testing::AssertionFailure() << "channel " << channel << ", sample " << i << ": got " << actual
                                                     << ", expected " << expected << " (input delayed by " << delay << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult isFiniteAndNormal (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = buffer.getSample (channel, i);
            if (! std::isfinite (x))
                return ::testing::AssertionFailure() << "channel " << channel << ", sample " << i << " is " << x;
            // Exact zero has its own class, FP_ZERO, so digital silence passes.
            if (std::fpclassify (x) == FP_SUBNORMAL)
                return ::testing::AssertionFailure()
                       << "channel " << channel << ", sample " << i << " is subnormal (" << x << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

juce::MemoryBlock saveState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

void restoreState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    plugin.setStateInformation (state.getData(), (int) state.getSize());
}

juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock bytes;
    // If the state does not parse or has no such element, the result is an empty block and no
    // failure is recorded.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            bytes.fromBase64Encoding (component->getAllSubText());
    return bytes;
}

juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& componentBytes)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr)
    {
        ADD_FAILURE() << "the host's own state does not parse";
        return {};
    }
    if (auto* component = xml->getChildByName ("IComponent"))
        xml->removeChildElement (component, true);

    // Replacing in place keeps the element order the host writes.
    auto* component = new juce::XmlElement ("IComponent");
    // JUCE's MemoryBlock uses its own Base64 variant, so this text must be read back with
    // fromBase64Encoding, as componentState() does.
    component->addTextElement (componentBytes.toBase64Encoding());
    // The tree takes ownership of the new element, so it must not be deleted here.
    xml->insertChildElement (component, 0);

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    return state;
}

std::vector<float> parameterValues (juce::AudioPluginInstance& plugin)
{
    // getValue() returns normalised values from 0 to 1, not the units shown to a user.
    std::vector<float> values;
    for (auto* parameter : plugin.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
} // namespace rq5host
