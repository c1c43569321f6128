// Built with the services library's include paths: the network code knows the live instance
// count but not the processor, so this file must fail to compile.
#include "instances/LiveInstanceCount.h"
#include "plugin/ParameterTable.h"

int boundaryProbe()
{
    return orvo::net::liveInstanceCount.load() + ParameterIds::count;
}
