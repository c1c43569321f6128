// The plug-in state as a host hands it back (both engine generations, the hum data, the A/B
// slots, the noise profiles): setStateInformation on a prepared processor, then a short block
// so that whatever was restored is also played. Whatever the bytes, the restore must not crash
// or read out of bounds, the block must stay finite, and the state saved afterwards must be
// accepted again.
#include "PreparedProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::initialiseJuce();
    static fuzz::PreparedProcessor prepared;
    auto& processor = prepared.processor;
    prepared.reset();

    processor.setStateInformation (data, (int) size);
    prepared.play();

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto again = processor.restoreState (saved.getData(), (int) saved.getSize());
    if (again.refusal.isNotEmpty() || ! again.profileRefusals.isEmpty())
        fuzz::fail ("the processor refuses the state it saved itself");
    prepared.play();
    return 0;
}
