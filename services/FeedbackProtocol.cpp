/*
 * Turns a feedback message into the JSON request body and a transport result into the short code
 * the form shows. Replies are checked in stages, from transport status to HTTP code to size and
 * nesting, and only then parsed, so each stage can rely on the ones before it.
 */
#include "services/FeedbackProtocol.h"

#include "services/JsonGuard.h"

namespace orvo::help
{
juce::String FeedbackProtocol::requestBody (const juce::String& category, const juce::String& message,
                                            const ProductStrings& product, const juce::String& osName,
                                            const juce::String& dawName)
{
    // The juce::var created at the end takes shared ownership of this object and frees it.
    auto* object = new juce::DynamicObject();
    // The limits count characters, not UTF-8 bytes, so the encoded value can be longer.
    const auto add = [object] (const char* key, const juce::String& value, int maxLength)
    { object->setProperty (key, value.substring (0, maxLength)); };

    add ("category", category, 32);
    add ("message", message.trim(), maxMessageLength);
    add ("plugin_name", product.name, 32);
    add ("plugin_version", product.version, 32);
    add ("os_name", osName, 64);
    add ("daw_name", dawName, 64);
    return juce::JSON::toString (juce::var (object), true);
}

bool FeedbackProtocol::isReasonableJsonObject (const juce::String& body)
{
    return net::isShallowJsonObject (body, maxNesting, static_cast<size_t> (maxReplyBytes));
}

Result FeedbackProtocol::interpretReply (const net::Result& reply)
{
    // A timeout, a cancelled request and an oversized reply all end up as "bad_response".
    switch (reply.status)
    {
        case net::Result::ok: break;
        case net::Result::connectionFailed: return { false, "network_unreachable" };
        default: return { false, "bad_response" };
    }

    // Tested before the general check, which would turn it into "http_429" and lose the form's
    // rate limit wording.
    if (reply.httpCode == 429)
        return { false, "rate_limited" };
    if (reply.httpCode != 200)
        return { false, "http_" + juce::String (reply.httpCode) };
    if (reply.body.isEmpty() || ! isReasonableJsonObject (reply.body))
        return { false, "bad_response" };

    const auto parsed = juce::JSON::parse (net::withoutByteOrderMark (reply.body));
    auto* object = parsed.getDynamicObject();
    if (object == nullptr || parsed.isArray())
        return { false, "bad_response" };

    // HTTP 200 alone is not success: the body's status must be exactly "ok".
    const bool ok = object->getProperty ("status").toString() == "ok";
    const auto& message = object->getProperty ("message");
    const auto text = message.isString() ? message.toString() : juce::String();
    return { ok, text.isNotEmpty() ? text : juce::String (ok ? "received" : "error") };
}
} // namespace orvo::help
