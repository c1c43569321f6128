// The update check's reply as the HTTP layer hands it over: the body bytes as its text with status
// 200, evaluated against the product and the service's base URL. An accepted reply must carry
// a valid version and a page on the service; a refused one carries nothing.
#include "FuzzSupport.h"

#include "services/UpdateReply.h"
#include "services/VersionNumber.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    orvo::net::Result reply;
    reply.status = orvo::net::Result::ok;
    reply.httpCode = 200;
    reply.body = orvo::net::Result::bodyText (data, size);

    const juce::String baseUrl ("https://service.orvo-audio.invalid");
    const auto evaluated = orvo::update::UpdateReply::evaluate (reply, "RQ-5", baseUrl);
    if (evaluated.success)
    {
        if (! orvo::update::VersionNumber::isValid (evaluated.latestVersion))
            fuzz::fail ("an accepted reply has an invalid version");
        if (! orvo::update::UpdateReply::isAcceptablePageUrl (evaluated.pageUrl, baseUrl))
            fuzz::fail ("an accepted reply has a page off the service");
    }
    else if (evaluated.latestVersion.isNotEmpty() || evaluated.pageUrl.isNotEmpty())
    {
        fuzz::fail ("a refused reply carries fields");
    }
    return 0;
}
