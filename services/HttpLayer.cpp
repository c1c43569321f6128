#include "services/HttpLayer.h"

#include "instances/LiveInstanceCount.h"
#include "services/ProductStrings.h"
#include "services/ServiceHost.h"
#include "services/StreamWatchdog.h"

namespace orvo::net
{
namespace
{
constexpr int readChunkBytes = 1024;
constexpr int initialBufferBytes = 256;

// The caller's predicate, or else: give up once no processor instance is alive, as the
// host may be about to unload the module.
std::function<bool()> cancelConditionFor (const HttpOptions& options)
{
    if (options.shouldCancel != nullptr)
        return options.shouldCancel;
    return [] { return liveInstanceCount.load() == 0; };
}

bool holds (const std::function<bool()>& condition)
{
    try
    {
        return condition();
    }
    catch (...)
    {
        return true;
    }
}

std::int32_t statusAfterWatchdog (StreamWatchdog::Outcome outcome, std::int32_t otherwise)
{
    switch (outcome)
    {
        case StreamWatchdog::deadlinePassed: return Result::timedOut;
        case StreamWatchdog::cancelled: return Result::cancelled;
        case StreamWatchdog::none: break;
    }
    return otherwise;
}

bool isHttpToken (const juce::String& text)
{
    return text.isNotEmpty()
           && text.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&'*+-.^_`|~");
}

bool isHttpUrl (const juce::URL& url)
{
    const auto text = url.toString (false);
    return text.startsWithIgnoreCase ("http://") || text.startsWithIgnoreCase ("https://");
}

// Names under .invalid never resolve (RFC 6761); a build without a real service host has one,
// and must not ask the resolver about it at all.
bool isReservedInvalidHost (const juce::URL& url)
{
    auto host = url.getDomain().toLowerCase();
    if (host.endsWithChar ('.'))
        host = host.dropLastCharacters (1);
    return host == "invalid" || host.endsWith (".invalid");
}

juce::String userAgent()
{
    const auto product = orvo::help::ProductStrings::current();
    return product.name + "/" + product.version + " (" + juce::SystemStats::getOperatingSystemName() + ")";
}
} // namespace

std::atomic<int> streamsOpened { 0 };

bool isSafeHeaderValue (const juce::String& value)
{
    for (auto p = value.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 32 || *p == 127)
            return false;
    return true;
}

Result perform (const HttpRequest& request, const HttpOptions& options)
{
    Result result;

    const auto cancelCondition = cancelConditionFor (options);
    if (holds (cancelCondition))
    {
        result.status = Result::cancelled;
        return result;
    }

    // The verb and the token go into the request head verbatim; the transport below would also
    // read file:// and other schemes, which nothing here ever means to.
    if (! isSafeHeaderValue (request.bearerToken) || ! isHttpToken (request.method) || ! isHttpUrl (request.url)
        || isReservedInvalidHost (request.url))
        return result;

    const auto deadline =
        juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (juce::jmax (0, options.totalTimeoutMs));

    const bool postStyle = request.method == "POST" || request.method == "PUT";
    const bool sendsBody = postStyle && request.body.isNotEmpty();
    auto url = request.url;
    // An empty body stays unset: the framework copies an empty block with a null memcpy.
    if (sendsBody)
        url = url.withPOSTData (juce::MemoryBlock (request.body.toRawUTF8(), request.body.getNumBytesAsUTF8()));

    juce::WebInputStream stream (url, postStyle);
    ++streamsOpened;
    if (request.method != "POST" && request.method != "GET")
        stream.withCustomRequestCommand (request.method);

    // Only the headers the request needs; ours replaces the transport's own User-Agent.
    juce::String headers ("User-Agent: " + userAgent());
    if (sendsBody)
        headers << "\r\nContent-Type: application/json";
    if (request.bearerToken.isNotEmpty())
        headers << "\r\nAuthorization: Bearer " << request.bearerToken;
    stream.withExtraHeaders (headers);
    stream.withConnectionTimeout (options.connectTimeoutMs);
    stream.withNumRedirectsToFollow (0);

    // Declared after the stream, so it stops before the stream goes away.
    StreamWatchdog watchdog (stream, deadline, cancelCondition);
    if (! watchdog.start())
        return result; // without its watchdog a request could hang for ever

    if (! stream.connect (nullptr) || stream.isError())
    {
        watchdog.stop();
        result.status = statusAfterWatchdog (watchdog.outcome(), Result::connectionFailed);
        return result;
    }

    result.httpCode = stream.getStatusCode();

    juce::MemoryOutputStream buffer (static_cast<size_t> (initialBufferBytes));
    bool tooLarge = false;
    char chunk[readChunkBytes];

    while (! stream.isExhausted())
    {
        const int got = stream.read (chunk, readChunkBytes);
        if (got < 1)
            break;

        buffer.write (chunk, static_cast<size_t> (got));
        if (static_cast<std::int64_t> (buffer.getDataSize()) > options.maxResponseBytes)
        {
            tooLarge = true;
            break;
        }
    }

    watchdog.stop();

    if (tooLarge)
        result.status = Result::tooLarge;
    else
        // A transfer that broke off (reset, short body) is a failure, never a shorter reply.
        result.status = statusAfterWatchdog (watchdog.outcome(), stream.isError() ? Result::connectionFailed : Result::ok);

    if (result.status == Result::ok && buffer.getDataSize() > 0)
        result.body = Result::bodyText (buffer.getData(), buffer.getDataSize());

    return result;
}

Result sendApiRequest (const update::api::Request& request)
{
    return sendApiRequest (request, serviceBaseUrl(), 20000, 8000);
}

Result sendApiRequest (const update::api::Request& request, const juce::String& baseUrl, std::int32_t totalTimeoutMs,
                       std::int32_t connectTimeoutMs)
{
    HttpRequest httpRequest;
    httpRequest.method = request.method;
    httpRequest.url = juce::URL (baseUrl + request.path);
    httpRequest.body = request.body;
    httpRequest.bearerToken = request.bearerToken;

    HttpOptions options;
    options.totalTimeoutMs = totalTimeoutMs;
    options.connectTimeoutMs = connectTimeoutMs;
    options.maxResponseBytes = request.maxResponseBytes;
    options.shouldCancel = request.shouldCancel;
    return perform (httpRequest, options);
}
} // namespace orvo::net
