/*
 * Converts between WAV bytes held in memory and one sample vector per channel, while the file
 * interleaves the channels. Reading loads the whole file and walks its chunks; the format chunk
 * has to come before the data chunk, whose branch checks the values the former left behind.
 * Writing builds header and samples in one string before the output is opened. Both directions go
 * through the little-endian helpers, so the layout on disk does not depend on the host's byte
 * order.
 */
#include "FloatWav.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
constexpr std::uint16_t formatIeeeFloat = 3;
constexpr std::uint16_t formatExtensible = 0xfffe;

// Takes the highest byte first: 0x44 0xac gives 0xac, then 0xac44, which is 44100. The caller
// makes sure that count bytes exist, and count is at most 4.
std::uint32_t readLe (const unsigned char* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

void appendLe (std::string& out, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back ((char) ((value >> (8 * i)) & 0xff));
}
} // namespace

FloatWav::FloatWav (int numChannels, int numSamples, double rate)
    : channels ((size_t) numChannels, std::vector<float> ((size_t) numSamples, 0.0f)), sampleRate (rate)
{}

FloatWav FloatWav::tail (int start) const
{
    // A start past the end gives zero samples per channel, and a negative one copies everything.
    start = std::clamp (start, 0, getNumSamples());
    FloatWav rest (getNumChannels(), getNumSamples() - start, sampleRate);
    for (size_t c = 0; c < channels.size(); ++c)
        std::copy (channels[c].begin() + start, channels[c].end(), rest.channels[c].begin());
    return rest;
}

bool FloatWav::read (const std::string& path, std::string& error)
{
    std::ifstream in (path, std::ios::binary);
    const std::string file ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    const auto* bytes = reinterpret_cast<const unsigned char*> (file.data());
    // The size test comes first so that neither comparison reads past the end. A file that cannot
    // be opened reads as empty and is refused here too.
    if (file.size() < 12 || std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + 8, "WAVE", 4) != 0)
    {
        error = path + ": not a RIFF/WAVE file";
        return false;
    }

    int numChannels = 0, bits = 0;
    std::uint16_t format = 0;
    std::uint32_t rate = 0;
    size_t position = 12;
    while (position + 8 <= file.size())
    {
        const auto size = (size_t) readLe (bytes + position + 4, 4);
        const auto* body = bytes + position + 8;
        // A chunk that claims more bytes than the file holds ends the walk, which keeps the reads
        // from body in bounds.
        if (position + 8 + size > file.size())
            break;
        if (std::memcmp (bytes + position, "fmt ", 4) == 0 && size >= 16)
        {
            format = (std::uint16_t) readLe (body, 2);
            numChannels = (int) readLe (body + 2, 2);
            rate = readLe (body + 4, 4);
            bits = (int) readLe (body + 14, 2);
            // The extensible header's sub-format GUID starts with the plain format tag.
            if (format == formatExtensible && size >= 26)
                format = (std::uint16_t) readLe (body + 24, 2);
        }
        else if (std::memcmp (bytes + position, "data", 4) == 0)
        {
            // Data ahead of any format chunk also fails here, as format and bits are still 0. The
            // channel test protects the division below.
            if (format != formatIeeeFloat || bits != 32 || numChannels < 1)
            {
                error = path + ": not 32-bit float audio (format " + std::to_string (format) + ", " + std::to_string (bits)
                        + " bits)";
                return false;
            }
            // Counts whole frames only: 20 bytes of stereo give 20 / 8 = 2 frames, and the last 4
            // bytes are dropped.
            const auto frames = size / (4 * (size_t) numChannels);
            channels.assign ((size_t) numChannels, std::vector<float> (frames));
            for (size_t i = 0; i < frames; ++i)
                for (int c = 0; c < numChannels; ++c)
                {
                    // In stereo, frame 3 of channel 1 is word 3 * 2 + 1 = 7, at byte 28 of the
                    // body.
                    const auto word = readLe (body + 4 * (i * (size_t) numChannels + (size_t) c), 4);
                    std::memcpy (&channels[(size_t) c][i], &word, 4);
                }
            sampleRate = rate;
            return true;
        }
        position += 8 + size + (size & 1); // chunks are padded to an even length
    }
    error = path + ": no audio data";
    return false;
}

bool FloatWav::write (const std::string& path, std::string& error) const
{
    const auto numChannels = (std::uint32_t) getNumChannels();
    const auto dataBytes = (std::uint32_t) (4 * numChannels * (std::uint32_t) getNumSamples());
    std::string out = "RIFF";
    // The 36 is 4 bytes of "WAVE", 24 of format chunk and 8 of data chunk header; the first 8
    // bytes of the file are not counted.
    appendLe (out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    appendLe (out, 16, 4);
    appendLe (out, formatIeeeFloat, 2);
    appendLe (out, numChannels, 2);
    appendLe (out, (std::uint32_t) sampleRate, 4);
    appendLe (out, (std::uint32_t) sampleRate * 4 * numChannels, 4);
    appendLe (out, 4 * numChannels, 2);
    appendLe (out, 32, 2);
    out += "data";
    appendLe (out, dataBytes, 4);
    for (int i = 0; i < getNumSamples(); ++i)
        for (const auto& channel : channels)
        {
            std::uint32_t word;
            std::memcpy (&word, &channel[(size_t) i], 4);
            appendLe (out, word, 4);
        }

    std::ofstream file (path, std::ios::binary);
    file.write (out.data(), (std::streamsize) out.size());
    if (! file.good())
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
