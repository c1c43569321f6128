#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace rq5
{
struct LoadedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

enum class SampleFormat
{
    pcm24,
    float32
};

// Reads a whole WAV, AIFF or FLAC file of one or two channels. On failure returns false and
// a one-line reason in `error`.
bool readAudioFile (const juce::File& file, LoadedAudio& result, juce::String& error);

// Writes a WAV file through a temporary file beside the target, so the target is either the
// complete new file or untouched.
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, SampleFormat format,
                   juce::String& error);

// As writeWavFile, in the format the file's extension names: FLAC (".flac") and AIFF (".aif",
// ".aiff") as 24-bit integers whatever `format` asks for, WAV otherwise.
bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, SampleFormat format,
                     juce::String& error);
} // namespace rq5
