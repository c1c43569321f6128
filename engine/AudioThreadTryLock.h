#pragma once

#include "realtime/Nonblocking.h"

#include <juce_core/juce_core.h>

// The audio thread's side of a display lock: it only ever tries the lock, and a busy lock skips
// the update. Neither the try nor the release can wait, so the RealtimeSanitizer build lets
// these two mutex calls through; everything done while holding the lock is still checked.
class AudioThreadTryLock
{
public:
    explicit AudioThreadTryLock (const juce::CriticalSection& lockToTry) noexcept : lock (lockToTry)
    {
        RQ5_REALTIME_EXEMPT_SCOPE;
        locked = lock.tryEnter();
    }

    ~AudioThreadTryLock()
    {
        if (locked)
        {
            RQ5_REALTIME_EXEMPT_SCOPE;
            lock.exit();
        }
    }

    bool isLocked() const noexcept { return locked; }

    AudioThreadTryLock (const AudioThreadTryLock&) = delete;
    AudioThreadTryLock& operator= (const AudioThreadTryLock&) = delete;

private:
    const juce::CriticalSection& lock;
    bool locked = false;
};
