#pragma once

#include <memory>

// Wakes a sleeping worker thread from the audio thread. signal() neither locks nor blocks (an
// atomic count, and a kernel wake only when the worker is asleep), so a worker can sleep until
// there is work instead of polling; juce::WaitableEvent takes a mutex to signal.
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();

    WakeSignal (const WakeSignal&) = delete;
    WakeSignal& operator= (const WakeSignal&) = delete;

    // Any thread, the audio thread included. Each signal lets one wait() return.
    void signal() noexcept;

    // Worker: sleeps until a signal() that no earlier wait() took.
    void wait() noexcept;

private:
    struct Native;
    std::unique_ptr<Native> native;
};
