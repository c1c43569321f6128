#pragma once

#include "services/ApiRequest.h"
#include "services/Result.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace orvo::update
{
// Asks the service once whether a newer version of the product exists, and keeps the notice
// the editors show until the user dismisses it. One object per product and process (see
// `shared`), so every editor of every instance shares one request. Everything except the
// worker job runs on the message thread.
class UpdateCore
{
public:
    struct Config
    {
        juce::String productName;
        juce::String currentVersion;
        juce::File stateFile;
        std::function<net::Result (const api::Request&)> transport;
        std::function<bool (std::function<void()>)> launcher;
        juce::String baseUrl;
        std::function<void (const juce::String&)> browserOpener;
        // Users and studios may forbid the check (see isCheckAllowed).
        bool checkAllowed = true;
    };

    // The product's configuration as the plug-in runs it: the service's transport, detached
    // threads, the per-user state file and the system browser.
    static Config defaultConfig (const juce::String& productName, const juce::String& currentVersion);

    // False when the environment variable RQ5_UPDATE_CHECK is "0", "off", "no" or "false", or
    // the module was built with the check switched off.
    static bool isCheckAllowed();

    // The process-wide core for the config's product, created from `config` on first use.
    static std::shared_ptr<UpdateCore> shared (const Config& config);

    explicit UpdateCore (Config config);
    ~UpdateCore();

    struct Listener
    {
        virtual ~Listener() = default;
        // The notice may have changed (message thread).
        virtual void updateStateChanged() = 0;
    };

    struct Notice
    {
        juce::String version; // empty: no banner is due
        juce::String pageUrl;
    };

    // Starts the one check of this object; later calls do nothing.
    void check();
    // Collects the result once the worker has finished; true while the check is in flight.
    bool poll();
    // Hides the current notice and remembers its version in the state file.
    void dismiss();

    Notice getNotice() const { return notice; }
    const Config& getConfig() const noexcept { return config; }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    static constexpr juce::int64 maxReplyBytes = 16384;

private:
    struct Slot;

    void adoptStoredDismissal();
    void notify();

    Config config;
    std::shared_ptr<Slot> slot;
    bool inFlight = false;
    bool started = false;
    juce::String dismissedVersion;
    juce::String latestVersion;
    juce::String pageUrl;
    Notice notice;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateCore)
};
} // namespace orvo::update
