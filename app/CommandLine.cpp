/*
 * Turns the argument list into one of five built-in commands or an extra one passed in by the
 * caller, and gives back the process's exit status. Each command walks its own options, checks
 * them as a set, and then reads, processes and writes, so a wrong combination stops before audio
 * is decoded. Results go to `out` and refusals go through `fail` to `err`. Rendering one file and
 * rendering a batch meet in renderThroughPlugin, which builds a processor per input and sets it up
 * in a fixed order: state, engine, parameters, preparation, profile, learn, monitors, then the
 * render.
 */
#include "app/CommandLine.h"

#include "app/AudioFileIO.h"
#include "app/BatchRenderer.h"
#include "app/CommandLineSupport.h"
#include "app/DemoSignal.h"
#include "app/HumCommand.h"
#include "app/NoiseProfileFile.h"
#include "app/OfflineLearn.h"
#include "app/OfflineRenderer.h"
#include "app/ParameterAssignment.h"
#include "app/Spectrogram.h"
#include "plugin/CalmoraAudioProcessor.h"
#include "plugin/LearnMessages.h"
#include "plugin/StateFormat.h"

#include <memory>
#include <sstream>
#include <vector>

namespace rq5
{
namespace
{
// Stands in when --block is absent, and is the size the learn and demo commands use, since neither
// has a block option.
constexpr int defaultBlockSize = 512;
constexpr int maximumBlockSize = 65536;
// Compared with the length of the input audio, not with the time the render has taken so far: a 4
// s file shows no bar however slowly it renders.
constexpr double progressBarAfterSeconds = 5.0;

const char* versionText = "rq5 (RQ-5) " JucePlugin_VersionString "\n"
                          "Copyright (C) 2026 Orvo Audio\n"
                          "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n";

// The usage texts of extra commands are appended straight after this one, so it has to end with a
// newline.
const char* usage = "Usage: rq5 COMMAND [OPTION]...\n"
                    "Restore audio files offline with the RQ-5 plug-in: noise, hum and resonance removal.\n"
                    "\n"
                    "Commands:\n"
                    "  render    render files through the plug-in, one file or a batch\n"
                    "  learn     learn a noise profile from a recording of the noise\n"
                    "  hum       find mains hum in a file\n"
                    "  params    list the plug-in's parameters with their ranges and defaults\n"
                    "  demo      render a synthesised noisy recording and report the result\n"
                    "\n"
                    "Options:\n"
                    "  -h, --help     display this help and exit\n"
                    "  -V, --version  output version information and exit\n"
                    "\n"
                    "Run 'rq5 COMMAND --help' for the options of a command.\n"
                    "Audio files: WAV, AIFF or FLAC, mono or stereo.\n";

const char* renderHelp = "Usage: rq5 render --in IN --out OUT [OPTION]...\n"
                         "  or:  rq5 render --in IN... --out-dir DIR [--jobs N] [--overwrite] [OPTION]...\n"
                         "Render audio files through the plug-in as a host renders offline. The output is aligned\n"
                         "with the input (the plug-in's latency removed) and as long.\n"
                         "\n"
                         "  --in IN...               input file; several files, or --out-dir, make a batch\n"
                         "  --out OUT                output WAV file (one input)\n"
                         "  --out-dir DIR            batch: write each input into DIR under its own name and in\n"
                         "                           its own format (WAV, AIFF or FLAC)\n"
                         "  --jobs N                 batch: files rendered at once (default: the number of cores)\n"
                         "  --overwrite              batch: replace existing outputs (default: such files fail)\n"
                         "  --profile FILE           noise profile, as 'rq5 learn --save-profile' writes it;\n"
                         "                           switches noise reduction on (unless --set nrEnabled=0)\n"
                         "  --set ID=VALUE           a parameter in its own units (see 'rq5 params'); repeatable\n"
                         "  --quality low|high       Low Latency or High Quality\n"
                         "  --state FILE             start from a saved plug-in state\n"
                         "  --switch-engine          move a --state saved with the legacy engine to the current one\n"
                         "  --save-state FILE        write the plug-in state after rendering (one input)\n"
                         "  --learn FILE             learn the noise from FILE before rendering (one input)\n"
                         "  --learn-range START:END  learn from these seconds of the input (one input)\n"
                         "  --delta noise|resonance  write what noise reduction or the resonance module removes\n"
                         "  --block N                host block size, 1 to 65536 (default 512)\n"
                         "  --float                  write 32-bit float WAV (default 24-bit)\n"
                         "  -h, --help               display this help and exit\n"
                         "\n"
                         "A batch prints a line per file and a summary; a file that fails is reported and the\n"
                         "others still render. Exit status: 0 if every file rendered, 1 otherwise.\n";

const char* learnHelp = "Usage: rq5 learn --in NOISE --save-profile PROFILE [OPTION]...\n"
                        "Learn the noise profile of a recording, as the LEARN button does, and save it\n"
                        "for 'rq5 render --profile'. The learn looks for noise-only audio in NOISE.\n"
                        "\n"
                        "  --in NOISE               the recording to learn from\n"
                        "  --range START:END        learn from these seconds of NOISE only\n"
                        "  --save-profile PROFILE   the profile file to write (XML)\n"
                        "  --quality low|high       the Quality it is learned in (default high, as renders)\n"
                        "  -h, --help               display this help and exit\n";

// Filled once by runRender and read-only from then on; in a batch, several worker threads read the
// same object. A default-constructed juce::File means the option was not given, and the checks
// below rely on that. `input` and `output` are used only by runRender: renderThroughPlugin gets
// its audio as a separate argument.
struct RenderOptions
{
    juce::File input, output, profile, state, saveState, learnFile;
    // A flag of its own, because a range may start at second 0 and the two times alone could not
    // tell that from no range at all.
    bool learnFromRange = false;
    bool switchEngine = false;               // a legacy project moved to the second-generation engine
    double learnStart = 0.0, learnEnd = 0.0; // seconds of the input
    // Kept in command-line order. --quality lands in this list as well, so it and --set
    // quality=... compete by position and the later one is applied last.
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

// Redraws one line in place with a carriage return and writes only when the whole-number
// percentage changes, however often the renderer reports. It holds a reference to the stream,
// which has to outlive it.
class ProgressBar
{
public:
    ProgressBar (std::ostream& stream, bool enabled) : err (stream), active (enabled) {}

    void update (double fraction)
    {
        if (! active)
            return;
        // The cast drops the fraction, so 0.999 shows as 99 and 100 appears only once the render
        // reports the full 1.0. The clamp also keeps both string lengths below from going
        // negative, which the conversion to size_t would turn into enormous ones.
        const int percent = juce::jlimit (0, 100, static_cast<int> (fraction * 100.0));
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        constexpr int width = 40;
        // Whole-number division rounds down: 37 % gives 37 * 40 / 100 = 14 marks and 26 dots. Only
        // 100 % fills all 40 places.
        const int filled = percent * width / 100;
        err << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.') << "] " << percent
            << "%" << std::flush;
        // Ends the redrawn line so that later messages start on a fresh one. A repeated 100
        // returns at the comparison above, so the newline is written once.
        if (percent == 100)
            err << "\n";
    }

private:
    std::ostream& err;
    bool active;
    // Lies outside 0 to 100, so that the first update is drawn even when it is 0 %.
    int lastPercent = -1;
};

// Saves the processor's state as a host would store it in a project. The data goes to a temporary
// file first and replaces the target only when it has been written in full, so a failed write
// leaves an earlier state file as it was.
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

// Renders `input` through a fresh processor with the given settings.
bool renderThroughPlugin (const LoadedAudio& input, const RenderOptions& options, juce::AudioBuffer<float>& output, int& latency,
                          std::ostream& err, bool errIsTerminal, juce::String& error)
{
    // Batch workers run this function at the same time with the same `options`. What changes
    // during a render therefore lives in this processor and in locals; sharing a processor between
    // calls would mix the files' audio and settings. It is declared before the renderer that works
    // on it, and so is destroyed after it.
    auto processor = std::make_unique<CalmoraAudioProcessor>();

    // A saved state first, as a host reopening a project; explicit settings go on top of it.
    if (options.state != juce::File() && ! restoreState (options.state, *processor, true, error))
        return false;

    // As the user's confirmed switch in the editor; settings given with --set go on top.
    if (options.switchEngine && ! processor->switchToSecondGeneration())
    {
        error = "--switch-engine: the state already uses the second-generation engine";
        return false;
    }

    // The profile would go into engines the legacy project does not play through: the render
    // would keep all the noise.
    if (options.profile != juce::File() && processor->getDspVersion() != 2)
    {
        error = "--profile needs the second-generation engine; the state uses the legacy engine (add --switch-engine)";
        return false;
    }

    // A loaded profile switches noise reduction on, as the end of a learn does in the editor;
    // an explicit --set nrEnabled=... still decides.
    if (options.profile != juce::File())
        applyParameterAssignment ({ ParameterIds::nrEnabled, 1.0f }, processor->getParameterTree());

    // Applied in the order given, after the state and the implied nrEnabled, so the last
    // assignment to a parameter is the one that stands.
    for (const auto& assignment : options.assignments)
        applyParameterAssignment (assignment, processor->getParameterTree());
    // Apply list changes (quality, source) now; a host's message loop would do it before playback.
    processor->handleUpdateNowIfNeeded();

    OfflineRenderer renderer (*processor, input.sampleRate, options.blockSize);
    if (! renderer.prepare (input.samples.getNumChannels(), error))
        return false;

    // Loaded into a processor already prepared at the input's rate and before any learn. When
    // --profile and a learn are both given, the learn therefore runs on top of the loaded profile.
    if (options.profile != juce::File() && ! loadNoiseProfile (options.profile, *processor, error))
        return false;

    if (options.learnFile != juce::File() || options.learnFromRange)
    {
        LoadedAudio learnAudio;
        if (options.learnFromRange)
        {
            // Seconds become the nearest sample: 1.5 s at 44100 Hz is sample 66150. The start is
            // not limited to the input's length; the length test below catches one that lies past
            // the end.
            const int start = (int) std::llround (options.learnStart * input.sampleRate);
            // Only the end is cut to the input. With 10 s at 48 kHz (480000 samples), 8:15 becomes
            // 384000 to 480000, so 2 s are learned from. 12:15 becomes 576000 to 480000, a
            // negative length, and is refused.
            const int end = juce::jmin (input.samples.getNumSamples(), (int) std::llround (options.learnEnd * input.sampleRate));
            if (end - start < 1)
            {
                error = "--learn-range lies outside the input";
                return false;
            }
            learnAudio.samples.setSize (input.samples.getNumChannels(), end - start);
            for (int channel = 0; channel < input.samples.getNumChannels(); ++channel)
                learnAudio.samples.copyFrom (channel, 0, input.samples, channel, start, end - start);
            // The copied part keeps the input's rate; a separate learn file brings its own, which
            // may differ from that of the audio to be rendered.
            learnAudio.sampleRate = input.sampleRate;
        }
        else if (! readAudioFile (options.learnFile, learnAudio, error))
            return false;

        // Plays the learn audio through this same processor at that audio's rate and channel
        // count, which is why the renderer is prepared a second time afterwards. Two outcomes end
        // the render: a learn that never started and one that failed. Any other state continues,
        // and its message, if it has one, is added to the line printed below.
        const auto report = learnOffline (*processor, learnAudio.samples, learnAudio.sampleRate, options.blockSize);
        if (! report.started)
        {
            error = "nothing to learn from: the learn audio is silent";
            return false;
        }
        if (report.learnState == LearnStatus::failed)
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
        // Both monitors are set, so exactly one is on: `noise` gives true and false, `resonance`
        // gives false and true. This comes after the learn, which has then already run without a
        // monitor being switched on here.
        processor->setNoiseMonitor (options.delta == RenderOptions::Delta::noise);
        processor->setResonanceMonitor (options.delta == RenderOptions::Delta::resonance);
    }

    // A bar redrawn with carriage returns only where someone watches it; a log would fill up
    // with its frames. The summary line at the end is printed either way.
    ProgressBar progress (err, errIsTerminal && input.samples.getNumSamples() / input.sampleRate > progressBarAfterSeconds);
    // The callback refers to the local progress bar and is used during this call only. The result
    // lines up with the input sample for sample; the latency is fetched just to be reported, and
    // is read before the renderer is released.
    output = renderer.renderAligned (input.samples, [&progress] (double fraction) { progress.update (fraction); });
    latency = renderer.getLatency();
    renderer.release();

    // The state is taken after the learn and the render, so it holds what they left in the
    // processor. The caller writes the audio only after this succeeds: if the state cannot be
    // saved, the render fails and no output WAV appears.
    return options.saveState == juce::File() || writeState (options.saveState, *processor, error);
}

// START:END in seconds, END after START.
bool parseRange (const juce::String& text, double& start, double& end)
{
    // The text is split at its first colon and each side is trimmed, so " 2.5 : 4 " reads as 2.5
    // and 4.0.
    const auto range = text.trim();
    const auto startText = range.upToFirstOccurrenceOf (":", false, false).trim();
    const auto endText = range.fromFirstOccurrenceOf (":", false, false).trim();
    // Digits and points only, which shuts out signs, exponents and a second colon: "1:2:3" leaves
    // "2:3" as its end and is refused, as are ":5" and "5:". With no minus sign allowed, a start
    // below zero cannot reach the sample arithmetic of the callers.
    const bool numbers = range.containsChar (':') && startText.containsOnly ("0123456789.")
                         && endText.containsOnly ("0123456789.") && startText.isNotEmpty() && endText.isNotEmpty();
    // Both results are written even when the text is refused, so callers may use them only after a
    // return of true.
    start = startText.getDoubleValue();
    end = endText.getDoubleValue();
    // Equal times are refused too: "3:3" would select nothing.
    return numbers && end > start;
}

bool isHelp (const juce::String& arg)
{
    return arg == "--help" || arg == "-h";
}

// Renders several inputs into one folder. It first refuses what makes sense for a single file
// only, then tries the state and profile once on a throwaway processor, and finally lets
// BatchRenderer call renderThroughPlugin for each file. The result is 0 only when no file failed.
int runBatch (const juce::Array<juce::File>& inputs, const juce::File& outputFolder, const RenderOptions& options, int jobs,
              bool overwrite, std::ostream& out, std::ostream& err)
{
    // Each file gets a processor of its own, so a learn here would be repeated for every input,
    // and a range would pick different audio in each of them.
    if (options.learnFile != juce::File() || options.learnFromRange)
        return fail (err, "a batch renders with a saved profile: learn it first with rq5 learn --save-profile");
    // Every worker would write its own processor's state to this same path.
    if (options.saveState != juce::File())
        return fail (err, "--save-state needs a single input");
    if (! outputFolder.isDirectory())
        return fail (err, "output folder does not exist: " + outputFolder.getFullPathName());

    // A profile or state that is refused is refused once, before any file is read.
    BatchRenderer::Settings settings;
    settings.outputFolder = outputFolder;
    settings.jobs = jobs;
    settings.overwrite = overwrite;
    settings.format = options.format;
    {
        // Goes through the state, engine and profile steps in the same order as
        // renderThroughPlugin, with the same messages. A change to those steps there belongs here
        // too, or a refusal would come back once per file instead of once for the batch. The probe
        // is gone before the first render starts.
        CalmoraAudioProcessor probe;
        juce::String error;
        if (options.state != juce::File() && ! restoreState (options.state, probe, true, error))
            return fail (err, error);
        if (options.switchEngine && ! probe.switchToSecondGeneration())
            return fail (err, "--switch-engine: the state already uses the second-generation engine");
        if (options.profile != juce::File() && probe.getDspVersion() != 2)
            return fail (err,
                         "--profile needs the second-generation engine; the state uses the legacy engine (add --switch-engine)");
        // The last argument lets the load pass on the profile's sample rate, so that inputs at
        // another rate are refused. Without a profile the setting stays 0, which accepts any rate.
        if (options.profile != juce::File() && ! loadNoiseProfile (options.profile, probe, error, &settings.requiredSampleRate))
            return fail (err, error);
    }

    // The callback holds `options` by reference. That works because the batch object stays inside
    // this function and `options` belongs to the caller, which is waiting for the result.
    BatchRenderer batch (settings,
                         [&options] (const LoadedAudio& input, juce::AudioBuffer<float>& output, juce::String& error)
                         {
                             std::ostringstream unused; // only a learn reports here, and a batch has none
                             int latency = 0;
                             // Passing false for the terminal flag keeps progress bars out of a
                             // batch; BatchRenderer prints a line per file instead. The latency is
                             // not reported here.
                             return renderThroughPlugin (input, options, output, latency, unused, false, error);
                         });
    const auto summary = batch.run (inputs, out, err);
    return summary.failed == 0 ? 0 : 1;
}

// Works in three stages: read the options in any order, check them against each other, then render
// one file or pass everything to runBatch. Index 0 holds the command name, so reading starts at 1.
int runRender (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    RenderOptions options;
    juce::StringArray setTexts;
    // Collects across repeated options: "--in a.wav b.wav --in c.wav" gives three inputs. The
    // first argument after --in is taken without a look at its form; the ones after it are taken
    // until one starts with "--".
    juce::Array<juce::File> inputs;
    juce::File outputFolder;
    int jobs = juce::jmax (1, juce::SystemStats::getNumCpus());
    bool overwrite = false;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Tested in one place for all options that take a value, so the branches below can step to
        // the next argument without a check of their own. A new option with a value has to be
        // added to that list as well as getting its branch.
        const bool hasValue = i + 1 < args.size();

        // Help wins as soon as it is reached, even when required options are absent, but a mistake
        // earlier on the line is reported first.
        if (isHelp (arg))
        {
            out << renderHelp;
            return 0;
        }
        if (arg == "--float")
            options.format = SampleFormat::float32;
        else if (arg == "--switch-engine")
            options.switchEngine = true;
        else if (arg == "--overwrite")
            overwrite = true;
        else if ((arg == "--in" || arg == "--out" || arg == "--set" || arg == "--block" || arg == "--profile"
                  || arg == "--quality" || arg == "--state" || arg == "--save-state" || arg == "--learn" || arg == "--learn-range"
                  || arg == "--delta" || arg == "--out-dir" || arg == "--jobs")
                 && ! hasValue)
            return fail (err, arg + " needs a value");
        else if (arg == "--in")
        {
            // Every argument up to the next option is an input.
            do
                inputs.add (fileFromArgument (args[++i]));
            while (i + 1 < args.size() && ! args[i + 1].startsWith ("--"));
        }
        else if (arg == "--out")
            options.output = fileFromArgument (args[++i]);
        else if (arg == "--out-dir")
            outputFolder = fileFromArgument (args[++i]);
        else if (arg == "--jobs")
        {
            const auto text = args[++i].trim();
            // The length is limited before the number matters, so long digit strings cannot
            // overflow the conversion. "0" fails the lower bound and "1000" the length.
            if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 3 || text.getIntValue() < 1)
                return fail (err, "--jobs must be a whole number from 1 to 999");
            jobs = text.getIntValue();
        }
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
            if (! parseRange (args[++i], options.learnStart, options.learnEnd))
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
            // Rewritten as a --set text, so that it is checked and applied along with the others:
            // "--quality low --set quality=1" ends in High Quality.
            setTexts.add (juce::String ("quality=") + (quality == "high" ? "1" : "0"));
        }
        else if (arg == "--block")
        {
            const auto text = args[++i].trim();
            // Six characters leave room for the five digits of the limit while keeping the
            // conversion far from overflow: "999999" is read and then refused by the upper bound.
            if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 6 || text.getIntValue() < 1
                || text.getIntValue() > maximumBlockSize)
                return fail (err, "--block must be a whole number from 1 to " + juce::String (maximumBlockSize));
            options.blockSize = text.getIntValue();
        }
        else
            return fail (err, "unknown option '" + arg + "'");
    }

    if (inputs.isEmpty())
        return fail (err, "render needs --in IN");
    // Either sign is enough: one input with --out-dir is a batch of one, and two inputs are a
    // batch even without a folder, which is why --out is then refused.
    const bool batch = outputFolder != juce::File() || inputs.size() > 1;
    if (batch && options.output != juce::File())
        return fail (err, "use --out for one input, --out-dir for a batch");
    // `jobs` starts at the number of cores, so its value does not show whether the option was
    // given; the arguments themselves are searched instead.
    if (! batch && (overwrite || args.contains ("--jobs")))
        return fail (err, "--jobs and --overwrite belong to a batch (--out-dir DIR)");
    // In a batch this is merely the first of the inputs, kept for the path checks below; runBatch
    // receives the whole list.
    options.input = inputs.getFirst();
    if (options.learnFromRange && options.learnFile != juce::File())
        return fail (err, "use either --learn or --learn-range, not both");
    if (! batch && options.output == juce::File())
        return fail (err, "render needs --out OUT (or --out-dir DIR for a batch)");
    if (options.switchEngine && options.state == juce::File())
        return fail (err, "--switch-engine needs --state FILE saved with the legacy engine");
    if (! batch && sameFile (options.input, options.output))
        return fail (err, "output path is the input path; refusing to overwrite the input");
    // Compares each file to be written with each file to be read, leaving out options that were
    // not given. Without this, --save-state pointing at the --state file, for example, would
    // replace a file the user only meant to load.
    for (const auto& written : { options.output, options.saveState })
        for (const auto& read : { options.input, options.profile, options.state, options.learnFile })
            if (written != juce::File() && read != juce::File() && sameFile (read, written))
                return fail (err, "an output path is also an input path: " + written.getFullPathName());

    {
        // Validate every --set before touching any file.
        CalmoraAudioProcessor probe;
        // The probe lends its parameter tree for looking up IDs and values. An assignment carries
        // the ID and the value, so it can be applied later to other processors once this one is
        // gone.
        for (const auto& text : setTexts)
        {
            ParameterAssignment assignment;
            juce::String error;
            if (! parseParameterAssignment (text, probe.getParameterTree(), assignment, error))
                return fail (err, error);
            options.assignments.push_back (assignment);
        }
    }

    if (batch)
        return runBatch (inputs, outputFolder, options, jobs, overwrite, out, err);

    LoadedAudio input;
    juce::String error;
    if (! readAudioFile (options.input, input, error))
        return fail (err, error);

    juce::AudioBuffer<float> rendered;
    int latency = 0;
    if (! renderThroughPlugin (input, options, rendered, latency, err, errIsTerminal, error))
        return fail (err, error);

    // A single output is written as WAV whatever its extension says, at the input's own sample
    // rate. The success line follows only after the file is in place.
    if (! writeWavFile (options.output, rendered, input.sampleRate, options.format, error))
        return fail (err, error);

    out << "rendered " << rendered.getNumSamples() << " samples x " << rendered.getNumChannels() << " channels at "
        << input.sampleRate << " Hz (plug-in latency " << latency << " samples, compensated) -> "
        << options.output.getFullPathName() << "\n";
    return 0;
}

// Learns on a fresh processor with default settings, of which only the quality can be chosen here,
// and stores the result as an XML document that render's --profile can load.
int runLearn (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    juce::File input, profile;
    bool fromRange = false;
    double rangeStart = 0.0, rangeEnd = 0.0;
    juce::String qualityText;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (isHelp (arg))
        {
            out << learnHelp;
            return 0;
        }
        if ((arg == "--in" || arg == "--range" || arg == "--save-profile" || arg == "--quality") && i + 1 >= args.size())
            return fail (err, arg + " needs a value");
        if (arg == "--in")
            input = fileFromArgument (args[++i]);
        else if (arg == "--save-profile")
            profile = fileFromArgument (args[++i]);
        else if (arg == "--range")
        {
            if (! parseRange (args[++i], rangeStart, rangeEnd))
                return fail (err, "--range must be START:END in seconds with END after START");
            fromRange = true;
        }
        else if (arg == "--quality")
        {
            const auto quality = args[++i].trim().toLowerCase();
            if (quality != "low" && quality != "high")
                return fail (err, "--quality must be low or high");
            // Held as text until a processor exists to check it against. A second --quality
            // replaces the first.
            qualityText = juce::String ("quality=") + (quality == "high" ? "1" : "0");
        }
        else
            return fail (err, "unknown option '" + arg + "'");
    }

    if (input == juce::File())
        return fail (err, "learn needs --in NOISE");
    if (profile == juce::File())
        return fail (err, "learn needs --save-profile PROFILE");
    if (sameFile (input, profile))
        return fail (err, "the profile path is the input path; refusing to overwrite the input");

    LoadedAudio audio;
    juce::String error;
    if (! readAudioFile (input, audio, error))
        return fail (err, error);

    if (fromRange)
    {
        const auto start = (int) std::llround (rangeStart * audio.sampleRate);
        // The same limits as for --learn-range: the end is cut to the recording and the start is
        // not, so a range that begins past the end comes out shorter than one sample and is
        // refused. At 44100 Hz, 0.5:2 selects samples 22050 to 88200.
        const auto end = juce::jmin (audio.samples.getNumSamples(), (int) std::llround (rangeEnd * audio.sampleRate));
        if (end - start < 1)
            return fail (err, "--range lies outside the input");
        juce::AudioBuffer<float> part (audio.samples.getNumChannels(), end - start);
        for (int channel = 0; channel < part.getNumChannels(); ++channel)
            part.copyFrom (channel, 0, audio.samples, channel, start, end - start);
        // Replaces the whole recording with the part, so the learn and the channel loop further
        // down need not know whether a range was given. The sample rate stays valid.
        audio.samples = std::move (part);
    }

    CalmoraAudioProcessor processor;
    if (qualityText.isNotEmpty())
    {
        ParameterAssignment assignment;
        if (! parseParameterAssignment (qualityText, processor.getParameterTree(), assignment, error))
            return fail (err, error);
        applyParameterAssignment (assignment, processor.getParameterTree());
        // There is no message loop here to deliver the quality change, so it is carried out now;
        // otherwise the learn could begin before the chosen quality is in effect.
        processor.handleUpdateNowIfNeeded();
    }

    const auto report = learnOffline (processor, audio.samples, audio.sampleRate, defaultBlockSize);
    if (! report.started)
        return fail (err, "nothing to learn from: the audio is silent");
    // Only outright failure stops the command. A learn that ended with a reservation still saves
    // its profile, and the reservation is added to the success line.
    if (report.learnState == LearnStatus::failed)
        return fail (err, LearnMessages::forLearnState (report.learnState));

    // Both channels' profiles as the plug-in stores them; a mono learn has the left one only,
    // which the renderer uses for both channels.
    juce::XmlElement document (noiseProfileDocumentTag);
    // One child element per channel of the recording, under the second-generation tag for that
    // channel. release() hands each element to the document, which deletes its children.
    for (int channel = 0; channel < audio.samples.getNumChannels(); ++channel)
        document.addChildElement (processor.saveNoiseProfile (channel, StateFormat::profileTag (2, channel)).release());

    juce::TemporaryFile temporary (profile);
    // The temporary file sits in the profile's own folder, so that folder has to exist before
    // anything is written. The conditions run left to right: the old profile is replaced only
    // after the new document has been written.
    if (! profile.getParentDirectory().isDirectory() || ! document.writeTo (temporary.getFile())
        || ! temporary.overwriteTargetFileWithTemporary())
        return fail (err, "cannot write noise profile " + profile.getFullPathName());

    out << "learned: " << juce::String (report.noiseOnlySeconds, 2) << " s of noise-only audio found";
    if (LearnMessages::forLearnState (report.learnState).isNotEmpty())
        out << " (" << LearnMessages::forLearnState (report.learnState) << ")";
    out << " -> " << profile.getFullPathName() << "\n";
    return 0;
}

// Lists what --set accepts, read from a live processor so that the table follows the plug-in's own
// parameters.
int runParams (std::ostream& out)
{
    CalmoraAudioProcessor processor;
    for (auto* parameter : processor.getParameters())
    {
        // A parameter without a range in its own units could not be shown in these columns and is
        // left out.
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

        // The default comes as a position from 0 to 1. It is converted for the numeric column,
        // while getText wants the unconverted position: on a linear range of 0 to 40, a stored
        // 0.25 is printed as 10. For a choice the number is the index and the text is its name.
        const float defaultNormalised = ranged->getDefaultValue();
        out << ranged->getParameterID().paddedRight (' ', 14) << " " << ranged->getName (64).paddedRight (' ', 24) << " "
            << range.paddedRight (' ', 18) << " default " << juce::String (ranged->convertFrom0to1 (defaultNormalised)) << " ("
            << ranged->getText (defaultNormalised, 64) << ")" << (ranged->isAutomatable() ? "" : "  [not automatable]") << "\n";
    }
    return 0;
}

// Mean square over all channels of [start, start + length); the range has to lie inside the
// buffer. A constant 0.5 gives 0.25, about -6 dB. The jmax avoids dividing by zero for an empty
// range, and the tiny addend gives silence a finite -300 dB instead of the logarithm of zero.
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
    // The factor is 10 because the argument is already a power; for an amplitude it would be 20.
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
            // Radians per sample for this harmonic: a 50 Hz line at 48 kHz completes one turn in
            // 960 samples.
            const double w = juce::MathConstants<double>::twoPi * DemoSignal::humHz * harmonic / DemoSignal::sampleRate;
            double re = 0.0, im = 0.0;
            for (int i = start; i < start + length; ++i)
            {
                // The phase runs from the start of the buffer, not from `start`. That only rotates
                // the complex sum, and its squared magnitude, the one thing used, stays the same.
                re += audio.getSample (channel, i) * std::cos (w * i);
                im -= audio.getSample (channel, i) * std::sin (w * i);
            }
            // Dividing by the length squared makes the result independent of the stretch's length:
            // a sine of amplitude A over whole periods gives A * A / 4. Callers compare two
            // results over the same stretch, so the constant factor cancels. The length must be
            // greater than zero.
            sum += (re * re + im * im) / ((double) length * length);
        }
    return sum + 1e-30;
}

// Builds a known signal, learns from its noise-only start, renders the whole of it and measures
// the outcome. Because the clean and noise parts are available separately, the figures are
// computed, not estimated. It leaves three WAV files and a picture in the output folder.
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
    // Splits the recording: samples before this index hold only noise and hum, those from it on
    // also hold the voice-like signal.
    const int lead = (int) (DemoSignal::leadSeconds * rate);

    // As a user would: play the noise-only lead with Learn switched on, then play it all.
    CalmoraAudioProcessor processor;
    juce::AudioBuffer<float> leadAudio (2, lead);
    for (int channel = 0; channel < 2; ++channel)
        leadAudio.copyFrom (channel, 0, demo.noisy, channel, 0, lead);
    // The same processor is used for the render below, which is how the learned profile reaches
    // it.
    const auto learned = learnOffline (processor, leadAudio, rate, defaultBlockSize);
    if (! learned.started || learned.learnState == LearnStatus::failed)
        return fail (err, "the demo's learn failed: " + LearnMessages::forLearnState (LearnStatus::failed));

    OfflineRenderer renderer (processor, rate, defaultBlockSize);
    juce::String error;
    if (! renderer.prepare (2, error))
        return fail (err, error);
    // The sample-by-sample subtractions below depend on this alignment: with the latency left in,
    // they would compare different moments of the recording.
    const auto cleaned = renderer.renderAligned (demo.noisy);
    renderer.release();

    juce::AudioBuffer<float> removed (demo.noisy);
    juce::AudioBuffer<float> residual (cleaned);
    for (int channel = 0; channel < 2; ++channel)
    {
        // `removed` is noisy minus cleaned, what the plug-in took out. `residual` is cleaned minus
        // clean, which holds both the noise left over and any change made to the wanted signal.
        removed.addFrom (channel, 0, cleaned, channel, 0, length, -1.0f);
        residual.addFrom (channel, 0, demo.clean, channel, 0, length, -1.0f);
    }

    const auto file = [&outDir] (const char* name) { return outDir.getChildFile (name); };
    // Written as float, so `removed` and the others are not rounded to integer steps. The first
    // failure skips the remaining files.
    if (! writeWavFile (file ("noisy.wav"), demo.noisy, rate, SampleFormat::float32, error)
        || ! writeWavFile (file ("cleaned.wav"), cleaned, rate, SampleFormat::float32, error)
        || ! writeWavFile (file ("removed.wav"), removed, rate, SampleFormat::float32, error))
        return fail (err, error);

    // Noise-only: the lead, once the processed path has caught up. Signal: everything after it.
    const int noiseFrom = processor.getLatencySamples() + (int) rate / 2;
    // Cleaned minus noisy, so a reduction comes out negative: a hundredth of the power is -20 dB.
    // Both sides cover the same samples, which makes the difference a ratio of like with like.
    const double reductionDb =
        dbOf (powerOf (cleaned, noiseFrom, lead - noiseFrom)) - dbOf (powerOf (demo.noisy, noiseFrom, lead - noiseFrom));
    // The hum at its lines in the same stretch: the engines analysed the lead's hum when the
    // learn ended and cancel it from the start of the render (after a one-second fade-in).
    const int humFrom = juce::jmax (noiseFrom, (int) (1.5 * rate));
    const double humDb =
        dbOf (humLinePower (cleaned, humFrom, lead - humFrom)) - dbOf (humLinePower (demo.noisy, humFrom, lead - humFrom));
    const int signalLength = length - lead;
    // The signal's power against that of the noise that was mixed in, over the part after the
    // lead.
    const double snrBefore = dbOf (powerOf (demo.clean, lead, signalLength)) - dbOf (powerOf (demo.noise, lead, signalLength));
    // The residual takes the place of the noise here, so damage to the voice-like signal lowers
    // the figure just as remaining noise does.
    const double snrAfter = dbOf (powerOf (demo.clean, lead, signalLength)) - dbOf (powerOf (residual, lead, signalLength));

    const auto caption = "Noise reduction " + juce::String (reductionDb, 1) + " dB in the noise-only part; signal-to-noise "
                         + juce::String (snrBefore, 1) + " dB -> " + juce::String (snrAfter, 1)
                         + " dB. Default settings, learned with LEARN.";
    const auto picture = drawSpectrograms ({ "Before: noisy recording (left channel)", demo.noisy.getReadPointer (0), length },
                                           { "After: cleaned by RQ-5", cleaned.getReadPointer (0), length }, rate, caption, 0.0,
                                           DemoSignal::leadSeconds, "noise-only lead: LEARN listens here");
    if (! writePng (picture, file ("spectrogram.png"), error))
        return fail (err, error);

    // A failed learn has already returned, so what is left is either the short-noise reservation
    // with its own message or a plain success.
    const auto outcome = learned.learnState == LearnStatus::shortNoise ? LearnMessages::forLearnState (learned.learnState)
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
    // These names repeat the ones written above; a file added or renamed there has to be changed
    // here too.
    for (auto* name : { "noisy.wav", "cleaned.wav", "removed.wav", "spectrogram.png" })
        out << "  wrote " << file (name).getFullPathName() << "\n";
    return 0;
}
} // namespace

int runCommandLine (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    return runCommandLine (args, out, err, errIsTerminal, {});
}

// The first argument selects the command, and the whole list is passed on with the command name
// still at index 0. Only render is told whether `err` is a terminal, as only it draws a progress
// bar.
int runCommandLine (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool errIsTerminal,
                    const std::vector<ExtraCommand>& extraCommands)
{
    // The extra commands' texts are joined on as they are, so each has to bring its own line
    // breaks.
    juce::String fullUsage (usage);
    for (const auto& extra : extraCommands)
        fullUsage << extra.usage;

    if (args.isEmpty())
    {
        // Without a command the usage is an error message: it goes to `err` with status 2. Asked
        // for by name, the same text goes to `out` with status 0.
        err << fullUsage;
        return 2;
    }
    // Looks at the first argument only; "rq5 render --help" goes on to the command, which prints
    // its own options.
    if (args[0] == "help" || isHelp (args[0]))
    {
        out << fullUsage;
        return 0;
    }
    if (args[0] == "--version" || args[0] == "-V")
    {
        out << versionText;
        return 0;
    }

    const auto& command = args[0];
    if (command == "render")
        return runRender (args, out, err, errIsTerminal);
    if (command == "learn")
        return runLearn (args, out, err);
    if (command == "hum")
        return runHum (args, out, err);
    if (command == "params")
        return runParams (out);
    if (command == "demo")
        return runDemo (args, out, err);
    // Reached only when no built-in name matched, so an extra command cannot replace a built-in
    // one; among extras that share a name, the first is run.
    for (const auto& extra : extraCommands)
        if (command == extra.name)
            return extra.run (args, out, err);

    err << "rq5: unknown command '" << command << "'\n" << fullUsage;
    return 2;
}
} // namespace rq5
