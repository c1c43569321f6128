// NoiseReducerV1: the profile element saved in the plug-in state and in undo snapshots.
#include "engine/legacy/NoiseReducerV1.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{
constexpr int profileBytes = NoiseReducerV1::numBins * (int) sizeof (float);

ProfileRestoreResult refuse (const juce::String& reason)
{
    juce::Logger::writeToLog (reason);
    return ProfileRestoreResult::refused (reason);
}

// The framework's base64 form is "<byte count>.<characters>". Its decoder allocates whatever
// the count says and zero-fills what the characters do not cover, so the count is checked
// before decoding and the characters must cover exactly that many bytes in the alphabet.
enum class Decoded
{
    ok,
    badEncoding,
    wrongSize
};

bool isBase64Character (juce::juce_wchar c) noexcept
{
    // The framework's alphabet: '.', A-Z, a-z, 0-9 and '+'.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+';
}

Decoded decodeProfile (const juce::String& text, juce::MemoryBlock& decoded, juce::int64& declaredBytes)
{
    const int dot = text.indexOfChar ('.');
    if (dot <= 0 || ! text.substring (0, dot).containsOnly ("0123456789") || dot > 12)
        return Decoded::badEncoding;

    declaredBytes = text.substring (0, dot).getLargeIntValue();
    if (declaredBytes != profileBytes)
        return Decoded::wrongSize;

    const auto payload = text.substring (dot + 1);
    if (payload.length() != (profileBytes * 8 + 5) / 6)
        return Decoded::badEncoding;
    for (auto p = payload.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isBase64Character (*p))
            return Decoded::badEncoding;

    if (! decoded.fromBase64Encoding (text) || (juce::int64) decoded.getSize() != profileBytes)
        return Decoded::badEncoding;
    return Decoded::ok;
}
} // namespace

std::unique_ptr<juce::XmlElement> NoiseReducerV1::getProfileXml (const juce::String& tagName) const
{
    std::array<float, numBins> amplitudes {};
    bool ready = false;
    copyPublishedProfile (amplitudes.data(), ready);

    juce::MemoryBlock bytes ((std::size_t) profileBytes, true);
    auto* out = static_cast<char*> (bytes.getData());
    for (int k = 0; k < numBins; ++k)
    {
        juce::uint32 bits = 0;
        std::memcpy (&bits, &amplitudes[(std::size_t) k], 4);
        bits = juce::ByteOrder::swapIfBigEndian (bits); // stored little-endian
        std::memcpy (out + 4 * k, &bits, 4);
    }

    auto element = std::make_unique<juce::XmlElement> (tagName);
    element->setAttribute ("ready", ready ? 1 : 0);
    element->setAttribute ("numBins", numBins);
    element->setAttribute ("sampleRate", preparedRate.load());
    element->setAttribute ("profile", bytes.toBase64Encoding());
    return element;
}

ProfileRestoreResult NoiseReducerV1::restoreProfileXml (const juce::XmlElement& element)
{
    const int storedBins = element.getIntAttribute ("numBins", 0);
    if (storedBins != numBins)
    {
        return refuse ("[RQ-5] NoiseProfile restore skipped: bin count mismatch (" + juce::String (storedBins) + " vs "
                       + juce::String (numBins) + ")");
    }

    juce::MemoryBlock decoded;
    juce::int64 declaredBytes = 0;
    switch (decodeProfile (element.getStringAttribute ("profile"), decoded, declaredBytes))
    {
        case Decoded::badEncoding: return refuse ("[RQ-5] NoiseProfile restore failed: base64 decode error");

        case Decoded::wrongSize:
            return refuse ("[RQ-5] NoiseProfile restore failed: byte size mismatch (" + juce::String (declaredBytes) + " vs "
                           + juce::String (profileBytes) + ")");

        case Decoded::ok: break;
    }

    std::array<float, numBins> amplitudes {};
    const auto* in = static_cast<const char*> (decoded.getData());
    for (int k = 0; k < numBins; ++k)
    {
        juce::uint32 bits = 0;
        std::memcpy (&bits, in + 4 * k, 4);
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        float value = 0.0f;
        std::memcpy (&value, &bits, 4);

        // An amplitude that is not a finite, non-negative number would turn every gain of its
        // bin into NaN for as long as the profile is used.
        if (! (std::isfinite (value) && value >= 0.0f))
            return refuse ("[RQ-5] NoiseProfile restore failed: invalid amplitude in bin " + juce::String (k));
        amplitudes[(std::size_t) k] = value;
    }

    std::copy (amplitudes.begin(), amplitudes.end(), noiseProfile.begin());
    publishProfile();
    profileReady = element.getIntAttribute ("ready", 0) != 0;
    return ProfileRestoreResult::accepted();
}

void NoiseReducerV1::clearProfile()
{
    juce::XmlElement empty ("NoiseProfile");
    empty.setAttribute ("ready", 0);
    empty.setAttribute ("numBins", numBins);
    empty.setAttribute ("profile", juce::MemoryBlock ((std::size_t) profileBytes, true).toBase64Encoding());
    restoreProfileXml (empty);
}
