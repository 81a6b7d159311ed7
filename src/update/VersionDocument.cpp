/*
 * Builds the request for the version document and takes checked values out of the answer. Reading
 * a body parses it as JSON, requires an object and extracts the version in one go. An address is
 * looked up separately in the parsed document and handed out only if its scheme and host match the
 * service. Unusable input gives an empty result here, not an exception of the JSON parser.
 */
#include "update/VersionDocument.h"

#include "support/CurlLibrary.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

namespace tamblor {
namespace {

// The document is a few hundred bytes; anything much larger isn't it.
constexpr std::size_t maxDocumentBytes = 1024 * 1024;

// Tabs and the Unicode space separators (not line breaks).
bool isHorizontalSpace(UChar32 c)
{
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

// Works on whole UTF-8 characters, so a multi-byte space such as U+00A0 is trimmed without cutting
// another character apart. An ill-formed sequence yields a negative code, which is no space and
// ends the trimming. Text of spaces alone gives an empty view.
std::string_view trimmedHorizontally(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (!isHorizontalSpace(c))
            break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (!isHorizontalSpace(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// The scheme and host of an address as the URL parser reports them.
std::optional<std::pair<std::string, std::string>> schemeAndHost(const std::string& address)
{
    const CurlLibrary& curl = CurlLibrary::get();
    std::unique_ptr<CURLU, decltype(CurlLibrary::urlCleanup)> parsed(curl.url(), curl.urlCleanup);
    // With no flags set, libcurl doesn't guess a missing scheme, so an address without one is
    // refused.
    if (!parsed || curl.urlSet(parsed.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* scheme = nullptr;
    char* host = nullptr;
    const bool found = curl.urlGet(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
        && curl.urlGet(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
    std::optional<std::pair<std::string, std::string>> parts;
    if (found)
        parts.emplace(scheme, host);
    // libcurl allocated these strings, so its own free releases them, after the copies are made. A
    // part that wasn't read is still null, which curl_free accepts.
    curl.free(scheme);
    curl.free(host);
    return parts;
}

} // namespace

HttpRequest
VersionDocument::request(const UpdateService& service, HttpHeaders headers, std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.url = service.endpoint();
    request.headers = std::move(headers);
    request.timeout = timeout;
    // Connecting may use up the whole time limit; it gets no shorter one of its own.
    request.connectTimeout = timeout;
    request.maxResponseBytes = maxDocumentBytes;
    request.routing = service.routing;
    return request;
}

std::optional<VersionDocument::Versioned> VersionDocument::read(std::string_view body)
{
    // The false turns exceptions off: a malformed body gives a discarded value, which isn't an
    // object.
    auto document = nlohmann::json::parse(body, nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    auto found = version(document);
    if (!found)
        return std::nullopt;
    return Versioned{std::move(document), std::move(*found)};
}

std::optional<std::string> VersionDocument::version(const nlohmann::json& document)
{
    const auto found = document.find("version");
    if (found == document.end() || !found->is_string())
        return std::nullopt;
    const std::string& text = found->get_ref<const std::string&>();
    std::string_view trimmed = trimmedHorizontally(text);
    if (trimmed.empty())
        return std::nullopt;
    // Trimming comes first and isn't repeated, and one "v" goes: " v1.4.0 " gives "1.4.0", but
    // "vv1" gives "v1".
    if (trimmed.front() == 'v')
        trimmed.remove_prefix(1);
    if (trimmed.empty())
        return std::nullopt; // a lone "v" names no version
    return std::string(trimmed);
}

std::optional<std::string>
VersionDocument::serviceAddress(const nlohmann::json& document, std::string_view key, const UpdateService& service)
{
    const auto found = document.find(key);
    if (found == document.end() || !found->is_string())
        return std::nullopt;
    const std::string& address = found->get_ref<const std::string&>();
    // The host is compared as parsed, since a mere prefix check would also accept a longer host
    // name that begins with the service's.
    const auto parts = schemeAndHost(address);
    if (!parts || parts->first != "https" || (parts->second != service.webHost() && parts->second != service.domain))
        return std::nullopt;
    return address;
}

} // namespace tamblor
