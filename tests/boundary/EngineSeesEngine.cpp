// Built with the engine library's include paths: an engine header is visible.
#include "engine/FloorSettings.h"

int boundaryProbe()
{
    return (int) FloorSettings {}.floorDb;
}
