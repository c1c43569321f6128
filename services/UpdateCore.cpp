#include "services/UpdateCore.h"

#include "instances/LiveInstanceCount.h"
#include "services/DetachedJob.h"
#include "services/HttpLayer.h"
#include "services/ServiceHost.h"
#include "services/UpdateReply.h"
#include "services/UpdateStateFile.h"
#include "services/VersionNumber.h"

#include <map>
#include <mutex>

#ifndef RQ5_UPDATE_CHECK
 #define RQ5_UPDATE_CHECK 1
#endif

namespace orvo::update
{
// Owned jointly by the core and the job, so it lasts until both have let go. The mutex guards the
// other fields, and done says that they are filled.
struct UpdateCore::Slot
{
    std::mutex mutex;
    bool done = false;
    bool success = false;
    juce::String latestVersion;
    juce::String pageUrl;
};

UpdateCore::Config UpdateCore::defaultConfig (const juce::String& productName, const juce::String& currentVersion)
{
    Config config;
    config.productName = productName;
    config.currentVersion = currentVersion;
    config.stateFile = UpdateStateFile::defaultLocation (productName);
    config.transport = [] (const api::Request& request) { return net::sendApiRequest (request); };
    config.launcher = net::launchDetached;
    config.baseUrl = net::serviceBaseUrl();
    config.browserOpener = [] (const juce::String& url) { juce::URL (url).launchInDefaultBrowser(); };
    config.checkAllowed = isCheckAllowed();
    return config;
}

bool UpdateCore::isCheckAllowed()
{
    if (RQ5_UPDATE_CHECK == 0)
        return false;
    // " Off " forbids the check too, because of the trimming and lower-casing; other text, such as
    // "1", leaves it allowed.
    const auto setting = juce::SystemStats::getEnvironmentVariable ("RQ5_UPDATE_CHECK", {}).trim().toLowerCase();
    return ! (setting == "0" || setting == "off" || setting == "no" || setting == "false");
}

std::shared_ptr<UpdateCore> UpdateCore::shared (const Config& config)
{
    // The leak check's count of cores is a static made with the first core; made here first, it
    // outlives the registry, whose cores are gone before it checks at exit.
    [[maybe_unused]] static const bool countOutlivesRegistry = []
    {
        const juce::LeakedObjectDetector<UpdateCore> touch;
        return true;
    }();
    static std::mutex registryMutex;
    static std::map<juce::String, std::shared_ptr<UpdateCore>> registry;

    const std::lock_guard<std::mutex> lock (registryMutex);
    auto& core = registry[config.productName];
    if (core == nullptr)
        core = std::make_shared<UpdateCore> (config);
    return core;
}

UpdateCore::UpdateCore (Config configToUse) : config (std::move (configToUse)), slot (std::make_shared<Slot>())
{
    dismissedVersion = UpdateStateFile (config.stateFile).readDismissedVersion();
}

UpdateCore::~UpdateCore() = default;

void UpdateCore::check()
{
    if (started)
        return;
    // Set before the preconditions, so a check refused below counts as the one attempt and is not
    // retried.
    started = true;

    if (! config.checkAllowed || ! VersionNumber::isValid (config.currentVersion) || config.productName.isEmpty()
        || config.transport == nullptr || config.launcher == nullptr)
        return;

    api::Request request;
    request.method = "GET";
    request.path = "/v1/products/" + juce::URL::addEscapeChars (config.productName, false) + "/latest";
    request.maxResponseBytes = maxReplyBytes;
    // Given up as soon as no processor instance is left: the host may be unloading the module,
    // and nothing would be left to show a banner anyway.
    request.shouldCancel = [] { return net::liveInstanceCount.load() == 0; };

    // The job touches only its own copies and the slot: the core may be gone when it ends.
    auto job = [jobSlot = slot, transport = config.transport, request, productName = config.productName, baseUrl = config.baseUrl]
    {
        UpdateReply reply;
        try
        {
            reply = UpdateReply::evaluate (transport (request), productName, baseUrl);
        }
        catch (...)
        {
            // An exception ends as a failed reply and done is still set below; otherwise poll()
            // would go on reporting a check in flight.
            reply = {};
        }

        const std::lock_guard<std::mutex> lock (jobSlot->mutex);
        jobSlot->success = reply.success;
        jobSlot->latestVersion = reply.latestVersion;
        jobSlot->pageUrl = reply.pageUrl;
        jobSlot->done = true;
    };

    inFlight = config.launcher (std::move (job));
    // A launcher that runs the job at once has already filled the slot, so the listeners hear of
    // it before check() returns.
    poll();
}

bool UpdateCore::poll()
{
    if (! inFlight)
        return false;

    bool success = false;
    juce::String latest, page;
    {
        // The outcome is copied out under the lock, so the state file is read and the listeners
        // are called without holding it.
        const std::lock_guard<std::mutex> lock (slot->mutex);
        if (! slot->done)
            return true;
        success = slot->success;
        latest = slot->latestVersion;
        page = slot->pageUrl;
    }
    // The outcome is taken once. Later polls return false and cannot bring back a dismissed
    // notice; other banners on this core learn of the result as listeners.
    inFlight = false;

    if (! success)
        return false;

    // Read again before the comparison, so that a dismissal stored while the request was running
    // still counts.
    adoptStoredDismissal();
    latestVersion = latest;
    pageUrl = page;

    // Running 2.0.0 with 2.1.0 dismissed, a latest version of 2.1.0 gives no notice, but 2.2.0
    // does.
    const bool due = VersionNumber::isNewer (latest, config.currentVersion)
                     && (dismissedVersion.isEmpty() || VersionNumber::isNewer (latest, dismissedVersion));
    notice = due ? Notice { latest, page } : Notice {};
    notify();
    return false;
}

void UpdateCore::adoptStoredDismissal()
{
    // Another process (or another build of the product) may have dismissed a newer version.
    const auto stored = UpdateStateFile (config.stateFile).readDismissedVersion();
    // The dismissed version only moves up: a stored 2.1.0 does not replace 2.2.0 in memory.
    if (stored.isNotEmpty() && (dismissedVersion.isEmpty() || VersionNumber::isNewer (stored, dismissedVersion)))
        dismissedVersion = stored;
}

void UpdateCore::dismiss()
{
    if (notice.version.isEmpty())
        return;

    dismissedVersion = notice.version;
    // A failed write only loses the dismissal when the module is unloaded.
    UpdateStateFile (config.stateFile).storeDismissedVersion (notice.version);
    adoptStoredDismissal();

    notice = {};
    notify();
}

void UpdateCore::notify()
{
    listeners.call ([] (Listener& listener) { listener.updateStateChanged(); });
}
} // namespace orvo::update
