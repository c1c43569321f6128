#include "app/AudioFileIO.h"

#include <FLAC/stream_decoder.h>

#include <cstring>

namespace rq5
{
namespace
{
// Nothing longer than this is rendered in memory (about 3 hours of 48 kHz stereo float).
constexpr juce::int64 maximumSamples = juce::int64 (1) << 29;

// The file's stream, noting a read that returns less than asked for once the samples are read.
// The WAV and AIFF readers fill what a truncated data chunk lacks with silence and report
// success; a render of such a file would pass the damage on as silence.
class ShortReadWatch : public juce::InputStream
{
public:
    explicit ShortReadWatch (std::unique_ptr<juce::InputStream> sourceStream) : source (std::move (sourceStream)) {}

    void watch() noexcept { watching = true; }
    bool sawShortRead() const noexcept { return shortRead; }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int bytes) override
    {
        const int got = source->read (destination, bytes);
        if (watching && got < bytes)
            shortRead = true;
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    bool watching = false, shortRead = false;
};

// The most channels any "fmt " chunk of a WAV file declares (the reader takes each it meets), or
// -1 when it is not a WAV file or has none. The framework's WAV reader lays out every channel a
// header declares, up to 65535, before anything else is checked.
int declaredWavChannels (const juce::File& file)
{
    juce::FileInputStream in (file);
    char id[4] {};
    const auto is = [&id] (const char* name) { return std::memcmp (id, name, 4) == 0; };
    if (! in.openedOk() || in.read (id, 4) != 4 || ! (is ("RIFF") || is ("RF64")) || ! in.setPosition (8) || in.read (id, 4) != 4
        || ! is ("WAVE"))
        return -1;
    int channels = -1;
    while (in.read (id, 4) == 4)
    {
        const auto size = static_cast<juce::int64> (static_cast<juce::uint32> (in.readInt()));
        const auto next = in.getPosition() + size + (size & 1);
        if (is ("fmt ") && in.setPosition (in.getPosition() + 2))
            channels = juce::jmax (channels, (int) static_cast<juce::uint16> (in.readShort()));
        if (! in.setPosition (next))
            break;
    }
    return channels;
}

juce::String channelsMessage (int channels)
{
    return "input has " + juce::String (channels) + " channels; only mono and stereo are supported";
}

juce::String truncatedMessage (const juce::File& file)
{
    return "input is truncated (its audio data ends early): " + file.getFullPathName();
}

// The framework's FLAC reader fills what the decoder could not deliver (a truncated stream, a
// frame that fails its checks) with silence and reports success. Decoding the stream once on its
// own tells how many samples per channel it really holds: -1 when any frame was damaged.
juce::int64 decodableFlacSamples (const juce::File& file)
{
    struct Count
    {
        juce::int64 samples = 0;
        bool damaged = false;
    } count;

    const auto onFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* data)
    {
        static_cast<Count*> (data)->samples += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    { static_cast<Count*> (data)->damaged = true; };

    std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                           &FLAC__stream_decoder_delete);
    if (decoder == nullptr
        || FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), onFrame, nullptr, onError, &count)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return -1;
    const bool decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    FLAC__stream_decoder_finish (decoder.get());
    return decoded && ! count.damaged ? count.samples : -1;
}
} // namespace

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

    auto stream = file.createInputStream();
    if (stream == nullptr)
    {
        error = "cannot read input file: " + file.getFullPathName();
        return false;
    }
    stream.reset();

    if (const int channels = declaredWavChannels (file); channels > 2)
    {
        error = channelsMessage (channels);
        return false;
    }

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    // As AudioFormatManager::createReaderFor (file), with the stream watched.
    ShortReadWatch* watch = nullptr;
    std::unique_ptr<juce::AudioFormatReader> reader;
    bool isFlac = false;
    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
    {
        auto* format = formats.getKnownFormat (i);
        auto source = file.createInputStream();
        if (! format->canHandleFile (file) || source == nullptr)
            continue;
        auto candidate = std::make_unique<ShortReadWatch> (std::move (source));
        watch = candidate.get();
        reader.reset (format->createReaderFor (candidate.release(), true));
        isFlac = dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr;
    }
    if (reader == nullptr)
    {
        error = "unsupported or corrupt audio file (WAV, AIFF or FLAC expected): " + file.getFullPathName();
        return false;
    }

    // A sample size the readers do not handle: the AIFF reader divides by the frame size.
    if (reader->bitsPerSample < 8 || reader->bitsPerSample > 32)
    {
        error = "unsupported or corrupt audio file (WAV, AIFF or FLAC expected): " + file.getFullPathName();
        return false;
    }

    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = channelsMessage ((int) reader->numChannels);
        return false;
    }

    if (! (reader->sampleRate >= 1.0 && reader->sampleRate <= 768000.0))
    {
        error = "input has an unusable sample rate: " + juce::String (reader->sampleRate);
        return false;
    }

    if (reader->lengthInSamples <= 0 || reader->lengthInSamples > maximumSamples)
    {
        error =
            reader->lengthInSamples <= 0 ? juce::String ("input holds no audio") : juce::String ("input is too long to render");
        return false;
    }

    // Samples that the file cannot hold (uncompressed ones beyond its size, FLAC frames that do
    // not decode): refused before the buffer is made, which a damaged header could otherwise
    // make gigabytes large.
    const auto bytesPerSample = static_cast<juce::int64> ((reader->bitsPerSample + 7) / 8);
    if (isFlac ? decodableFlacSamples (file) != reader->lengthInSamples
               : reader->lengthInSamples * reader->numChannels * bytesPerSample > file.getSize())
    {
        error = isFlac ? "input is damaged or truncated (its FLAC frames do not decode to its length): " + file.getFullPathName()
                       : truncatedMessage (file);
        return false;
    }

    const int length = static_cast<int> (reader->lengthInSamples);
    result.samples.setSize (static_cast<int> (reader->numChannels), length);
    result.sampleRate = reader->sampleRate;

    // Only the WAV and AIFF readers read exactly the bytes they need; the FLAC decoder reads
    // ahead in blocks and stops short at the end of every file.
    if (! isFlac)
        watch->watch();
    if (! reader->read (&result.samples, 0, length, 0, true, true))
    {
        error = "cannot decode input file: " + file.getFullPathName();
        return false;
    }
    if (watch->sawShortRead())
    {
        error = truncatedMessage (file);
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
