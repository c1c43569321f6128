#pragma once

#include <functional>

namespace orvo::net
{
// The platform half of launchDetached: keeps the module that holds this code loaded while a
// thread runs, and starts that thread so that it lets go of the module only after it has left
// the module's code for good. A thread that released the module and then returned into it
// would run code that may already be unmapped.
class ModulePin
{
public:
    // Takes a reference on this module (nothing to take when it is the main program).
    // Returns false if the module could not be pinned.
    bool acquire();

    // Gives the reference back on the calling thread; only for when no thread was started.
    void release();

    // Starts a detached thread running `entry (argument)`; the thread owns the reference from
    // then on and releases it after `entry` has returned. False if no thread was started (the
    // reference then still belongs to the caller).
    bool startThread (void (*entry) (void*), void* argument);

private:
    void* handle = nullptr;
};
} // namespace orvo::net
