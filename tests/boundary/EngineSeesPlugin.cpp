// Built with the engine library's include paths: a processor header must not be visible, so
// this file must fail to compile.
#include "engine/FloorSettings.h"
#include "plugin/ParameterTable.h"

int boundaryProbe()
{
    return (int) FloorSettings {}.floorDb + ParameterIds::count;
}
