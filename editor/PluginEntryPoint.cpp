// The entry point every plug-in format wrapper calls. It lives with the editor, not the
// processor: the VST3 module and the Standalone application link this layer and so get the
// editor, while programs that link only the processor never pull the editor in.

#include "editor/CalmoraAudioProcessorEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new CalmoraAudioProcessor();
    processor->setEditorFactory ([] (CalmoraAudioProcessor& owner) -> juce::AudioProcessorEditor*
                                 { return new CalmoraAudioProcessorEditor (owner); });
    return processor;
}
