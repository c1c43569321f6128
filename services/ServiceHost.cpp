/*
 * Decides which base URL the service requests use. A loopback URL from the environment wins; if it
 * is absent or refused, the host built into the module is unscrambled and prefixed with the
 * scheme.
 */
#include "services/ServiceHost.h"

#include <array>
#include <cstddef>

#ifndef RQ5_SERVICE_HOST
 #define RQ5_SERVICE_HOST "service.orvo-audio.invalid"
#endif

namespace orvo::net
{
namespace
{
// The host name is kept scrambled in the binary, so it does not turn up as plain text.
constexpr char scrambleKey (std::size_t index)
{
    // The mask keeps the index term within 0 to 63, so the key stays below 128. Index 0 gives 11,
    // and 0x5A ^ 0x0B is 0x51.
    return static_cast<char> (0x5A ^ static_cast<int> ((index * 37u + 11u) & 0x3Fu));
}

template <std::size_t size>
struct ScrambledText
{
    constexpr explicit ScrambledText (const char (&text)[size])
    {
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char> (text[i] ^ scrambleKey (i));
    }

    juce::String unscramble() const
    {
        std::array<char, size> text {};
        for (std::size_t i = 0; i < size; ++i)
            text[i] = static_cast<char> (bytes[i] ^ scrambleKey (i));
        // XOR with the same key restores the text; size counts the terminating null, which is left
        // out here.
        return juce::String (text.data(), size - 1);
    }

    std::array<char, size> bytes {};
};

constexpr ScrambledText scrambledHost { RQ5_SERVICE_HOST };

bool isPort (const juce::String& text)
{
    // The length limit comes first, so the conversion cannot overflow: "99999" still fits an int
    // and fails the range check.
    return text.isNotEmpty() && text.length() <= 5 && text.containsOnly ("0123456789") && text.getIntValue() >= 1
           && text.getIntValue() <= 65535;
}
} // namespace

juce::String deployedServiceBaseUrl()
{
    return "https://" + scrambledHost.unscramble();
}

juce::String loopbackServiceUrl (const juce::String& candidate)
{
    juce::String rest;
    if (candidate.startsWith ("http://"))
        rest = candidate.substring (7);
    else if (candidate.startsWith ("https://"))
        rest = candidate.substring (8);
    else
        return {};

    for (const juce::String host : { "127.0.0.1", "localhost", "[::1]" })
    {
        if (! rest.startsWith (host))
            continue;

        const auto after = rest.substring (host.length());
        // "localhost:8080" leaves ":8080" and is accepted; "localhost.example" or a trailing slash
        // leaves something else and is refused.
        if (after.isEmpty() || (after.startsWithChar (':') && isPort (after.substring (1))))
            return candidate;
    }
    return {};
}

juce::String serviceBaseUrl()
{
    const auto requested = juce::SystemStats::getEnvironmentVariable (serviceUrlOverrideVariable, {});
    if (requested.isNotEmpty())
        if (auto loopback = loopbackServiceUrl (requested); loopback.isNotEmpty())
            return loopback;
    return deployedServiceBaseUrl();
}
} // namespace orvo::net
