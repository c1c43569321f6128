#pragma once

#include <juce_core/juce_core.h>

#include <dlfcn.h>

namespace testing_support
{
// Tests that put windows on the desktop need an X display; under scripts/test.sh they get a
// virtual one (xvfb-run), elsewhere they skip without one.
inline bool haveDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

// Without a window manager on the virtual display some window-manager atoms do not exist and
// setting them fails; Xlib's default handler would end the process, so ignore X errors and go
// on as a GUI application's handler does.
inline void ignoreXErrors()
{
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    static void* const xlib = dlopen ("libX11.so.6", RTLD_LAZY);
    if (xlib != nullptr)
        if (auto set = reinterpret_cast<SetErrorHandler> (dlsym (xlib, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
}
} // namespace testing_support
