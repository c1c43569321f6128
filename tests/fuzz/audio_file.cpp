// An audio file as rq5 opens it, through the renderer's own reader, under each of the names the
// reader tells the formats apart by (WAV, AIFF, FLAC). A damaged file is refused with a
// reason, never read out of bounds; an accepted one holds one or two channels of audio at a
// usable rate.
#include "FuzzSupport.h"

#include "app/AudioFileIO.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::initialiseJuce();
    for (const char* name : { "input.wav", "input.aiff", "input.flac" })
    {
        const auto file = fuzz::scratchFileWith (data, size, name);
        rq5::LoadedAudio audio;
        juce::String error;
        if (rq5::readAudioFile (file, audio, error))
        {
            const auto channels = audio.samples.getNumChannels();
            if (channels < 1 || channels > 2 || audio.samples.getNumSamples() < 1 || ! (audio.sampleRate >= 1.0))
                fuzz::fail ("an accepted audio file holds no usable audio");
        }
        else if (error.isEmpty())
        {
            fuzz::fail ("an audio file is refused without a reason");
        }
        file.deleteFile();
    }
    return 0;
}
