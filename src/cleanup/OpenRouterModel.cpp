/*
 * Turns price texts into numbers and prices into short labels. A text must pass a strict grammar
 * check before it is converted, so price() gives a finite value of 0 or more, or nothing.
 * hostRange() applies it to each host in a reply and keeps the lowest and highest typical cost.
 * The label methods scale dollars per token to a thousand uses or a million tokens. Nothing is
 * kept between calls but a C locale, made once, which matters because hostRange() runs on worker
 * threads.
 */
#include "cleanup/OpenRouterModel.h"

#include "support/Json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace tamblor {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// sign? (digits ("." digits?)? | "." digits) (("e" | "E") sign? digits)?
bool isDecimalNumber(std::string_view text)
{
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < text.size() && isDigit(text[at]))
            ++at;
        return at - start;
    };
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    std::size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    // Digits on either side of the point will do: "5." and ".5" pass, "." fails.
    if (mantissa == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (digits() == 0)
            return false;
    }
    // Anything left over fails the text: "1.5 " stops at 3 of 4 characters.
    return at == text.size();
}

std::optional<double> decimalNumber(std::string_view text)
{
    // Needed first, because from_chars would accept "inf" and "nan" and stop quietly at trailing
    // text.
    if (!isDecimalNumber(text))
        return std::nullopt;
    // from_chars takes no "+" sign.
    const std::string_view unsigned_ = text.starts_with('+') ? text.substr(1) : text;
    double value = 0;
    const auto [end, error] = std::from_chars(unsigned_.data(), unsigned_.data() + unsigned_.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large (not finite) or too small (rounds towards 0): strtod in the C locale tells which.
        static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        // from_chars leaves value untouched when out of range. Here "1e400" becomes infinite and
        // is refused below, while "1e-400" becomes 0 and is accepted. The string copy supplies the
        // terminating null.
        value = ::strtod_l(std::string(unsigned_).c_str(), nullptr, cLocale);
    } else if (error != std::errc() || end != unsigned_.data() + unsigned_.size()) {
        return std::nullopt;
    }
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string dollars(double value, int decimals)
{
    return fmt::format("${:.{}f}", value, decimals);
}

} // namespace

std::string OpenRouterModel::vendorID() const
{
    std::size_t start = 0;
    // "<=" lets start reach the end of the id. "/acme/x" skips the empty first part and gives
    // "acme"; "//" runs out of parts and falls through to the whole id.
    while (start <= id.size()) {
        const std::size_t slash = std::min(id.find('/', start), id.size());
        if (slash > start)
            return id.substr(start, slash - start);
        start = slash + 1;
    }
    return id;
}

std::string OpenRouterModel::vendorLabel() const
{
    // The first ": " decides, and the blank is required: "Acme: Pro: X" gives "Acme", "Acme:Pro"
    // falls back to the id.
    const auto colon = name.find(": ");
    if (colon != std::string::npos)
        return name.substr(0, colon);
    return vendorID();
}

std::string OpenRouterModel::perMillion(double price)
{
    // Rounding to four decimals first keeps floating-point noise from pushing 0.1 below the limit,
    // which would print "$0.100" instead of "$0.10".
    const double v = std::round(price * 1'000'000 * 10'000) / 10'000;
    if (v == 0)
        return "$0";
    return dollars(v, v >= 0.1 ? 2 : 3);
}

std::string OpenRouterModel::perThousand(double cost)
{
    const double v = cost * 1000;
    if (v == 0)
        return "$0";
    return dollars(v, v < 0.01 ? 3 : 2);
}

std::string OpenRouterModel::priceLabel() const
{
    if (isFree())
        return "free · rate-limited";
    // At $0.15 and $0.60 per million: 350 × 0.00000015 + 120 × 0.0000006 = 0.0001245, times 1000
    // is 0.1245, shown as "$0.12".
    const double perThousandDictations = typicalCost() * 1000;
    const std::string typical
        = perThousandDictations < 0.01 ? std::string("< $0.01") : "≈ " + dollars(perThousandDictations, 2);
    return perMillion(promptPrice) + " in · " + perMillion(completionPrice) + " out /1M · " + typical
        + " per 1k dictations";
}

// The first case that applies wins: free, then the average really paid, then the listed price,
// widened to a host range when the routing may pick a dearer host.
std::string OpenRouterModel::pickerPriceLine(OpenRouterRouting routing,
    const std::optional<PaidPrices::Average>& paid,
    const std::optional<CostRange>& hosts,
    std::string_view unit) const
{
    const std::string perUnit = " per 1k " + std::string(unit);
    if (isFree())
        return "Free · rate-limited";
    if (paid)
        return "You pay ≈ " + perThousand(paid->cost) + perUnit + " · your last " + std::to_string(paid->count);
    const double typical = typicalCost();
    const std::string listed = perThousand(typical) + perUnit;
    const std::string detail = perMillion(promptPrice) + " / " + perMillion(completionPrice) + " per 1M";
    if (!OpenRouterRoutings::mayUsePricierHost(routing))
        return listed + " · " + detail;
    if (!hosts)
        return "From " + listed;
    // A range is shown when the dearest host is over 20% above the larger of the two lower
    // figures. With lowest 0.0001 and typical 0.00012 the limit is 0.000144: an upper bound of
    // 0.00014 keeps the plain line, 0.0002 gives "$0.10–0.20".
    if (hosts->upperBound > 1.2 * std::max(hosts->lowerBound, typical)) {
        std::string upper = perThousand(hosts->upperBound);
        if (upper.starts_with('$'))
            upper.erase(0, 1);
        return perThousand(std::min(typical, hosts->lowerBound)) + "–" + upper + perUnit + ", by host";
    }
    return listed + " · " + detail;
}

std::optional<double> OpenRouterModel::price(std::string_view text)
{
    const auto value = decimalNumber(text);
    if (!value || !(*value >= 0))
        return std::nullopt;
    return value;
}

std::optional<CostRange> OpenRouterModel::hostRange(std::string_view endpointsReply)
{
    std::vector<double> costs;
    try {
        const auto document = parseJson(endpointsReply);
        const JsonReader root(document);
        for (const JsonReader& host : root.at("data").at("endpoints").elements()) {
            const auto pricing = host.member("pricing");
            if (!pricing)
                continue;
            const auto prompt = pricing->optional<std::string>("prompt");
            const auto completion = pricing->optional<std::string>("completion");
            if (!prompt || !completion)
                continue;
            const auto promptPrice = price(*prompt);
            const auto completionPrice = price(*completion);
            // Costs are combined per host, since mixing one host's prompt price with another's
            // completion price would give a figure nobody charges.
            if (promptPrice && completionPrice)
                costs.push_back(typicalCost(*promptPrice, *completionPrice));
        }
    } catch (const JsonError&) {
        // One wrong type discards the costs gathered so far as well.
        return std::nullopt;
    }
    if (costs.empty())
        return std::nullopt;
    // Needs at least one cost, as checked above; a single host gives equal bounds.
    const auto [lowest, highest] = std::minmax_element(costs.begin(), costs.end());
    return CostRange{*lowest, *highest};
}

} // namespace tamblor
