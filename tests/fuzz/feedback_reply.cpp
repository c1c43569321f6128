// The feedback service's reply as the HTTP layer hands it over: the body bytes as its text, with
// status 200 and with 429, read as the feedback form reads them. A reply the guard lets through
// must be shallow enough for the framework's recursive JSON parser; every reply maps to a code.
#include "FuzzSupport.h"

#include "services/FeedbackProtocol.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    orvo::net::Result reply;
    reply.status = orvo::net::Result::ok;
    reply.body = orvo::net::Result::bodyText (data, size);

    for (const int httpCode : { 200, 429 })
    {
        reply.httpCode = httpCode;
        const auto result = orvo::help::FeedbackProtocol::interpretReply (reply);
        if (result.code.isEmpty())
            fuzz::fail ("a feedback reply maps to an empty code");
        if (httpCode == 429 && (result.ok || result.code != "rate_limited"))
            fuzz::fail ("a 429 reply is not read as rate_limited");
    }
    return 0;
}
