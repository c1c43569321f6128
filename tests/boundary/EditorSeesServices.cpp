// Built with the editor library's include paths: the online services are visible to it.
#include "editor/SpectrumGeometry.h"
#include "services/ProductStrings.h"

int boundaryProbe()
{
    return orvo::help::ProductStrings::current().name.length();
}
