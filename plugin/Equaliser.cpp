#include "plugin/Equaliser.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
// A non-finite value from a misbehaving host becomes the lower limit rather than poisoning
// the filters' memory.
float limited (float value, float low, float high) noexcept
{
    return value >= low ? std::min (value, high) : low;
}
} // namespace

void Equaliser::prepare (double newSampleRate, const EqualiserSettings& settings) noexcept
{
    jassert (newSampleRate > 0.0);
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    setShape (settings);
    reset();
}

void Equaliser::reset() noexcept
{
    for (auto& channel : memory)
        channel.fill ({});
}

void Equaliser::setShape (const EqualiserSettings& settings) noexcept
{
    for (int band = 0; band < numBands; ++band)
    {
        coefficients[(size_t) band] = design (settings.bands[(size_t) band], sampleRate);
        enabled[(size_t) band] = settings.bands[(size_t) band].enabled;
    }
}

Equaliser::Coefficients Equaliser::design (const EqualiserSettings::Band& band, double sampleRate) noexcept
{
    using Designs = juce::dsp::IIR::ArrayCoefficients<double>;
    using Shape = EqualiserSettings::Shape;

    // Bilinear designs stop being filters at the Nyquist frequency: tan (pi f / fs) diverges
    // there and a peak's sin (omega) turns negative beyond it, which puts the poles on or
    // outside the unit circle. Designed at no more than 0.49 fs, every shape and Q keeps its
    // poles within a radius of 0.999; from 44.1 kHz up the whole 20 Hz ... 20 kHz range is
    // designed as set, at lower rates a band set above the audio band acts at its top.
    const double frequency =
        std::min ((double) limited (band.frequencyHz, minFrequencyHz, maxFrequencyHz), maxDesignFrequencyShare * sampleRate);
    const double q = limited (band.q, minQ, maxQ);
    const double gainFactor = std::pow (10.0, limited (band.gainDb, -maxGainDb, maxGainDb) / 20.0);

    std::array<double, 6> ba {};
    switch (band.shape)
    {
        case Shape::highPass: ba = Designs::makeHighPass (sampleRate, frequency, q); break;
        case Shape::lowPass: ba = Designs::makeLowPass (sampleRate, frequency, q); break;
        case Shape::peak: ba = Designs::makePeakFilter (sampleRate, frequency, q, gainFactor); break;
    }

    // The designs return b0, b1, b2, a0, a1, a2; the peak's a0 is not 1.
    const double a0 = ba[3];
    return { ba[0] / a0, ba[1] / a0, ba[2] / a0, ba[4] / a0, ba[5] / a0 };
}

void Equaliser::process (juce::AudioBuffer<float>& buffer, const EqualiserSettings& settings) noexcept
{
    std::array<int, numBands> active {};
    int numActive = 0;
    for (int band = 0; band < numBands; ++band)
    {
        enabled[(size_t) band] = settings.bands[(size_t) band].enabled;
        if (enabled[(size_t) band])
            active[(size_t) numActive++] = band;
        else
            for (auto& channel : memory)
                channel[(size_t) band] = {};
    }

    const int numChannels = std::min (buffer.getNumChannels(), maxChannels);
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& channelMemory = memory[(size_t) channel];
        float* samples = buffer.getWritePointer (channel);
        const int n = buffer.getNumSamples();
        switch (numActive)
        {
            case 1: filter<1> (active, channelMemory, samples, n); break;
            case 2: filter<2> (active, channelMemory, samples, n); break;
            case 3: filter<3> (active, channelMemory, samples, n); break;
            case 4: filter<4> (active, channelMemory, samples, n); break;
            default: break;
        }
    }
}

template <int numActive>
void Equaliser::filter (const std::array<int, numBands>& active, std::array<Memory, numBands>& channelMemory, float* samples,
                        int numSamples) const noexcept
{
    // Sample by sample through the whole cascade, in double between the bands: each band's
    // recurrence is a chain of dependent multiply-adds, and running the bands side by side lets
    // the processor overlap them.
    std::array<Coefficients, numActive> c;
    std::array<Memory, numActive> m;
    for (int k = 0; k < numActive; ++k)
    {
        c[(size_t) k] = coefficients[(size_t) active[(size_t) k]];
        m[(size_t) k] = channelMemory[(size_t) active[(size_t) k]];
    }

    for (int i = 0; i < numSamples; ++i)
    {
        double x = samples[i];
        for (int k = 0; k < numActive; ++k)
        {
            const auto& ck = c[(size_t) k];
            auto& mk = m[(size_t) k];
            const double y = ck.b0 * x + mk.s1;
            mk.s1 = ck.b1 * x - ck.a1 * y + mk.s2;
            mk.s2 = ck.b2 * x - ck.a2 * y;
            x = y;
        }
        samples[i] = (float) x;
    }

    for (int k = 0; k < numActive; ++k)
        channelMemory[(size_t) active[(size_t) k]] = m[(size_t) k];
}

double Equaliser::bandMagnitudeAt (int band, double frequencyHz) const noexcept
{
    jassert (band >= 0 && band < numBands);
    const auto& c = coefficients[(size_t) juce::jlimit (0, numBands - 1, band)];

    // |c0 + c1 z^-1 + c2 z^-2|^2 on the unit circle, written in phi = sin^2 (omega / 2): the
    // usual cosine form cancels to nothing near DC, where a high-pass's response lives.
    const double s = std::sin (juce::MathConstants<double>::pi * frequencyHz / sampleRate);
    const double phi = s * s;
    const auto squaredMagnitude = [phi] (double c0, double c1, double c2)
    {
        const double sum = c0 + c1 + c2;
        return std::max (0.0, sum * sum - 4.0 * (c0 * c1 + 4.0 * c0 * c2 + c1 * c2) * phi + 16.0 * c0 * c2 * phi * phi);
    };

    return std::sqrt (squaredMagnitude (c.b0, c.b1, c.b2) / squaredMagnitude (1.0, c.a1, c.a2));
}

double Equaliser::magnitudeAt (double frequencyHz) const noexcept
{
    double magnitude = 1.0;
    for (int band = 0; band < numBands; ++band)
        if (enabled[(size_t) band])
            magnitude *= bandMagnitudeAt (band, frequencyHz);
    return magnitude;
}
