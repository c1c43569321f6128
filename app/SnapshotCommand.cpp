/*
 * Draws the plug-in's editor to a PNG in one synchronous pass, with no message loop to drive
 * timers or deliver updates. The argument list is parsed into one options struct first, so a bad
 * option ends the run before a processor exists. The processor then takes the saved state, the
 * single settings on top of it, the learn and the played audio, in that order, because each step
 * works on what the last one left. The editor is built on that same processor, and the play loop
 * calls both of their timer functions by hand as the audio advances. Each failure is reported as
 * text through fail, whose result becomes the return value.
 */
#include "app/SnapshotCommand.h"

#include "app/AudioFileIO.h"
#include "app/CommandLineSupport.h"
#include "app/OfflineLearn.h"
#include "app/OfflineRenderer.h"
#include "app/ParameterAssignment.h"
#include "app/Spectrogram.h"
#include "editor/CalmoraAudioProcessorEditor.h"
#include "plugin/LearnMessages.h"
#include "services/ServiceHost.h"
#include "services/VersionNumber.h"

namespace rq5
{
const char* const snapshotUsage =
    "\nThe editor drawn to a picture (no display needed):\n"
    "  rq5 snapshot --out FILE.png [--width W] [--state FILE] [--play FILE [--from S] [--seconds S]]\n"
    "               [--learn-range START:END] [--press-learn S] [--dialog switch|feedback]\n"
    "               [--set ID=VALUE]... [--band N] [--update-notice VERSION] [--cards lit]\n";

namespace
{
// Used for preparing the renderer, for the learn and as the step of the play loop; the loop must
// not feed blocks of another size than the one prepared.
constexpr int blockSize = 512;
constexpr double tickSeconds = CalmoraAudioProcessorEditor::timerPeriodMs / 1000.0;

struct SnapshotOptions
{
    // A default-constructed File means the option was not given; the later checks compare against
    // juce::File().
    juce::File output, state, play;
    int width = CalmoraAudioProcessorEditor::designWidth;
    double from = 0.0, seconds = 3.0;
    bool learn = false;
    double learnStart = 0.0, learnEnd = 0.0;
    // Seconds into the played part at which LEARN is pressed, or negative for never.
    double pressLearnAt = -1.0;
    // Kept as raw text, because checking an identifier and its range needs the processor's
    // parameters, which do not exist while options are parsed.
    juce::StringArray assignments;
    int band = 0;              // the EQ band whose panel is open, 1 … 4; 0 for none
    juce::String dialog;       // "switch" or "feedback": that dialog open over the editor
    juce::String updateNotice; // a newer version for the update banner to announce
    bool litCards = false;     // the module cards as with the mouse over them, not faded back
};

// Splits at the first colon: "10:12.5" gives start 10 and end 12.5, while "5:5" and "-1:3" are
// refused. The outputs may already be written when the result is false, so use them only after
// true.
bool parseRange (const juce::String& text, double& start, double& end)
{
    if (! text.containsChar (':'))
        return false;
    return parseNumber (text.upToFirstOccurrenceOf (":", false, false), start)
           && parseNumber (text.fromFirstOccurrenceOf (":", false, false), end) && start >= 0.0 && end > start;
}

// Returns an empty string on success, otherwise the message to show. Reading starts at index 1,
// and each option takes exactly one value. A repeated option overwrites the earlier one, except
// --set, which accumulates.
juce::String parseOptions (const juce::StringArray& args, SnapshotOptions& options)
{
    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Checked before the name is looked at, so an unknown option in last place is also
        // reported as needing a value.
        if (i + 1 >= args.size())
            return arg + " needs a value";
        // Advancing i here consumes the value, so the loop's own increment lands on the next
        // option name.
        const auto value = args[++i];
        double number = 0.0;
        if (arg == "--out")
            options.output = fileFromArgument (value);
        else if (arg == "--state")
            options.state = fileFromArgument (value);
        else if (arg == "--play")
            options.play = fileFromArgument (value);
        else if (arg == "--width")
        {
            // The comparison with floor refuses fractions such as 900.5, and the range test comes
            // before the cast to int below, so the cast only sees values that fit.
            if (! parseNumber (value, number) || number != std::floor (number) || number < CalmoraAudioProcessorEditor::minWidth
                || number > CalmoraAudioProcessorEditor::maxWidth)
                return "--width must be a whole number from " + juce::String (CalmoraAudioProcessorEditor::minWidth) + " to "
                       + juce::String (CalmoraAudioProcessorEditor::maxWidth);
            options.width = (int) number;
        }
        else if (arg == "--press-learn")
        {
            if (! parseNumber (value, number) || number < 0.0 || number > 3600.0)
                return "--press-learn must be a number of seconds";
            options.pressLearnAt = number;
        }
        else if (arg == "--from" || arg == "--seconds")
        {
            if (! parseNumber (value, number) || number < 0.0 || number > 3600.0)
                return arg + " must be a number of seconds";
            (arg == "--from" ? options.from : options.seconds) = number;
        }
        else if (arg == "--dialog")
        {
            if (value != "switch" && value != "feedback")
                return "--dialog must be 'switch' or 'feedback'";
            options.dialog = value;
        }
        else if (arg == "--cards")
        {
            if (value != "lit")
                return "--cards must be 'lit'";
            options.litCards = true;
        }
        else if (arg == "--set")
            options.assignments.add (value);
        else if (arg == "--band")
        {
            if (! parseNumber (value, number) || number != std::floor (number) || number < 1.0 || number > 4.0)
                return "--band must be an EQ band from 1 to 4";
            options.band = (int) number;
        }
        else if (arg == "--update-notice")
        {
            const auto current = orvo::help::ProductStrings::current().version;
            if (! orvo::update::VersionNumber::isNewer (value, current))
                return "--update-notice must be a version newer than " + current;
            options.updateNotice = value;
        }
        else if (arg == "--learn-range")
        {
            if (! parseRange (value, options.learnStart, options.learnEnd))
                return "--learn-range must be START:END in seconds with END after START";
            options.learn = true;
        }
        else
            return "unknown option '" + arg + "'";
    }

    // Dependencies between options are tested after the loop, so that they may be given in any
    // order.
    if (options.output == juce::File())
        return "--out FILE.png is required";
    if (options.learn && options.play == juce::File())
        return "--learn-range needs --play FILE";
    // Negative times were refused above, so zero or more can only mean that the option was given;
    // 0 presses before the first block.
    if (options.pressLearnAt >= 0.0 && options.play == juce::File())
        return "--press-learn needs --play FILE";
    return {};
}

// The editor's online services without the network: the update check answers at once with
// `latestVersion` (or is switched off without one), feedback goes nowhere and no browser opens.
EditorServices::Options offlineServices (const juce::String& latestVersion)
{
    using orvo::update::UpdateCore;
    const auto product = orvo::help::ProductStrings::current();

    UpdateCore::Config config;
    config.productName = product.name;
    config.currentVersion = product.version;
    config.baseUrl = orvo::net::deployedServiceBaseUrl();
    config.checkAllowed = latestVersion.isNotEmpty();
    // The captures are copies because the lambda is stored in the update core and is called after
    // this function has returned.
    config.transport = [latestVersion, product, page = config.baseUrl + "/downloads"] (const orvo::update::api::Request&)
    {
        // The juce::var made from this pointer below takes a counted reference, which frees the
        // object once the answer is turned into text.
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("status", "ok");
        answer->setProperty ("product", product.name);
        answer->setProperty ("latest_version", latestVersion);
        answer->setProperty ("page_url", page);
        return orvo::net::Result { orvo::net::Result::ok, 200, juce::JSON::toString (juce::var (answer), true) };
    };
    // Runs the job on the calling thread before returning, so the answer does not depend on a
    // background thread finishing before the picture is drawn.
    config.launcher = [] (std::function<void()> job)
    {
        job();
        return true;
    };

    EditorServices::Options services;
    services.updateCore = std::make_shared<UpdateCore> (config);
    services.feedbackSender = [] (const juce::String&, const juce::String&, std::function<void (orvo::help::Result)>) {};
    services.openInBrowser = [] (const juce::String&) {};
    services.showMenu = [] (const juce::PopupMenu&, juce::Component&, juce::Rectangle<int>, std::function<void (int)>) {};
    return services;
}

// Copies the stretch from start to end, in seconds, into a new buffer. Both ends are clamped to
// the audio and the end never falls before the start: 8 to 12 s of a 10 s file at 48 kHz gives
// samples 384000 to 480000, and a range wholly past the end gives an empty buffer.
juce::AudioBuffer<float> excerpt (const juce::AudioBuffer<float>& audio, double rate, double start, double end)
{
    const int first = juce::jlimit (0, audio.getNumSamples(), (int) std::llround (start * rate));
    const int last = juce::jlimit (first, audio.getNumSamples(), (int) std::llround (end * rate));
    juce::AudioBuffer<float> part (audio.getNumChannels(), last - first);
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        part.copyFrom (channel, 0, audio, channel, first, last - first);
    return part;
}
} // namespace

int runSnapshot (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    SnapshotOptions options;
    if (const auto problem = parseOptions (args, options); problem.isNotEmpty())
        return fail (err, problem);

    juce::String error;
    // Declared before the renderer and the editor, which refer to it, so on an early return it is
    // destroyed after them.
    auto processor = std::make_unique<CalmoraAudioProcessor>();
    // The picture shows what the plug-in shows: a state whose profile is refused draws without it.
    if (options.state != juce::File() && ! restoreState (options.state, *processor, false, error))
        return fail (err, error);
    // Settings given with --set go on top of the state, each as a user's edit.
    for (const auto& text : options.assignments)
    {
        ParameterAssignment assignment;
        if (! parseParameterAssignment (text, processor->getParameterTree(), assignment, error))
            return fail (err, error);
        // Applied one by one in the order given, so the last of two settings for the same
        // parameter wins.
        applyParameterAssignment (assignment, processor->getParameterTree());
    }
    // Handles a pending asynchronous update at once; otherwise it would wait for the message loop,
    // which does not run between here and the drawing.
    processor->handleUpdateNowIfNeeded();

    LoadedAudio audio;
    // Stays null without --play, which is how the later steps know that there is nothing to play
    // or release.
    std::unique_ptr<OfflineRenderer> renderer;
    if (options.play != juce::File())
    {
        if (! readAudioFile (options.play, audio, error))
            return fail (err, error);
        renderer = std::make_unique<OfflineRenderer> (*processor, audio.sampleRate, blockSize);
        if (! renderer->prepare (audio.samples.getNumChannels(), error))
            return fail (err, error);

        if (options.learn)
        {
            const auto report =
                learnOffline (*processor, excerpt (audio.samples, audio.sampleRate, options.learnStart, options.learnEnd),
                              audio.sampleRate, blockSize);
            if (! report.started)
                return fail (err, "nothing to learn from: the learn range is silent");
            if (report.learnState == LearnStatus::failed)
                return fail (err, LearnMessages::forLearnState (report.learnState));
            // The learn was handed the same processor, so it is prepared again before the play
            // loop uses it.
            if (! renderer->prepare (audio.samples.getNumChannels(), error))
                return fail (err, error);
        }
    }

    // The user's own window width and range stay out of the picture: the editor keeps its
    // settings in a scratch file for this run.
    const juce::TemporaryFile scratchSettings ("ui.settings");
    auto editor = std::make_unique<CalmoraAudioProcessorEditor> (
        *processor, orvo::ui::UiSettingsOpener::forFile (scratchSettings.getFile()), offlineServices (options.updateNotice));
    // Scales the design height to the chosen width. Adding half the divisor rounds the integer
    // division to the nearest pixel: 758.6 becomes 759 instead of 758.
    const int height = (options.width * CalmoraAudioProcessorEditor::designHeight + CalmoraAudioProcessorEditor::designWidth / 2)
                       / CalmoraAudioProcessorEditor::designWidth;
    editor->setSize (options.width, height);
    // The option counts bands from 1 and the curve from 0, so --band 4 selects 3 and the default 0
    // becomes -1, no band.
    editor->getEqCurve().selectBand (options.band - 1);
    if (options.litCards)
    {
        const auto controls = editor->getModuleControls();
        for (auto* card : { &controls.noiseCard, &controls.resonanceCard, &controls.legacyCard })
            card->setHoverOverride (ModuleCard::Hover::always);
    }

    // Audio in host-sized blocks; the processor's and the editor's timers every 33 ms of it.
    const double startedAt = juce::Time::getMillisecondCounterHiRes();
    int ticks = 0;
    if (renderer != nullptr)
    {
        const auto first = (juce::int64) std::llround (options.from * audio.sampleRate);
        // The end is cut to the file's length: --from 2 --seconds 3 on a 4 s file at 48 kHz plays
        // samples 96000 to 192000. A start past the end leaves the loop without a single pass.
        const auto end = juce::jmin ((juce::int64) audio.samples.getNumSamples(),
                                     first + (juce::int64) std::llround (options.seconds * audio.sampleRate));
        const auto samplesPerTick = (juce::int64) std::llround (tickSeconds * audio.sampleRate);
        juce::int64 sinceTick = 0;
        // Without a press the position is set to end, which the loop never reaches. Otherwise
        // LEARN is pressed at the first block starting at or after the time: 1 s into 48 kHz audio
        // is sample 48000, so the press comes before the block at 48128.
        const auto pressAt =
            options.pressLearnAt < 0.0 ? end : first + (juce::int64) std::llround (options.pressLearnAt * audio.sampleRate);
        bool pressed = false;
        for (auto position = first; position < end; position += blockSize)
        {
            if (! pressed && position >= pressAt)
            {
                // As the user's click on LEARN: a snapshot taken mid-learn shows its progress.
                editor->getModuleControls().learnButton.onClick();
                pressed = true;
            }
            // The returned audio is not used; the call is there for what it changes in the
            // processor, which the editor then shows. The last block keeps its full length even
            // when it reaches past end.
            renderer->processFrom (audio.samples, position, blockSize);
            sinceTick += blockSize;
            if (sinceTick >= samplesPerTick)
            {
                // Subtracting keeps the remainder, so ticks do not drift against the audio. At 48
                // kHz a tick is 1584 samples: the first comes after four blocks (2048) and carries
                // 464 over, the next after three more. The default 3 s make 282 blocks and 91
                // ticks.
                sinceTick -= samplesPerTick;
                processor->timerCallback();
                editor->tick();
                ++ticks;
            }
        }
    }
    // Takes in the blocks played since the last tick, and is the only tick when nothing is played.
    // It is not part of the reported count.
    editor->tick();
    if (options.dialog == "switch")
        editor->requestEngineSwitch();
    if (options.dialog == "feedback")
        editor->getServices().openFeedbackDialog();
    const double playedAt = juce::Time::getMillisecondCounterHiRes();

    // Paints the component straight into an image; at scale 1.0 the picture has exactly the
    // editor's size in pixels.
    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const double drawnAt = juce::Time::getMillisecondCounterHiRes();
    if (! writePng (picture, options.output, error))
        return fail (err, error);

    out << "wrote " << options.output.getFullPathName() << " (" << picture.getWidth() << " x " << picture.getHeight() << ", "
        << ticks << " editor ticks while playing; playing " << juce::roundToInt (playedAt - startedAt) << " ms, drawing "
        << juce::String (drawnAt - playedAt, 1) << " ms)\n";

    // The editor refers to the processor, so it goes first, before the processor's resources are
    // released.
    editor.reset();
    if (renderer != nullptr)
        renderer->release();
    return 0;
}
} // namespace rq5
