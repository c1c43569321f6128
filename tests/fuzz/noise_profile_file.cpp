// A noise profile file as 'rq5 render --profile' reads it, through the renderer's own loader,
// into a prepared processor that then plays a block. A refused file must come with a reason and
// leave no profile in use; an accepted one must play finite audio.
#include "PreparedProcessor.h"

#include "app/NoiseProfileFile.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::initialiseJuce();
    static fuzz::PreparedProcessor prepared;
    prepared.reset();

    const auto file = fuzz::scratchFileWith (data, size, "profile.xml");
    juce::String error;
    double profileRate = 0.0;
    const bool loaded = rq5::loadNoiseProfile (file, prepared.processor, error, &profileRate);
    if (! loaded && error.isEmpty())
        fuzz::fail ("a noise profile file is refused without a reason");
    prepared.play();
    return 0;
}
