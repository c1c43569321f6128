#pragma once

// What the online-services tests share: a live processor instance as far as the network code
// can tell, the message loop turned by hand, and an environment variable set for one test.

#include "instances/LiveInstanceCount.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace juce
{
// The framework's own step of its message loop (the modal loop helpers are not built).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace services_test
{
// Network work gives up once no processor instance is alive; tests stand in for one.
struct ScopedLiveInstance
{
    ScopedLiveInstance() { ++orvo::net::liveInstanceCount; }
    ~ScopedLiveInstance() { --orvo::net::liveInstanceCount; }
};

// Delivers posted messages until `condition` holds or `timeoutMs` passed; returns whether
// it held. Only a bound against hanging: no test asserts how long anything took.
inline bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return condition();
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

inline void pumpPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {}
}

// Waits on the calling thread (no message loop) until `condition` holds or the bound passed.
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return condition();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (std::string variableName, const char* value) : name (std::move (variableName))
    {
        if (const char* old = std::getenv (name.c_str()))
            previous = old;
        if (value != nullptr)
            ::setenv (name.c_str(), value, 1);
        else
            ::unsetenv (name.c_str());
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous)
            ::setenv (name.c_str(), previous->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

private:
    std::string name;
    std::optional<std::string> previous;
};

// Deadlines of the tests. A case meant to run out of time gets the short one, so the suite
// stays quick; every other case gets one it never reaches (it ends when the server answered),
// which only bounds a hang, so a busy machine cannot turn an answer into a time-out.
constexpr int shortDeadlineMs = 400;
constexpr int ampleDeadlineMs = 10000;
} // namespace services_test
