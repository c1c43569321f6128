// What the processor tells of its engines and asks of them for the editor and the renderer:
// learn status, monitors, noise profiles and display data. Nothing else hands out an engine.
#include "plugin/CalmoraAudioProcessor.h"

#include "plugin/EngineHost.h"

int CalmoraAudioProcessor::getDspVersion() const noexcept
{
    return engines->getDspVersion();
}

bool CalmoraAudioProcessor::isLearnPending() const noexcept
{
    return engines->isLearnPending();
}

// In the legacy generation just capturing, hasProfile and progress are filled in; the other fields
// keep their defaults.
LearnStatus CalmoraAudioProcessor::getLearnStatus() const noexcept
{
    return engines->learnStatus();
}

float CalmoraAudioProcessor::getLearnedNoiseOnlySeconds() const noexcept
{
    return engines->noiseOnlySeconds();
}

bool CalmoraAudioProcessor::isHumAnalysisPending (int channel) const noexcept
{
    return engines->isHumJobPending (channel);
}

//==============================================================================
void CalmoraAudioProcessor::setNoiseMonitor (bool on) noexcept
{
    // The flag goes to all four engines, whichever generation is active.
    engines->setNoiseMonitor (on);
}

void CalmoraAudioProcessor::setResonanceMonitor (bool on) noexcept
{
    engines->setResonanceMonitor (on);
}

bool CalmoraAudioProcessor::isNoiseMonitorOn() const noexcept
{
    return engines->isNoiseMonitorOn();
}

// Reads false while the legacy generation is active, even if the monitor was switched on before.
bool CalmoraAudioProcessor::isResonanceMonitorOn() const noexcept
{
    return engines->isResonanceMonitorOn();
}

//==============================================================================
CalmoraAudioProcessor::ProfileLoadResult CalmoraAudioProcessor::loadNoiseProfile (int channel, const juce::XmlElement& element)
{
    // The lock keeps a state restore or an undo from swapping generation or profiles in between,
    // and processing is suspended while the engine takes the new profile.
    const juce::ScopedLock lock (stateLock);
    suspendProcessing (true);
    const auto restored = engines->restoreProfile (channel, element);
    suspendProcessing (false);
    return { restored.restored, restored.refusal };
}

// Asks the engine directly, without the test for a ready profile that saving the project makes for
// the second generation.
std::unique_ptr<juce::XmlElement> CalmoraAudioProcessor::saveNoiseProfile (int channel, const juce::String& tagName) const
{
    return engines->writeProfile (channel, tagName);
}

bool CalmoraAudioProcessor::hasNoiseProfile (int channel) const noexcept
{
    return engines->hasProfile (channel);
}

void CalmoraAudioProcessor::setBackgroundWaitLimit (int milliseconds) noexcept
{
    engines->setBackgroundWaitLimit (milliseconds);
}

//==============================================================================
void CalmoraAudioProcessor::requestDisplayFrames() noexcept
{
    // Sets a frame count in the left engine of the active generation; repeated calls set it anew
    // and do not add up.
    engines->requestDisplayFrames();
}

// Returns false and leaves the destination untouched when the left engine has no spectra to give.
bool CalmoraAudioProcessor::copyDisplaySpectra (DisplaySpectra& destination) const
{
    return engines->copyDisplaySpectra (destination);
}
