/*
 * Fills the product's names from build macros and fixed literals.
 */
#include "services/ProductStrings.h"

namespace orvo::help
{
ProductStrings ProductStrings::current()
{
    return { JucePlugin_Name, "rq5", JucePlugin_VersionString, "/downloads/RQ-5_Manual_EN.pdf" };
}
} // namespace orvo::help
