/*
 * Turns an HTTP result into a version and a page URL, or into a reply without success. evaluate()
 * goes from cheap checks to costly ones: transfer status, size and nesting, parsing, then the
 * fields. A single failed check rejects the whole reply, so no partial data gets out.
 */
#include "services/UpdateReply.h"

#include "services/JsonGuard.h"
#include "services/VersionNumber.h"

namespace orvo::update
{
bool UpdateReply::isAcceptablePageUrl (const juce::String& url, const juce::String& baseUrl)
{
    if (url.isEmpty() || url.length() > maxPageUrlLength || baseUrl.isEmpty())
        return false;

    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Refuses control characters such as tabs and line breaks, as well as spaces and
        // backslashes.
        if (c < 32 || c == 127 || c == ' ' || c == '\\')
            return false;
    }

    // The slash marks where the base ends: with a base ending in "example", a host "example.other"
    // shares the prefix but is refused.
    return url == baseUrl || url.startsWith (baseUrl + "/");
}

UpdateReply UpdateReply::evaluate (const net::Result& result, const juce::String& productName, const juce::String& baseUrl)
{
    UpdateReply reply;
    // The reply is one flat object; anything nested deeper is not worth parsing.
    constexpr int maxNesting = 4;
    if (result.status != net::Result::ok || result.httpCode != 200
        || ! net::isShallowJsonObject (result.body, maxNesting, static_cast<size_t> (maxReplyBytes)))
        return reply;

    const auto parsed = juce::JSON::parse (net::withoutByteOrderMark (result.body));
    auto* object = parsed.getDynamicObject();
    if (object == nullptr || parsed.isArray())
        return reply;

    // A missing key reads as an empty string, which none of the checks accept.
    const auto text = [object] (const char* key) { return object->getProperty (key).toString(); };

    // Trimmed before the checks, so the text that is checked is exactly the text that is stored.
    const auto latest = text ("latest_version").trim();
    const auto page = text ("page_url").trim();

    if (text ("status") != "ok" || text ("product") != productName || ! VersionNumber::isValid (latest)
        || ! isAcceptablePageUrl (page, baseUrl))
        return reply;

    reply.success = true;
    reply.latestVersion = latest;
    reply.pageUrl = page;
    return reply;
}
} // namespace orvo::update
