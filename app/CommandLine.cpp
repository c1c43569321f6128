#include "app/CommandLine.h"

#include "app/AudioFileIO.h"
#include "app/CommandLineSupport.h"
#include "app/DemoSignal.h"
#include "app/HumCommand.h"
#include "app/OfflineLearn.h"
#include "app/OfflineRenderer.h"
#include "app/ParameterAssignment.h"
#include "app/Spectrogram.h"
#include "plugin/CalmoraAudioProcessor.h"
#include "plugin/LearnMessages.h"
#include "plugin/StateFormat.h"

#include <memory>
#include <vector>

namespace rq5
{
namespace
{
constexpr int defaultBlockSize = 512;
constexpr int maximumBlockSize = 65536;
constexpr double progressBarAfterSeconds = 5.0;

const char* usage = "usage:\n"
                    "  rq5 render --in IN --out OUT [--set ID=VALUE]... [--block N] [--float]\n"
                    "             [--profile FILE] [--quality low|high] [--state FILE [--switch-engine]]\n"
                    "             [--save-state FILE]\n"
                    "             [--learn FILE | --learn-range START:END] [--delta noise|resonance]\n"
                    "  rq5 hum --in IN [--out OUT] [--json] [--seconds S] [--float]\n"
                    "  rq5 params\n"
                    "  rq5 demo [--out-dir DIR]\n";

struct RenderOptions
{
    juce::File input, output, profile, state, saveState, learnFile;
    bool learnFromRange = false;
    bool switchEngine = false;               // a legacy project moved to the second-generation engine
    double learnStart = 0.0, learnEnd = 0.0; // seconds of the input
    std::vector<ParameterAssignment> assignments;
    int blockSize = defaultBlockSize;
    SampleFormat format = SampleFormat::pcm24;
    // The editor's delta buttons: write what noise reduction (with hum removal) or what the
    // resonance module removes instead of the cleaned signal.
    enum class Delta
    {
        none,
        noise,
        resonance
    } delta = Delta::none;
};

class ProgressBar
{
public:
    ProgressBar (std::ostream& stream, bool enabled) : err (stream), active (enabled) {}

    void update (double fraction)
    {
        if (! active)
            return;
        const int percent = juce::jlimit (0, 100, static_cast<int> (fraction * 100.0));
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        constexpr int width = 40;
        const int filled = percent * width / 100;
        err << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.') << "] " << percent
            << "%" << std::flush;
        if (percent == 100)
            err << "\n";
    }

private:
    std::ostream& err;
    bool active;
    int lastPercent = -1;
};

// A noise profile file holds one profile element as the engine saves it (used for both
// channels), or a document with "NoiseProfileV2L" and "NoiseProfileV2R" children.
bool loadNoiseProfile (const juce::File& file, CalmoraAudioProcessor& processor, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "noise profile not found: " + file.getFullPathName();
        return false;
    }

    const auto xml = juce::parseXML (file);
    if (xml == nullptr)
    {
        error = "noise profile is not an XML document: " + file.getFullPathName();
        return false;
    }

    const juce::XmlElement* perChannel[2] = { xml.get(), xml.get() };
    if (! xml->hasAttribute ("numBins"))
    {
        perChannel[0] = xml->getChildByName (StateFormat::profileTag (2, 0));
        perChannel[1] = xml->getChildByName (StateFormat::profileTag (2, 1));
        if (perChannel[0] == nullptr)
        {
            error = "no noise profile element in " + file.getFullPathName();
            return false;
        }
        if (perChannel[1] == nullptr)
            perChannel[1] = perChannel[0];
    }

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto restored = processor.getEngine (channel).restoreProfileXml (*perChannel[channel]);
        if (! restored)
        {
            error =
                "noise profile refused: " + (restored.refusal.isEmpty() ? juce::String ("invalid element") : restored.refusal);
            return false;
        }
    }
    return true;
}

// Renders `input` through a fresh processor with the given settings.
bool restoreState (const juce::File& file, CalmoraAudioProcessor& processor, juce::String& error)
{
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data) || data.getSize() == 0)
    {
        error = "cannot read plug-in state " + file.getFullPathName();
        return false;
    }

    // A state whose profile cannot be restored would render without it: that is an error too.
    const auto restored = processor.restoreState (data.getData(), (int) data.getSize());
    const auto refusal = restored.refusal.isNotEmpty() ? restored.refusal : restored.profileRefusals.joinIntoString (" ");
    if (refusal.isNotEmpty())
    {
        error = "plug-in state refused: " + refusal;
        return false;
    }
    return true;
}

bool writeState (const juce::File& file, CalmoraAudioProcessor& processor, juce::String& error)
{
    juce::MemoryBlock data;
    processor.getStateInformation (data);

    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithData (data.getData(), data.getSize()) || ! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot write plug-in state " + file.getFullPathName();
        return false;
    }
    return true;
}

bool renderThroughPlugin (const LoadedAudio& input, const RenderOptions& options, juce::AudioBuffer<float>& output, int& latency,
                          std::ostream& err, bool errIsTerminal, juce::String& error)
{
    auto processor = std::make_unique<CalmoraAudioProcessor>();

    // A saved state first, as a host reopening a project; explicit settings go on top of it.
    if (options.state != juce::File() && ! restoreState (options.state, *processor, error))
        return false;

    // As the user's confirmed switch in the editor; settings given with --set go on top.
    if (options.switchEngine && ! processor->switchToSecondGeneration())
    {
        error = "--switch-engine: the state already uses the second-generation engine";
        return false;
    }

    for (const auto& assignment : options.assignments)
        applyParameterAssignment (assignment, processor->getParameterTree());
    // Apply list changes (quality, source) now; a host's message loop would do it before playback.
    processor->handleUpdateNowIfNeeded();

    OfflineRenderer renderer (*processor, input.sampleRate, options.blockSize);
    if (! renderer.prepare (input.samples.getNumChannels(), error))
        return false;

    if (options.profile != juce::File() && ! loadNoiseProfile (options.profile, *processor, error))
        return false;

    if (options.learnFile != juce::File() || options.learnFromRange)
    {
        LoadedAudio learnAudio;
        if (options.learnFromRange)
        {
            const int start = (int) std::llround (options.learnStart * input.sampleRate);
            const int end = juce::jmin (input.samples.getNumSamples(), (int) std::llround (options.learnEnd * input.sampleRate));
            if (end - start < 1)
            {
                error = "--learn-range lies outside the input";
                return false;
            }
            learnAudio.samples.setSize (input.samples.getNumChannels(), end - start);
            for (int channel = 0; channel < input.samples.getNumChannels(); ++channel)
                learnAudio.samples.copyFrom (channel, 0, input.samples, channel, start, end - start);
            learnAudio.sampleRate = input.sampleRate;
        }
        else if (! readAudioFile (options.learnFile, learnAudio, error))
            return false;

        const auto report = learnOffline (*processor, learnAudio.samples, learnAudio.sampleRate, options.blockSize);
        if (! report.started)
        {
            error = "nothing to learn from: the learn audio is silent";
            return false;
        }
        if (report.learnState == NoiseReducerV2::learnFailed)
        {
            error = LearnMessages::forLearnState (report.learnState);
            return false;
        }
        if (processor->getDspVersion() == 1)
            err << "learned: " << juce::String (report.noiseOnlySeconds, 2) << " s of audio (first-generation engine)";
        else
            err << "learned: " << juce::String (report.noiseOnlySeconds, 2) << " s of noise-only audio found";
        if (LearnMessages::forLearnState (report.learnState).isNotEmpty())
            err << " (" << LearnMessages::forLearnState (report.learnState) << ")";
        err << "\n";

        // Back to the input's rate and layout; the learned profile survives preparation.
        if (! renderer.prepare (input.samples.getNumChannels(), error))
            return false;
    }

    if (options.delta != RenderOptions::Delta::none)
    {
        // Only the second-generation engines have both monitors; a state that keeps the legacy
        // engine would render the cleaned signal while the user expects the removal.
        if (processor->getDspVersion() != 2)
        {
            error = "--delta needs the second-generation engine; the state uses the legacy engine";
            return false;
        }
        for (int channel = 0; channel < 2; ++channel)
        {
            auto& engine = processor->getEngine (channel);
            engine.noiseMonitor.store (options.delta == RenderOptions::Delta::noise);
            engine.resonanceMonitor.store (options.delta == RenderOptions::Delta::resonance);
        }
    }

    // A bar redrawn with carriage returns only where someone watches it; a log would fill up
    // with its frames. The summary line at the end is printed either way.
    ProgressBar progress (err, errIsTerminal && input.samples.getNumSamples() / input.sampleRate > progressBarAfterSeconds);
    output = renderer.renderAligned (input.samples, [&progress] (double fraction) { progress.update (fraction); });
    latency = renderer.getLatency();
    renderer.release();

    return options.saveState == juce::File() || writeState (options.saveState, *processor, error);
}

int runRender (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    RenderOptions options;
    juce::StringArray setTexts;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasValue = i + 1 < args.size();

        if (arg == "--float")
            options.format = SampleFormat::float32;
        else if (arg == "--switch-engine")
            options.switchEngine = true;
        else if ((arg == "--in" || arg == "--out" || arg == "--set" || arg == "--block" || arg == "--profile"
                  || arg == "--quality" || arg == "--state" || arg == "--save-state" || arg == "--learn" || arg == "--learn-range"
                  || arg == "--delta")
                 && ! hasValue)
            return fail (err, arg + " needs a value");
        else if (arg == "--in")
            options.input = fileFromArgument (args[++i]);
        else if (arg == "--out")
            options.output = fileFromArgument (args[++i]);
        else if (arg == "--set")
            setTexts.add (args[++i]);
        else if (arg == "--profile")
            options.profile = fileFromArgument (args[++i]);
        else if (arg == "--state")
            options.state = fileFromArgument (args[++i]);
        else if (arg == "--learn")
            options.learnFile = fileFromArgument (args[++i]);
        else if (arg == "--learn-range")
        {
            const auto range = args[++i].trim();
            const auto startText = range.upToFirstOccurrenceOf (":", false, false).trim();
            const auto endText = range.fromFirstOccurrenceOf (":", false, false).trim();
            const bool numbers = range.containsChar (':') && startText.containsOnly ("0123456789.")
                                 && endText.containsOnly ("0123456789.") && startText.isNotEmpty() && endText.isNotEmpty();
            options.learnStart = startText.getDoubleValue();
            options.learnEnd = endText.getDoubleValue();
            if (! numbers || ! (options.learnEnd > options.learnStart))
                return fail (err, "--learn-range must be START:END in seconds with END after START");
            options.learnFromRange = true;
        }
        else if (arg == "--save-state")
            options.saveState = fileFromArgument (args[++i]);
        else if (arg == "--delta")
        {
            const auto which = args[++i].trim().toLowerCase();
            if (which != "noise" && which != "resonance")
                return fail (err, "--delta must be noise or resonance");
            options.delta = which == "noise" ? RenderOptions::Delta::noise : RenderOptions::Delta::resonance;
        }
        else if (arg == "--quality")
        {
            const auto quality = args[++i].trim().toLowerCase();
            if (quality != "low" && quality != "high")
                return fail (err, "--quality must be low or high");
            setTexts.add (juce::String ("quality=") + (quality == "high" ? "1" : "0"));
        }
        else if (arg == "--block")
        {
            const auto text = args[++i].trim();
            if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 6 || text.getIntValue() < 1
                || text.getIntValue() > maximumBlockSize)
                return fail (err, "--block must be a whole number from 1 to " + juce::String (maximumBlockSize));
            options.blockSize = text.getIntValue();
        }
        else
            return fail (err, "unknown option '" + arg + "'");
    }

    if (options.input == juce::File())
        return fail (err, "render needs --in IN");
    if (options.learnFromRange && options.learnFile != juce::File())
        return fail (err, "use either --learn or --learn-range, not both");
    if (options.output == juce::File())
        return fail (err, "render needs --out OUT");
    if (options.switchEngine && options.state == juce::File())
        return fail (err, "--switch-engine needs --state FILE saved with the legacy engine");
    if (sameFile (options.input, options.output))
        return fail (err, "output path is the input path; refusing to overwrite the input");
    for (const auto& written : { options.output, options.saveState })
        for (const auto& read : { options.input, options.profile, options.state, options.learnFile })
            if (written != juce::File() && read != juce::File() && sameFile (read, written))
                return fail (err, "an output path is also an input path: " + written.getFullPathName());

    {
        // Validate every --set before touching any file.
        CalmoraAudioProcessor probe;
        for (const auto& text : setTexts)
        {
            ParameterAssignment assignment;
            juce::String error;
            if (! parseParameterAssignment (text, probe.getParameterTree(), assignment, error))
                return fail (err, error);
            options.assignments.push_back (assignment);
        }
    }

    LoadedAudio input;
    juce::String error;
    if (! readAudioFile (options.input, input, error))
        return fail (err, error);

    juce::AudioBuffer<float> rendered;
    int latency = 0;
    if (! renderThroughPlugin (input, options, rendered, latency, err, errIsTerminal, error))
        return fail (err, error);

    if (! writeWavFile (options.output, rendered, input.sampleRate, options.format, error))
        return fail (err, error);

    out << "rendered " << rendered.getNumSamples() << " samples x " << rendered.getNumChannels() << " channels at "
        << input.sampleRate << " Hz (plug-in latency " << latency << " samples, compensated) -> "
        << options.output.getFullPathName() << "\n";
    return 0;
}

int runParams (std::ostream& out)
{
    CalmoraAudioProcessor processor;
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        juce::String range;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged))
            range = "{" + choice->choices.joinIntoString (", ") + "}";
        else if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
            range = "off/on";
        else
            range =
                juce::String (ranged->getNormalisableRange().start) + " .. " + juce::String (ranged->getNormalisableRange().end);

        const float defaultNormalised = ranged->getDefaultValue();
        out << ranged->getParameterID().paddedRight (' ', 14) << " " << ranged->getName (64).paddedRight (' ', 24) << " "
            << range.paddedRight (' ', 18) << " default " << juce::String (ranged->convertFrom0to1 (defaultNormalised)) << " ("
            << ranged->getText (defaultNormalised, 64) << ")" << (ranged->isAutomatable() ? "" : "  [not automatable]") << "\n";
    }
    return 0;
}

double powerOf (const juce::AudioBuffer<float>& audio, int start, int length)
{
    double sum = 0.0;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = start; i < start + length; ++i)
            sum += juce::square ((double) audio.getSample (channel, i));
    return sum / juce::jmax (1, length * audio.getNumChannels()) + 1e-30;
}

double dbOf (double power)
{
    return 10.0 * std::log10 (power);
}

// Power at the demo's hum lines over [start, start + length): a single-bin DFT per harmonic
// and channel, summed.
double humLinePower (const juce::AudioBuffer<float>& audio, int start, int length)
{
    double sum = 0.0;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int harmonic = 1; harmonic <= DemoSignal::humHarmonics; ++harmonic)
        {
            const double w = juce::MathConstants<double>::twoPi * DemoSignal::humHz * harmonic / DemoSignal::sampleRate;
            double re = 0.0, im = 0.0;
            for (int i = start; i < start + length; ++i)
            {
                re += audio.getSample (channel, i) * std::cos (w * i);
                im -= audio.getSample (channel, i) * std::sin (w * i);
            }
            sum += (re * re + im * im) / ((double) length * length);
        }
    return sum + 1e-30;
}

int runDemo (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    juce::File outDir = fileFromArgument ("rq5-demo");
    for (int i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--out-dir" && i + 1 < args.size())
            outDir = fileFromArgument (args[++i]);
        else
            return fail (err, "unknown option '" + args[i] + "'");
    }

    if (! outDir.isDirectory() && ! outDir.createDirectory())
        return fail (err, "cannot create output folder " + outDir.getFullPathName());

    const auto demo = DemoSignal::generate();
    const double rate = DemoSignal::sampleRate;
    const int length = demo.noisy.getNumSamples();
    const int lead = (int) (DemoSignal::leadSeconds * rate);

    // As a user would: play the noise-only lead with Learn switched on, then play it all.
    CalmoraAudioProcessor processor;
    juce::AudioBuffer<float> leadAudio (2, lead);
    for (int channel = 0; channel < 2; ++channel)
        leadAudio.copyFrom (channel, 0, demo.noisy, channel, 0, lead);
    const auto learned = learnOffline (processor, leadAudio, rate, defaultBlockSize);
    if (! learned.started || learned.learnState == NoiseReducerV2::learnFailed)
        return fail (err, "the demo's learn failed: " + LearnMessages::forLearnState (NoiseReducerV2::learnFailed));

    OfflineRenderer renderer (processor, rate, defaultBlockSize);
    juce::String error;
    if (! renderer.prepare (2, error))
        return fail (err, error);
    const auto cleaned = renderer.renderAligned (demo.noisy);
    renderer.release();

    juce::AudioBuffer<float> removed (demo.noisy);
    juce::AudioBuffer<float> residual (cleaned);
    for (int channel = 0; channel < 2; ++channel)
    {
        removed.addFrom (channel, 0, cleaned, channel, 0, length, -1.0f);
        residual.addFrom (channel, 0, demo.clean, channel, 0, length, -1.0f);
    }

    const auto file = [&outDir] (const char* name) { return outDir.getChildFile (name); };
    if (! writeWavFile (file ("noisy.wav"), demo.noisy, rate, SampleFormat::float32, error)
        || ! writeWavFile (file ("cleaned.wav"), cleaned, rate, SampleFormat::float32, error)
        || ! writeWavFile (file ("removed.wav"), removed, rate, SampleFormat::float32, error))
        return fail (err, error);

    // Noise-only: the lead, once the processed path has caught up. Signal: everything after it.
    const int noiseFrom = processor.getLatencySamples() + (int) rate / 2;
    const double reductionDb =
        dbOf (powerOf (cleaned, noiseFrom, lead - noiseFrom)) - dbOf (powerOf (demo.noisy, noiseFrom, lead - noiseFrom));
    // The hum at its lines in the same stretch: the engines analysed the lead's hum when the
    // learn ended and cancel it from the start of the render (after a one-second fade-in).
    const int humFrom = juce::jmax (noiseFrom, (int) (1.5 * rate));
    const double humDb =
        dbOf (humLinePower (cleaned, humFrom, lead - humFrom)) - dbOf (humLinePower (demo.noisy, humFrom, lead - humFrom));
    const int signalLength = length - lead;
    const double snrBefore = dbOf (powerOf (demo.clean, lead, signalLength)) - dbOf (powerOf (demo.noise, lead, signalLength));
    const double snrAfter = dbOf (powerOf (demo.clean, lead, signalLength)) - dbOf (powerOf (residual, lead, signalLength));

    const auto caption = "Noise reduction " + juce::String (reductionDb, 1) + " dB in the noise-only part; signal-to-noise "
                         + juce::String (snrBefore, 1) + " dB -> " + juce::String (snrAfter, 1)
                         + " dB. Default settings, learned with LEARN.";
    const auto picture = drawSpectrograms ({ "Before: noisy recording (left channel)", demo.noisy.getReadPointer (0), length },
                                           { "After: cleaned by RQ-5", cleaned.getReadPointer (0), length }, rate, caption, 0.0,
                                           DemoSignal::leadSeconds, "noise-only lead: LEARN listens here");
    if (! writePng (picture, file ("spectrogram.png"), error))
        return fail (err, error);

    const auto outcome = learned.learnState == NoiseReducerV2::learnShort ? LearnMessages::forLearnState (learned.learnState)
                                                                          : juce::String ("learned");
    out << "RQ-5 demo: " << DemoSignal::totalSeconds << " s of 48 kHz stereo: hiss and 50 Hz hum, a " << DemoSignal::leadSeconds
        << " s noise-only lead, then a voice-like signal\n"
        << "  learn outcome            " << outcome << " (" << juce::String (learned.noiseOnlySeconds, 2)
        << " s of noise-only audio found)\n"
        << "  noise reduction          " << juce::String (reductionDb, 1) << " dB in the noise-only part\n"
        << "  mains hum                " << juce::String (humDb, 1) << " dB at its lines (" << DemoSignal::humHz
        << " Hz and harmonics) in the noise-only part\n"
        << "  signal-to-noise ratio    " << juce::String (snrBefore, 1) << " dB -> " << juce::String (snrAfter, 1) << " dB ("
        << (snrAfter >= snrBefore ? "+" : "") << juce::String (snrAfter - snrBefore, 1) << " dB)\n"
        << "  plug-in latency          " << processor.getLatencySamples() << " samples (compensated in the files)\n";
    for (auto* name : { "noisy.wav", "cleaned.wav", "removed.wav", "spectrogram.png" })
        out << "  wrote " << file (name).getFullPathName() << "\n";
    return 0;
}
} // namespace

int runCommandLine (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    return runCommandLine (args, out, err, errIsTerminal, {});
}

int runCommandLine (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool errIsTerminal,
                    const std::vector<ExtraCommand>& extraCommands)
{
    juce::String fullUsage (usage);
    for (const auto& extra : extraCommands)
        fullUsage << extra.usage;

    if (args.isEmpty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h")
    {
        (args.isEmpty() ? err : out) << fullUsage;
        return args.isEmpty() ? 2 : 0;
    }

    const auto& command = args[0];
    if (command == "render")
        return runRender (args, out, err, errIsTerminal);
    if (command == "hum")
        return runHum (args, out, err);
    if (command == "params")
        return runParams (out);
    if (command == "demo")
        return runDemo (args, out, err);
    for (const auto& extra : extraCommands)
        if (command == extra.name)
            return extra.run (args, out, err);

    err << "rq5: unknown command '" << command << "'\n" << fullUsage;
    return 2;
}
} // namespace rq5
