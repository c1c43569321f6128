/*
 * Finds mains hum in the opening part of an audio file, reports it per channel as text or JSON,
 * and on request writes a copy with the hum cancelled. Options are parsed and checked first, then
 * the file is read and each channel is analysed on its own. The line set found for a channel
 * drives the cancelling, while its line details and statistics feed the report. Printing comes
 * last, once a requested output file has been written, so a failure leaves the normal output
 * empty.
 */
#include "app/HumCommand.h"

#include "app/AudioFileIO.h"
#include "app/CommandLineSupport.h"
#include "engine/hum/HumAnalysis.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace rq5
{
namespace
{
// The help text states this 12 as a literal, and the help and error texts do the same for the
// minimum of 2 s and 8 kHz below, so constants and texts must change together.
constexpr double defaultSeconds = 12.0;
// Four of the analysis's 0.5 s segments at least, and a band that holds the harmonics carrying
// most of a hum.
constexpr double minimumSeconds = 2.0;
constexpr double minimumSampleRate = 8000.0;

const char* help = "usage: rq5 hum --in IN [--out OUT] [--json] [--seconds S] [--float]\n"
                   "\n"
                   "Finds the mains hum (a fundamental near 50 or 60 Hz and its harmonics) of every channel\n"
                   "in the first S seconds of IN (default 12; all of it when shorter; at least 2) and prints,\n"
                   "per channel, the fundamental, its drift range and the harmonics kept with their levels\n"
                   "and whether they are cancelled. Levels are dBFS, a full-scale sine = 0 dBFS.\n"
                   "  --json      the same as one JSON document\n"
                   "  --out OUT   writes IN with the hum cancelled over its whole length (channels without\n"
                   "              hum unchanged) as a 24-bit WAV, or 32-bit float with --float\n";

// A default-constructed File means that the path was not given: without an input the command
// fails, without an output it only reports.
struct HumOptions
{
    juce::File input, output;
    bool json = false;
    double seconds = defaultSeconds;
    SampleFormat format = SampleFormat::pcm24;
};

// The result of analysing one channel; runHum keeps one per input channel, at the same index as
// the channel in the sample buffer.
struct ChannelHum
{
    bool found = false;
    HumLineSet lines;
    std::vector<HumLineInfo> lineInfo;
    HumAnalysisStats stats;

    // The statistics' final estimate wins when it is positive; otherwise the line set's own
    // fundamental is used.
    double fundamentalHz() const { return stats.finalHz > 0.0 ? stats.finalHz : lines.fundamentalHz; }

    // Every line info carries the smoothed fundamental's extremes scaled by its harmonic.
    double driftLowHz() const { return lineInfo.empty() ? fundamentalHz() : lineInfo[0].lowHz / lineInfo[0].harmonic; }
    // The first entry need not be harmonic 1, hence the division: a third harmonic reaching 150.3
    // Hz gives 50.1 Hz. With no entries the drift range collapses to the fundamental.
    double driftHighHz() const { return lineInfo.empty() ? fundamentalHz() : lineInfo[0].highHz / lineInfo[0].harmonic; }
};

// A sine of peak amplitude 1 is 0 dBFS.
double levelDbfs (float amplitude)
{
    // An amplitude of 0.5 gives about -6.0 dB. Zero or less gives minus infinity, which both
    // reports have to handle.
    return amplitude > 0.0f ? 20.0 * std::log10 ((double) amplitude) : -std::numeric_limits<double>::infinity();
}

// Rounds to the nearest multiple of step: 49.98765 with step 0.001 becomes 49.988. An infinite
// value passes through unchanged.
double rounded (double value, double step)
{
    return std::round (value / step) * step;
}

juce::String channelName (int channel, int channels)
{
    if (channels == 1)
        return "mono";
    return channel == 0 ? "left" : "right";
}

// The channels vector must hold an entry for every channel of the input, since it is indexed by
// channel number without a check.
void printText (std::ostream& out, const HumOptions& options, const LoadedAudio& input, int analysed,
                const std::vector<ChannelHum>& channels)
{
    const int numChannels = input.samples.getNumChannels();
    out << options.input.getFileName() << ": " << input.sampleRate << " Hz, " << (numChannels == 1 ? "mono" : "stereo") << ", "
        << juce::String (input.samples.getNumSamples() / input.sampleRate, 3) << " s; analysed the first "
        << juce::String (analysed / input.sampleRate, 3) << " s\n";

    for (int c = 0; c < numChannels; ++c)
    {
        const auto& hum = channels[(size_t) c];
        out << "channel " << (c + 1) << " (" << channelName (c, numChannels) << "): ";
        if (! hum.found)
        {
            out << "no mains hum found\n";
            continue;
        }

        // numLines counts the cancelled lines and lineInfo holds all that were kept, so the table
        // below can have more rows than the first number says.
        out << "mains hum at " << juce::String (hum.fundamentalHz(), 3) << " Hz, drift " << juce::String (hum.driftLowHz(), 3)
            << " .. " << juce::String (hum.driftHighHz(), 3) << " Hz, " << hum.lines.numLines << " of " << hum.lineInfo.size()
            << " harmonics cancelled\n";
        // The padding widths 8, 12 and 10 in the rows match these headings, so change them
        // together.
        out << "  harmonic  frequency Hz  level dBFS  cancelled\n";
        for (const auto& line : hum.lineInfo)
        {
            const double level = levelDbfs (line.amplitude);
            // The frequency is derived, not measured per line: harmonic 3 of a 49.98 Hz
            // fundamental prints as 149.940.
            out << "  " << juce::String (line.harmonic).paddedLeft (' ', 8) << "  "
                << juce::String (line.harmonic * hum.fundamentalHz(), 3).paddedLeft (' ', 12) << "  "
                << (std::isfinite (level) ? juce::String (level, 1) : juce::String ("-inf")).paddedLeft (' ', 10) << "  "
                << (line.cancelled ? "yes" : "no") << "\n";
        }
    }
    out << "levels in dBFS, a full-scale sine = 0 dBFS\n";
    // This can be stated as done because runHum prints only after the file was written.
    if (options.output != juce::File())
        out << "cleaned -> " << options.output.getFullPathName() << "\n";
}

void printJson (std::ostream& out, const HumOptions& options, const LoadedAudio& input, int analysed,
                const std::vector<ChannelHum>& channels)
{
    const double analysedSeconds = analysed / input.sampleRate;
    juce::Array<juce::var> channelList;
    for (size_t c = 0; c < channels.size(); ++c)
    {
        const auto& hum = channels[c];
        // The unique_ptr owns the object while it is being filled; release() then hands it to a
        // juce::var, which keeps it alive by reference counting.
        auto channel = std::make_unique<juce::DynamicObject>();
        channel->setProperty ("channel", (int) c + 1);
        channel->setProperty ("found", hum.found);
        // Not found: no frequencies (null), no harmonics.
        channel->setProperty ("fundamentalHz", hum.found ? juce::var (rounded (hum.fundamentalHz(), 0.001)) : juce::var());
        channel->setProperty ("driftLowHz", hum.found ? juce::var (rounded (hum.driftLowHz(), 0.001)) : juce::var());
        channel->setProperty ("driftHighHz", hum.found ? juce::var (rounded (hum.driftHighHz(), 0.001)) : juce::var());

        juce::Array<juce::var> harmonics;
        for (const auto& line : hum.lineInfo)
        {
            auto harmonic = std::make_unique<juce::DynamicObject>();
            harmonic->setProperty ("harmonic", (int) line.harmonic);
            harmonic->setProperty ("frequencyHz", rounded (line.harmonic * hum.fundamentalHz(), 0.001));
            // A silent line has no finite level; JSON writes it as null.
            harmonic->setProperty ("levelDbfs", rounded (levelDbfs (line.amplitude), 0.01));
            harmonic->setProperty ("cancelled", line.cancelled);
            harmonics.add (juce::var (harmonic.release()));
        }
        channel->setProperty ("harmonics", harmonics);
        // On the channel this is a count of lines, whereas the property of the same name on a
        // harmonic is a boolean.
        channel->setProperty ("cancelled", (int) hum.lines.numLines);
        channel->setProperty ("analysedSeconds", rounded (analysedSeconds, 0.001));
        channelList.add (juce::var (channel.release()));
    }

    auto document = std::make_unique<juce::DynamicObject>();
    document->setProperty ("input", options.input.getFullPathName());
    document->setProperty ("sampleRate", input.sampleRate);
    document->setProperty ("levelReference", "dBFS, a full-scale sine = 0 dBFS");
    document->setProperty ("channels", channelList);
    if (options.output != juce::File())
        document->setProperty ("output", options.output.getFullPathName());
    out << juce::JSON::toString (juce::var (document.release())) << "\n";
}
} // namespace

// Handles the whole command and returns 0 on success, also when no channel has hum; --out then
// still writes a file, with the samples unchanged. Every failure goes through fail and returns its
// code.
int runHum (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    HumOptions options;
    // Starts at 1 because args[0] is the command name. Options take effect in order, so a repeated
    // one overrides the earlier, and a bad option before --help fails first.
    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // The missing-value branch below must stay ahead of the branches that read args[++i],
        // which rely on that element being there.
        const bool hasValue = i + 1 < args.size();

        if (arg == "--help" || arg == "-h")
        {
            out << help;
            return 0;
        }
        if (arg == "--json")
            options.json = true;
        else if (arg == "--float")
            options.format = SampleFormat::float32;
        else if ((arg == "--in" || arg == "--out" || arg == "--seconds") && ! hasValue)
            return fail (err, arg + " needs a value");
        else if (arg == "--in")
            options.input = fileFromArgument (args[++i]);
        else if (arg == "--out")
            options.output = fileFromArgument (args[++i]);
        else if (arg == "--seconds")
        {
            // parseNumber stores into options.seconds before the range test reads it, so the order
            // of the two conditions matters.
            if (! parseNumber (args[++i], options.seconds) || options.seconds < minimumSeconds)
                return fail (err, "--seconds must be a number of seconds, at least " + juce::String (minimumSeconds, 0));
        }
        else
            return fail (err, "unknown option '" + arg + "'");
    }

    if (options.input == juce::File())
        return fail (err, "hum needs --in IN");
    // Checked before any reading or writing, and through sameFile, so that a link to the input is
    // caught as well as an equal path.
    if (options.output != juce::File() && sameFile (options.input, options.output))
        return fail (err, "output path is the input path; refusing to overwrite the input");

    LoadedAudio input;
    juce::String error;
    if (! readAudioFile (options.input, input, error))
        return fail (err, error);

    const int length = input.samples.getNumSamples();
    if (input.sampleRate < minimumSampleRate)
        return fail (err, "input sample rate " + juce::String (input.sampleRate, 0)
                              + " Hz is below 8 kHz, too low for hum analysis: " + options.input.getFullPathName());
    // Checking the length here, together with the lower limit on --seconds, keeps the analysed
    // part from falling below the minimum.
    if (length < minimumSeconds * input.sampleRate)
        return fail (err, "input is shorter than 2 s (" + juce::String (length / input.sampleRate, 3)
                              + " s), too short for hum analysis: " + options.input.getFullPathName());

    // The minimum is taken in double before the cast, so a huge --seconds cannot overflow int. At
    // 48 kHz a 3 s file with the default 12 s gives min(144000, 576000) = 144000 samples.
    const int analysed = (int) juce::jmin ((double) length, std::floor (options.seconds * input.sampleRate));
    // The plug-in's defaults, so the command finds and removes what the plug-in would.
    const auto config = HumConfig::fromTunables (EngineTunables {});

    std::vector<ChannelHum> channels ((size_t) input.samples.getNumChannels());
    for (int c = 0; c < input.samples.getNumChannels(); ++c)
    {
        auto& hum = channels[(size_t) c];
        // Only the first analysed samples are examined, and the lines found there are later
        // cancelled over the full length with the same config.
        hum.found =
            analyseHum (input.samples.getReadPointer (c), analysed, input.sampleRate, config, hum.lines, hum.lineInfo, hum.stats);
    }

    // The file is complete before anything is printed, so a failed write leaves one error line.
    if (options.output != juce::File())
    {
        // Works on a copy, so channels without hum reach the output with their samples as they
        // were read.
        juce::AudioBuffer<float> cleaned (input.samples);
        for (int c = 0; c < cleaned.getNumChannels(); ++c)
            if (channels[(size_t) c].found)
                cancelHumOffline (cleaned.getWritePointer (c), length, input.sampleRate, config, channels[(size_t) c].lines);

        if (! writeWavFile (options.output, cleaned, input.sampleRate, options.format, error))
            return fail (err, error);
    }

    if (options.json)
        printJson (out, options, input, analysed, channels);
    else
        printText (out, options, input, analysed, channels);
    return 0;
}
} // namespace rq5
