// rq5_jack_loopback: the helper of the jalv render check (check-jalv-render.sh).
//   signal OUT SECONDS TONE [LEAD] stereo test input: noise at -30 dBFS and a 1 kHz tone of
//                                 amplitude TONE (0: noise only), after LEAD samples of silence
//   lv2-state STATE URI DIR       an LV2 state directory (jalv -l) holding an rq5 state file
//   play --target NAME --in IN --out OUT --tail N [--latency L] [--settle S] [--timeout S]
//                                 plays IN through a JACK client, after S seconds of silence
//                                 once it reports latency L, and records its outputs
//   compare --input IN --reference REF [--skip N] --recorded REC --latency L --window W --limit DB
//                                 finds the lag near L and the largest difference from REF (its
//                                 first N samples left out)

#include "JackLoopback.h"
#include "app/AudioFileIO.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <random>

namespace
{
int fail (const std::string& message)
{
    std::cerr << "rq5_jack_loopback: " << message << "\n";
    return 1;
}

// The renderer's own file reading and 32-bit float writing.
bool readAudio (const std::string& path, rq5::LoadedAudio& audio, std::string& error)
{
    juce::String message;
    if (rq5::readAudioFile (juce::File (path), audio, message))
        return true;
    error = message.toStdString();
    return false;
}

bool writeAudio (const std::string& path, const rq5::LoadedAudio& audio, std::string& error)
{
    juce::String message;
    if (rq5::writeWavFile (juce::File (path), audio.samples, audio.sampleRate, rq5::SampleFormat::float32, message))
        return true;
    error = message.toStdString();
    return false;
}

// "--key value" pairs after the command.
std::map<std::string, std::string> options (int argc, char** argv, int first)
{
    std::map<std::string, std::string> result;
    for (int i = first; i + 1 < argc; i += 2)
        result[argv[i]] = argv[i + 1];
    return result;
}

// A recording with lost JACK cycles says nothing about the plug-in: the check may try again.
constexpr int lostCyclesStatus = 75;

double decibels (double amplitude)
{
    return amplitude > 0.0 ? 20.0 * std::log10 (amplitude) : -300.0;
}

int makeSignal (const std::string& path, double seconds, float tone, int lead)
{
    constexpr double rate = 48000.0;
    rq5::LoadedAudio signal;
    signal.samples.setSize (2, lead + (int) std::lround (seconds * rate));
    signal.samples.clear();
    signal.sampleRate = rate;
    // Independent noise per channel (-30 dBFS RMS) under a tone the resonance module sees as a
    // resonance and the equaliser's peaking band sits on.
    std::mt19937 random (5);
    std::normal_distribution<float> gaussian (0.0f, std::pow (10.0f, -30.0f / 20.0f));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < signal.samples.getNumSamples() - lead; ++i)
            signal.samples.getWritePointer (c)[lead + i] =
                gaussian (random) + tone * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate);
    std::string error;
    return writeAudio (path, signal, error) ? 0 : fail (error);
}

// A state as jalv saves one: the LV2 state interface of JUCE's wrapper keeps the plug-in's bytes
// in one string property, in JUCE's own Base64 form.
int makeLv2State (const std::string& statePath, const std::string& uri, const std::string& folderPath)
{
    juce::MemoryBlock bytes;
    if (! juce::File (statePath).loadFileAsData (bytes) || bytes.isEmpty())
        return fail ("cannot read " + statePath);
    const juce::File folder (folderPath);
    if (! folder.createDirectory())
        return fail ("cannot create " + folderPath);

    const juce::String prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    const auto manifest =
        prefixes + "<state.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\trdfs:seeAlso <state.ttl> .\n";
    const auto state = prefixes + "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\tstate:state [\n\t\t<" + uri
                       + ":StateString> \"" + bytes.toBase64Encoding() + "\"\n\t] .\n";
    if (! folder.getChildFile ("manifest.ttl").replaceWithText (manifest)
        || ! folder.getChildFile ("state.ttl").replaceWithText (state))
        return fail ("cannot write the state into " + folderPath);
    return 0;
}

int play (const std::map<std::string, std::string>& args)
{
    if (! args.count ("--target") || ! args.count ("--in") || ! args.count ("--out"))
        return fail ("play needs --target, --in and --out");
    rq5::LoadedAudio input, recorded;
    std::string error;
    if (! readAudio (args.at ("--in"), input, error))
        return fail (error);

    JackLoopback::Options run;
    run.target = args.at ("--target");
    for (int c = 1; c <= input.samples.getNumChannels(); ++c)
    {
        run.inputs.push_back ("audio_in_" + std::to_string (c));
        run.outputs.push_back ("audio_out_" + std::to_string (c));
    }
    run.tail = args.count ("--tail") ? std::stoi (args.at ("--tail")) : 0;
    run.expectedLatency = args.count ("--latency") ? std::stoi (args.at ("--latency")) : -1;
    run.settleSeconds = args.count ("--settle") ? std::stod (args.at ("--settle")) : 0.5;
    run.timeoutSeconds = args.count ("--timeout") ? std::stod (args.at ("--timeout")) : 60.0;

    JackLoopback loopback;
    recorded.sampleRate = input.sampleRate;
    if (! loopback.run (input.samples, run, recorded.samples, error))
    {
        fail (error);
        return loopback.lostCycles() ? lostCyclesStatus : 1;
    }
    std::cout << "recorded " << recorded.samples.getNumSamples() << " samples from " << run.target
              << ", which reports a latency of " << loopback.getReportedLatency() << " samples\n";
    return writeAudio (args.at ("--out"), recorded, error) ? 0 : fail (error);
}

// Largest |a[c][i + lag] - b[c][i]| over b's length.
double largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int lag)
{
    double largest = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float aligned = i + lag < a.getNumSamples() ? a.getSample (c, i + lag) : 0.0f;
            largest = std::max (largest, (double) std::abs (aligned - b.getSample (c, i)));
        }
    return largest;
}

int compare (const std::map<std::string, std::string>& args)
{
    for (const char* key : { "--input", "--reference", "--recorded", "--latency", "--window", "--limit" })
        if (! args.count (key))
            return fail (std::string ("compare needs ") + key);
    rq5::LoadedAudio inputFile, referenceFile, recordedFile;
    std::string error;
    if (! readAudio (args.at ("--input"), inputFile, error) || ! readAudio (args.at ("--reference"), referenceFile, error)
        || ! readAudio (args.at ("--recorded"), recordedFile, error))
        return fail (error);
    const auto& input = inputFile.samples;
    const auto& recorded = recordedFile.samples;
    // The reference from --skip on.
    const int skip =
        args.count ("--skip") ? std::clamp (std::stoi (args.at ("--skip")), 0, referenceFile.samples.getNumSamples()) : 0;
    const juce::AudioBuffer<float> reference (referenceFile.samples.getArrayOfWritePointers(),
                                              referenceFile.samples.getNumChannels(), skip,
                                              referenceFile.samples.getNumSamples() - skip);
    if (reference.getNumChannels() != input.getNumChannels() || reference.getNumSamples() != input.getNumSamples()
        || recorded.getNumChannels() != input.getNumChannels())
        return fail ("the reference or the recording does not match the input's channels and length");

    // Settings that leave the sound as it was would make agreement meaningless.
    const double change = decibels (largestDifference (reference, input, 0));
    std::cout << "reference vs input: " << change << " dB\n";
    if (change < -40.0)
        return fail ("the settings hardly change the sound (" + std::to_string (change) + " dB)");

    const int latency = std::stoi (args.at ("--latency")), window = std::stoi (args.at ("--window"));
    int bestLag = -1;
    double best = 0.0;
    for (int lag = std::max (0, latency - window); lag <= latency + window; ++lag)
    {
        const double difference = largestDifference (recorded, reference, lag);
        if (bestLag < 0 || difference < best)
            bestLag = lag, best = difference;
    }
    if (bestLag + reference.getNumSamples() > recorded.getNumSamples())
        return fail ("the recording is too short for the lag found");
    const double limit = std::stod (args.at ("--limit"));
    std::cout << "lag " << bestLag << " samples (latency " << latency << "), largest difference " << decibels (best) << " dB"
              << (best == 0.0 ? " (sample-exact)" : "") << "\n";
    if (decibels (best) >= limit)
    {
        // Where they part: the largest difference in each tenth of a second.
        const int segment = (int) (referenceFile.sampleRate / 10.0);
        for (int start = 0; start < reference.getNumSamples(); start += segment)
        {
            double largest = 0.0;
            for (int c = 0; c < reference.getNumChannels(); ++c)
                for (int i = start; i < std::min (start + segment, reference.getNumSamples()); ++i)
                    largest =
                        std::max (largest, (double) std::abs (recorded.getSample (c, i + bestLag) - reference.getSample (c, i)));
            std::cout << "  from sample " << start << ": " << decibels (largest) << " dB\n";
        }
        return fail ("the host's render differs from rq5 render by " + std::to_string (decibels (best)) + " dB");
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    try
    {
        if (command == "signal" && (argc == 5 || argc == 6))
            return makeSignal (argv[2], std::stod (argv[3]), std::stof (argv[4]), argc == 6 ? std::stoi (argv[5]) : 0);
        if (command == "lv2-state" && argc == 5)
            return makeLv2State (argv[2], argv[3], argv[4]);
        if (command == "play")
            return play (options (argc, argv, 2));
        if (command == "compare")
            return compare (options (argc, argv, 2));
    }
    catch (const std::logic_error&) // a number argument that is not one
    {
        return fail ("a number argument of '" + command + "' is not a number");
    }
    return fail ("usage: signal OUT SECONDS TONE [LEAD] | lv2-state STATE URI DIR | play ... | compare ... (see Main.cpp)");
}
