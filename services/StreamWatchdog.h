#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace orvo::net
{
// Watches one web stream from a thread of its own and cancels it when the request's deadline
// passes or its cancel condition holds, so that a stalled server can never keep the
// requesting thread waiting. Lives exactly as long as one request.
class StreamWatchdog : private juce::Thread
{
public:
    enum Outcome : std::int32_t
    {
        none = 0,
        deadlinePassed = 1,
        cancelled = 2
    };

    // The stream must outlive the watchdog. `deadline` is a value of the framework's
    // millisecond counter.
    StreamWatchdog (juce::WebInputStream& stream, juce::uint32 deadline, std::function<bool()> cancelCondition);
    ~StreamWatchdog() override;

    bool start();
    // Ends the watch; after it returns the stream is no longer touched.
    void stop();

    Outcome outcome() const noexcept { return static_cast<Outcome> (result.load()); }

    static constexpr int checkIntervalMs = 25;

private:
    void run() override;
    bool shouldCancel() const;

    juce::WebInputStream& stream;
    const juce::uint32 deadline;
    const std::function<bool()> cancelCondition;
    juce::WaitableEvent wakeUp;
    std::atomic<std::int32_t> result { none };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamWatchdog)
};
} // namespace orvo::net
