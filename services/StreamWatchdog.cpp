#include "services/StreamWatchdog.h"

namespace orvo::net
{
StreamWatchdog::StreamWatchdog (juce::WebInputStream& streamToWatch, juce::uint32 deadlineMs, std::function<bool()> condition)
    : juce::Thread ("ORVO_NetWatchdog"), stream (streamToWatch), deadline (deadlineMs), cancelCondition (std::move (condition))
{}

StreamWatchdog::~StreamWatchdog()
{
    stop();
}

bool StreamWatchdog::start()
{
    return startThread();
}

void StreamWatchdog::stop()
{
    signalThreadShouldExit();
    wakeUp.signal();
    // Between checks the thread only waits on the event, so it ends at once; the wait is long
    // only if a cancel is inside the stream's own lock. The destructor of juce::Thread waits
    // for the rest, so the stream is never touched after this object is gone.
    waitForThreadToExit (3000);
}

bool StreamWatchdog::shouldCancel() const
{
    try
    {
        return cancelCondition != nullptr && cancelCondition();
    }
    catch (...)
    {
        return true;
    }
}

void StreamWatchdog::run()
{
    while (! threadShouldExit())
    {
        if (shouldCancel())
        {
            result = cancelled;
            stream.cancel();
            return;
        }

        // Signed difference: the millisecond counter wraps after 49 days.
        if (static_cast<juce::int32> (juce::Time::getMillisecondCounter() - deadline) >= 0)
        {
            result = deadlinePassed;
            stream.cancel();
            return;
        }

        wakeUp.wait (checkIntervalMs);
    }
}
} // namespace orvo::net
