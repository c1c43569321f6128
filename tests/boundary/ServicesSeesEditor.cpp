// Built with the services library's include paths: an editor header must not be visible, so
// this file must fail to compile.
#include "editor/SpectrumGeometry.h"
#include "services/ProductStrings.h"

int boundaryProbe()
{
    return orvo::help::ProductStrings::current().name.length();
}
