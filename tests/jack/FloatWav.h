#pragma once

#include <string>
#include <vector>

// Multichannel audio as the JACK render check moves it between programs: 32-bit float WAV
// (format 3, or extensible with the float sub-format), which `rq5 render --float` writes.
// Only what the check needs; anything else is refused with a message, never guessed at.
class FloatWav
{
public:
    FloatWav() = default;
    FloatWav (int numChannels, int numSamples, double rate);

    bool read (const std::string& path, std::string& error);
    bool write (const std::string& path, std::string& error) const;

    int getNumChannels() const noexcept { return (int) channels.size(); }
    int getNumSamples() const noexcept { return channels.empty() ? 0 : (int) channels.front().size(); }
    double getSampleRate() const noexcept { return sampleRate; }

    // The audio from `start` on.
    FloatWav tail (int start) const;

    float* getChannel (int channel) noexcept { return channels[(size_t) channel].data(); }
    const float* getChannel (int channel) const noexcept { return channels[(size_t) channel].data(); }

private:
    std::vector<std::vector<float>> channels;
    double sampleRate = 0.0;
};
