// Writes the project states of this release into a folder of its own, once: the state tests
// load them in every later release, as a user's old project is loaded. Run it through
// scripts/write-frozen-states.sh. It never overwrites a file: states once checked in are what
// users' projects hold and stay as they were written.
#include "app/DemoSignal.h"
#include "app/OfflineLearn.h"
#include "plugin/CalmoraAudioProcessor.h"
#include "support/EngineAccess.h"
#include "support/StateTestSupport.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <iostream>
#include <vector>

namespace
{
// The rate and block size that learn() passes to learnOffline. Nothing else here uses them: the
// demo signal has a rate of its own.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Takes the value in the parameter's own units (dB, Hz, a list index, 0 or 1 for a toggle). An
// unknown identifier throws, so a misspelt one ends the run instead of freezing a state without
// its setting.
void set (CalmoraAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    if (parameter == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    parameter->beginChangeGesture();
    // JUCE exchanges host-facing values normalised to 0..1, so the plain value is converted first:
    // -6 dB in an output gain range of -24 to 24 becomes (-6 + 24) / 48 = 0.375.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    parameter->endChangeGesture();
}

// Throws rather than asserts, so the check also holds in release builds. The exception leaves the
// entry's write function before its file is touched, and main turns it into exit code 1.
void require (bool condition, const char* what)
{
    if (! condition)
        throw std::runtime_error (what);
}

// The noise-only lead of the demo recording: hiss and 50 Hz mains hum with harmonics.
juce::AudioBuffer<float> noiseWithHum()
{
    const auto demo = rq5::DemoSignal::generate();
    // Seconds times the demo's own rate gives the samples to keep, with a fraction of a sample cut
    // off.
    const int length = (int) (rq5::DemoSignal::leadSeconds * rq5::DemoSignal::sampleRate);
    juce::AudioBuffer<float> lead (demo.noisy.getNumChannels(), length);
    for (int channel = 0; channel < lead.getNumChannels(); ++channel)
        lead.copyFrom (channel, 0, demo.noisy, channel, 0, length);
    return lead;
}

void learn (CalmoraAudioProcessor& processor, const juce::AudioBuffer<float>& audio)
{
    const auto report = rq5::learnOffline (processor, audio, sampleRate, blockSize);
    // Both conditions matter: the learn must have begun and must have reached its done state, or
    // the saved state would carry no finished profile.
    require (report.started && report.learnState == NoiseReducerV2::learnDone, "the learn did not complete");
}

// A, then B with other settings, then back and forth once, so both slots hold their own
// settings and B is active.
void fillSlotsWithBActive (CalmoraAudioProcessor& processor)
{
    set (processor, "outputGain", -6.0f);
    set (processor, "eq2En", 1.0f);
    set (processor, "eq2Gain", 4.0f);
    require (processor.selectSlot (1), "switch to B");
    // Gain and band 2 switch are the opposite of slot A's (6 against -6 dB, off against on), so a
    // loader that mixed up the slots would show it.
    set (processor, "outputGain", 6.0f);
    set (processor, "eq2En", 0.0f);
    set (processor, "rsStereo", 2.0f);
    set (processor, "nrFloor", -30.0f);
    require (processor.selectSlot (0), "switch to A");
    require (processor.selectSlot (1), "switch to B again");
}

// The counts are set by hand and must match the entries filled in: two pins at indices 0 and 1,
// one exclusion at index 0.
ResonanceMarks someMarks()
{
    ResonanceMarks marks;
    marks.numPins = 2;
    marks.pins[0] = { 1000.0f, 12.0f, 0.5f };
    marks.pins[1] = { 5000.0f, 6.0f, 1.0f };
    marks.numExclusions = 1;
    marks.exclusions[0] = { 250.0f, 0.0f, 1.0f };
    return marks;
}

// What a later release might add, written into a real state: elements, attributes and a
// parameter this release does not know, and the engine generation after the newest one.
void addFutureParts (juce::XmlElement& document)
{
    document.setAttribute ("dspVersion", 3);
    document.setAttribute ("savedBy", "RQ-5 3.0.0");

    auto* unknownParameter = new juce::XmlElement ("PARAM");
    unknownParameter->setAttribute ("id", "nrTilt");
    unknownParameter->setAttribute ("value", 2.5);
    // Index 3 puts the unknown parameter among the existing children instead of at the end, so a
    // loader has to step over it to reach the rest. The document takes ownership of the raw
    // pointer.
    document.insertChildElement (unknownParameter, 3);
    if (auto* gain = document.getChildByAttribute ("id", "outputGain"))
        gain->setAttribute ("automationMode", "latch");

    auto* module = new juce::XmlElement ("SpectralRepair");
    module->setAttribute ("enabled", 1);
    auto* region = module->createNewChildElement ("Region");
    region->setAttribute ("start", 1.25);
    region->setAttribute ("end", 2.5);
    region->setAttribute ("lowHz", 300.0);
    // Three existing children stay behind the new element: with 50 children it goes in at index
    // 47.
    document.insertChildElement (module, document.getNumChildElements() - 3);

    // This and the later lookups are guarded because the function serves two documents, one saved
    // after a learn and with filled slots, the other without either.
    if (auto* profile = document.getChildByName ("NoiseProfileV2L"))
    {
        profile->setAttribute ("profileFormat", 3);
        profile->createNewChildElement ("Tonal")->setAttribute ("numPeaks", 0);
        if (auto* hum = profile->getChildByName ("Hum"))
            hum->setAttribute ("driftHz", 0.02);
    }
    if (auto* marks = document.getChildByName ("ResoMarksV2"))
    {
        if (auto* pin = marks->getChildByName ("Pin"))
            pin->setAttribute ("shape", "bell");
        auto* band = marks->createNewChildElement ("Band");
        band->setAttribute ("hz", 3000.0);
        band->setAttribute ("gainDb", -3.0);
    }
    if (auto* ab = document.getChildByName ("OrvoAB"))
    {
        ab->setAttribute ("morph", 0.5);
        // Slots hold parameters as attributes named by identifier, unlike the PARAM children of
        // the document, so the unknown nrTilt is added in both forms.
        if (auto* slotA = ab->getChildElement (0))
            slotA->setAttribute ("nrTilt", "1.5");
        auto* slotC = ab->createNewChildElement ("SLOT");
        slotC->setAttribute ("outputGain", "-12.0");
    }
}

// Pairs a file name with a deferred build, so main can check every name before any processor is
// created.
struct FrozenState
{
    const char* file;
    std::function<juce::MemoryBlock()> write;
};

juce::MemoryBlock stateOf (CalmoraAudioProcessor& processor)
{
    return testing_support::saveState (processor);
}

// Each entry builds a processor of its own, so no setting leaks from one state into the next. The
// entries that learn keep a reference to humAndNoise after this function returns: the caller must
// keep that buffer alive as long as the table, and must not pass a temporary.
std::vector<FrozenState> states (const juce::AudioBuffer<float>& humAndNoise)
{
    return {
        { "defaults.rq5state",
          []
          {
              CalmoraAudioProcessor processor;
              return stateOf (processor);
          } },
        { "learned-hum.rq5state",
          [&]
          {
              CalmoraAudioProcessor processor;
              learn (processor, humAndNoise);
              // A learn can complete without finding hum, so both channels are checked for lines
              // before the state is saved.
              for (int channel = 0; channel < 2; ++channel)
                  require (testing_support::engineOf (processor, channel).getProfileStore().areLinesLoaded(),
                           "no hum lines were found");
              return stateOf (processor);
          } },
        { "resonance-marks.rq5state",
          []
          {
              CalmoraAudioProcessor processor;
              set (processor, "rsOn", 1.0f);
              set (processor, "rsDepth", 18.0f);
              set (processor, "rsThresh", 15.0f);
              processor.setResonanceMarks (someMarks());
              return stateOf (processor);
          } },
        { "ab-slot-b.rq5state",
          []
          {
              CalmoraAudioProcessor processor;
              fillSlotsWithBActive (processor);
              return stateOf (processor);
          } },
        { "high-quality-eq.rq5state",
          []
          {
              CalmoraAudioProcessor processor;
              // 1 is the index of High Quality, which the parameter contract also lists as the
              // default.
              set (processor, "quality", 1.0f);
              set (processor, "eq1En", 1.0f);
              set (processor, "eq1Freq", 200.0f);
              set (processor, "eq2En", 1.0f);
              set (processor, "eq2Gain", 6.0f);
              return stateOf (processor);
          } },
        { "low-latency-eq.rq5state",
          []
          {
              CalmoraAudioProcessor processor;
              set (processor, "quality", 0.0f);
              set (processor, "eq3En", 1.0f);
              set (processor, "eq3Gain", -9.0f);
              set (processor, "eq3Q", 2.0f);
              return stateOf (processor);
          } },
        { "legacy-engine.rq5state",
          [&]
          {
              CalmoraAudioProcessor processor;
              // Chosen before the learn, and the check below then demands a ready profile in the
              // legacy engine of both channels.
              processor.setDspVersion (1, false);
              set (processor, "resoEnabled", 1.0f);
              set (processor, "resoAmount", 0.25f);
              learn (processor, humAndNoise);
              for (int channel = 0; channel < 2; ++channel)
                  require (testing_support::legacyEngineOf (processor, channel).profileReady.load(),
                           "the legacy engine learned no profile");
              return stateOf (processor);
          } },
        { "newer-version.rq5state",
          [&]
          {
              // Learn, marks and slots come first so that the saved document has a profile, marks
              // and slots for addFutureParts to extend.
              CalmoraAudioProcessor processor;
              learn (processor, humAndNoise);
              processor.setResonanceMarks (someMarks());
              fillSlotsWithBActive (processor);
              auto document = testing_support::documentOf (stateOf (processor));
              addFutureParts (*document);
              return testing_support::encodeState (*document);
          } },
        { "newer-state-version.rq5state",
          []
          {
              // A whole state format after this one: refused as a whole.
              CalmoraAudioProcessor processor;
              set (processor, "outputGain", -3.0f);
              processor.setResonanceMarks (someMarks());
              auto document = testing_support::documentOf (stateOf (processor));
              addFutureParts (*document);
              // Only this entry changes stateVersion; newer-version.rq5state gets the same
              // additions but keeps the version it was saved with.
              document->setAttribute ("stateVersion", 2);
              return testing_support::encodeState (*document);
          } },
    };
}
} // namespace

int main (int argc, char* argv[])
{
    // Declared first so that it outlives every processor created below, since they need JUCE's
    // message manager.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (argc != 2)
    {
        std::cerr << "usage: rq5_write_frozen_states FOLDER\n";
        return 2;
    }
    // A relative argument is resolved against the working directory; an absolute one is taken as
    // it is.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    const auto humAndNoise = noiseWithHum();
    const auto table = states (humAndNoise);
    // All names are checked before anything is written, so one existing file stops the run with
    // the folder unchanged.
    for (const auto& state : table)
        if (folder.getChildFile (state.file).exists())
        {
            std::cerr << folder.getChildFile (state.file).getFullPathName() << " exists: frozen states are never rewritten\n";
            return 1;
        }

    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }
    // Files written before a failure stay in the folder, and the next run into it will stop at the
    // check above.
    try
    {
        for (const auto& state : table)
        {
            const auto data = state.write();
            const auto file = folder.getChildFile (state.file);
            // replaceWithData would replace an existing file, so the no-overwrite rule rests on
            // the earlier check alone.
            if (! file.replaceWithData (data.getData(), data.getSize()))
                throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
            std::cout << file.getFullPathName() << " (" << data.getSize() << " bytes)\n";
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "rq5_write_frozen_states: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
