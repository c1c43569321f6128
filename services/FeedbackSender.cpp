/*
 * Builds the function that posts feedback from a background job and brings the outcome back to the
 * message thread. The job owns copies of all it uses, so it does not depend on the form that
 * started it.
 */
#include "services/FeedbackSender.h"

#include "instances/LiveInstanceCount.h"
#include "services/DetachedJob.h"
#include "services/FeedbackProtocol.h"
#include "services/HttpLayer.h"
#include "services/ServiceHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvo::help
{
FeedbackTransport FeedbackTransport::standard()
{
    FeedbackTransport transport;
    transport.baseUrl = net::serviceBaseUrl();
    transport.launcher = net::launchDetached;
    transport.osName = juce::SystemStats::getOperatingSystemName();
    transport.dawName = juce::PluginHostType().getHostDescription();
    return transport;
}

FeedbackSender makeFeedbackSender (const ProductStrings& product, const FeedbackTransport& transport)
{
    return [product, transport] (const juce::String& category, const juce::String& message, std::function<void (Result)> onDone)
    {
        net::HttpRequest request;
        request.method = "POST";
        request.url = juce::URL (transport.baseUrl + FeedbackProtocol::feedbackPath (product));
        request.body = FeedbackProtocol::requestBody (category, message, product, transport.osName, transport.dawName);

        net::HttpOptions options;
        options.totalTimeoutMs = transport.totalTimeoutMs;
        options.connectTimeoutMs = transport.connectTimeoutMs;
        // Larger than the protocol's 8192-byte limit: a 10000-byte reply is still read in full,
        // then reported as "bad_response".
        options.maxResponseBytes = 65536;

        auto job = [request, options, onDone]
        {
            if (net::liveInstanceCount.load() == 0)
                return;
            const auto outcome = FeedbackProtocol::interpretReply (net::perform (request, options));
            // Counted again because perform() blocks and the last instance may have gone
            // meanwhile.
            if (net::liveInstanceCount.load() > 0 && onDone != nullptr)
                juce::MessageManager::callAsync ([onDone, outcome] { onDone (outcome); });
        };

        // If no job could be started, the failure is reported at once on the calling thread,
        // before the sender returns; callers must be ready for that.
        if (transport.launcher == nullptr || ! transport.launcher (std::move (job)))
            if (onDone != nullptr)
                onDone ({ false, "network_unreachable" });
    };
}
} // namespace orvo::help
