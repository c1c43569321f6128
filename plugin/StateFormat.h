#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in state a host stores in its project: the names of its elements and attributes,
// its version rules and the sanitising of what a restore takes from a document. The
// processor's save and restore, the renderer and the tests all go through here.
//
// Document: root "Parameters" with "stateVersion", "dspVersion" and "rsCarried"; one "PARAM"
// (attributes "id", "value") per parameter except the learn switch; the active generation's
// profile elements; "ResoMarksV2" when marks exist; "OrvoAB".
namespace StateFormat
{
inline constexpr int currentVersion = 1;

inline constexpr const char* rootTag = "Parameters";
inline constexpr const char* stateVersionAttribute = "stateVersion";
inline constexpr const char* dspVersionAttribute = "dspVersion";
inline constexpr const char* rsCarriedAttribute = "rsCarried";
inline constexpr const char* parameterTag = "PARAM";
inline constexpr const char* parameterIdAttribute = "id";
inline constexpr const char* parameterValueAttribute = "value";
inline constexpr const char* marksTag = "ResoMarksV2";
inline constexpr const char* abTag = "OrvoAB";
// A profile element inside an undo snapshot, or carried from one generation to the other.
inline constexpr const char* snapshotProfileTag = "NoiseProfile";

// "NoiseProfileL"/"NoiseProfileR" for the legacy engine (version 1), "NoiseProfileV2L"/"NoiseProfileV2R"
// for the second generation.
const char* profileTag (int dspVersion, int channel) noexcept;

// The version check before anything is restored: what to log, and whether to go on.
struct VersionVerdict
{
    bool restore = true;
    juce::String message; // empty when nothing is worth a line
};
VersionVerdict checkVersion (const juce::XmlElement& document);

// "dspVersion": missing or 0 or less is 1 (states from before the second generation), 3 or
// more is 2.
int dspVersionOf (const juce::XmlElement& document);
bool rsCarriedOf (const juce::XmlElement& document);

// Save: the header attributes, and the special children removed so each is added at most once.
void writeHeader (juce::XmlElement& document, int dspVersion, bool rsCarried);
void removeSpecialChildren (juce::XmlElement& document);
void removeLearnSwitch (juce::XmlElement& document);

// Restore: attributes named "base64:..." would make the value tree allocate whatever size
// their text claims; none of our formats use them.
void removeBinaryAttributes (juce::XmlElement& element);

// Whether the text in the framework's binary container (magic, length, text) is one the
// framework's XML reader can safely take (orvo::text::isSafeXmlText); a block whose text is not
// holds no document.
bool containerTextIsSafe (const void* data, int sizeInBytes);

// Restore: replaces the document's children and attributes by one clean "PARAM" per parameter
// of the tree, in the tree's order, with a finite value in range: the last "PARAM" of an id
// wins; a parameter without a readable value keeps its present value; the learn switch keeps
// its present value. The result is what the parameter tree's state replacement takes.
void keepOnlyParameters (juce::XmlElement& document, juce::AudioProcessorValueTreeState& parameters);
} // namespace StateFormat
