/*
 * Loads whole audio files into float buffers and writes buffers back out as WAV, AIFF or FLAC.
 * Reading is a chain of checks, each with its own error text, and memory for the samples is
 * reserved only once the header has passed them. Both writers end in one shared helper, which
 * encodes into a temporary file and then swaps it over the target; they differ in the format
 * object and bit depth they hand to it.
 */
#include "app/AudioFileIO.h"

namespace rq5
{
namespace
{
// Nothing longer than this is rendered in memory (about 3 hours of 48 kHz stereo float).
constexpr juce::int64 maximumSamples = juce::int64 (1) << 29;
} // namespace

// `result` stays as it was until the header checks have passed. A decoding failure comes later and
// leaves it resized, so its contents count only when this returns true.
bool readAudioFile (const juce::File& file, LoadedAudio& result, juce::String& error)
{
    if (file.isDirectory())
    {
        error = "input is a directory, not an audio file: " + file.getFullPathName();
        return false;
    }

    if (! file.existsAsFile())
    {
        error = "input file not found: " + file.getFullPathName();
        return false;
    }

    // Opened just to tell a file that cannot be opened from one whose format is not recognised,
    // since createReaderFor gives null for both. It is closed again before the reader opens the
    // file itself.
    auto stream = file.createInputStream();
    if (stream == nullptr)
    {
        error = "cannot read input file: " + file.getFullPathName();
        return false;
    }
    stream.reset();

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        error = "unsupported or corrupt audio file (WAV, AIFF or FLAC expected): " + file.getFullPathName();
        return false;
    }

    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = "input has " + juce::String (reader->numChannels) + " channels; only mono and stereo are supported";
        return false;
    }

    // Written as a negated range so that a NaN rate is refused too: every comparison with NaN is
    // false.
    if (! (reader->sampleRate >= 1.0 && reader->sampleRate <= 768000.0))
    {
        error = "input has an unusable sample rate: " + juce::String (reader->sampleRate);
        return false;
    }

    // The upper limit, 2^29 = 536,870,912 samples per channel, also fits in an int, so the cast
    // below cannot overflow.
    if (reader->lengthInSamples <= 0 || reader->lengthInSamples > maximumSamples)
    {
        error =
            reader->lengthInSamples <= 0 ? juce::String ("input holds no audio") : juce::String ("input is too long to render");
        return false;
    }

    const int length = static_cast<int> (reader->lengthInSamples);
    result.samples.setSize (static_cast<int> (reader->numChannels), length);
    result.sampleRate = reader->sampleRate;

    if (! reader->read (&result.samples, 0, length, 0, true, true))
    {
        error = "cannot decode input file: " + file.getFullPathName();
        return false;
    }
    return true;
}

namespace
{
bool writeThroughTemporary (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
                            juce::AudioFormat& audioFormat, int bits, juce::String& error)
{
    if (! file.getParentDirectory().isDirectory())
    {
        error = "output folder does not exist: " + file.getParentDirectory().getFullPathName();
        return false;
    }

    // Deletes its file when it goes out of scope, so an early return leaves neither a partial
    // target nor a leftover. The inner block matters: the writer must be destroyed, which finishes
    // and closes the file, before the swap below.
    juce::TemporaryFile temporary (file);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
        {
            error = "cannot write output file: " + file.getFullPathName();
            return false;
        }

        // The writer takes the stream over only if it is created. Until then the unique_ptr keeps
        // it, so the null case below does not leak it.
        std::unique_ptr<juce::AudioFormatWriter> writer (audioFormat.createWriterFor (
            stream.get(), sampleRate, static_cast<unsigned int> (samples.getNumChannels()), bits, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot create a " + audioFormat.getFormatName() + " writer for " + file.getFullPathName();
            return false;
        }
        stream.release(); // the writer owns the stream now

        // Only the WAV writer can flush (the others report false); they finish when deleted.
        const bool canFlush = dynamic_cast<juce::WavAudioFormat*> (&audioFormat) != nullptr;
        if (! writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()) || (canFlush && ! writer->flush()))
        {
            error = "writing failed (disk full?): " + file.getFullPathName();
            return false;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace output file: " + file.getFullPathName();
        return false;
    }
    return true;
}
} // namespace

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, SampleFormat format,
                   juce::String& error)
{
    juce::WavAudioFormat wav;
    return writeThroughTemporary (file, samples, sampleRate, wav, format == SampleFormat::float32 ? 32 : 24, error);
}

bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, SampleFormat format,
                     juce::String& error)
{
    // hasFileExtension ignores case and takes a semicolon-separated list, so "Take.AIFF" matches
    // the second test. Any other extension, or none, ends up as WAV.
    if (file.hasFileExtension ("flac"))
    {
        juce::FlacAudioFormat flac;
        return writeThroughTemporary (file, samples, sampleRate, flac, 24, error);
    }
    if (file.hasFileExtension ("aif;aiff"))
    {
        juce::AiffAudioFormat aiff;
        return writeThroughTemporary (file, samples, sampleRate, aiff, 24, error);
    }
    return writeWavFile (file, samples, sampleRate, format, error);
}
} // namespace rq5
