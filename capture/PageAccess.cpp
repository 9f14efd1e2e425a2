/*
 * Turns the user's cookie, header and credential texts into name-value pairs, refusing malformed
 * ones with std::invalid_argument, and applies a TPageAccess to a TPage before the page loads.
 * OriginOf cuts an address down to scheme, host and a port other than the scheme's own. OpenAccess
 * uses it to compare each authentication challenge with the page's own address. The setters are
 * called only for the parts the access holds, so an engine that cannot do an unused part is never
 * asked to. The answering handler counts challenges per origin and refuses once the count passes
 * kAuthAttempts.
 */
#include "capture/PageAccess.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace lanternix {

namespace {

// A challenge that the same credentials have failed this often is refused,
// rather than asked again and again.
constexpr int kAuthAttempts = 3;

// The characters of an HTTP token, allowed in cookie and header names: ASCII letters and digits
// plus these symbols, whatever the locale says.
bool IsTokenChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Bytes below 0x20 and DEL; bytes of 0x80 and above pass, since the lambda sees them as unsigned.
bool HasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Drops only spaces and tabs at both ends; text made of nothing else gives an empty string.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

// The name ends at the first '=', so the value may hold more: "a=b=c" gives a and b=c. The value
// may be empty.
std::pair<std::string, std::string> ParseCookie(const std::string& text) {
    const auto equals = text.find('=');
    const std::string name = text.substr(0, equals);
    if (equals == std::string::npos || name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return IsTokenChar(c); }))
        throw std::invalid_argument("a cookie must be NAME=VALUE, not '" + text + "'");
    const std::string value = text.substr(equals + 1);
    if (HasControl(value) || value.find_first_of(";, \"\\") != std::string::npos)
        throw std::invalid_argument("the value of the cookie " + name + " cannot hold a space, ';', ',', '\"' or '\\'");
    return {name, value};
}

std::pair<std::string, std::string> ParseHeader(const std::string& text) {
    const auto colon = text.find(':');
    const std::string name = text.substr(0, colon);
    if (colon == std::string::npos || name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return IsTokenChar(c); }))
        throw std::invalid_argument("a header must be \"Name: value\", not '" + text + "'");
    // Blanks around the value are dropped before the check, so only control bytes inside it are
    // refused.
    const std::string value = Trim(text.substr(colon + 1));
    if (HasControl(value)) throw std::invalid_argument("the value of the header " + name + " cannot hold a line break");
    return {name, value};
}

// Split at the first colon, so the password may hold colons and may be empty, while the user may
// not be empty. The message never repeats the text, which holds the password.
std::pair<std::string, std::string> ParseCredentials(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || HasControl(text))
        throw std::invalid_argument("the credentials must be USER:PASSWORD");
    return {text.substr(0, colon), text.substr(colon + 1)};
}

std::string OriginOf(const std::string& address) {
    const auto colon = address.find("://");
    if (colon == std::string::npos || colon == 0) return {};
    const std::string scheme = Lower(address.substr(0, colon));
    std::string authority = address.substr(colon + 3, address.find_first_of("/?#", colon + 3) - colon - 3);
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    authority = Lower(authority);
    if (authority.empty()) return {};
    const std::string defaultPort = scheme == "http" ? ":80" : scheme == "https" ? ":443" : "";
    if (!defaultPort.empty() && authority.size() > defaultPort.size() &&
        authority.compare(authority.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
        authority.erase(authority.size() - defaultPort.size());
    return scheme + "://" + authority;
}

void OpenAccess(TPage& page, const TPageAccess& access, const std::string& address) {
    for (const auto& [name, value] : access.Cookies) page.SetCookie(name, value, address);
    if (!access.Headers.empty()) page.SetExtraHeaders(access.Headers);
    if (!access.UserAgent.empty()) page.SetUserAgent(access.UserAgent);
    if (access.Dark || access.ReducedMotion || access.Print)
        page.EmulateMedia({.Print = access.Print, .Dark = access.Dark, .ReducedMotion = access.ReducedMotion});
    if (!access.Authenticates()) return;

    // A challenge of the page's own site gets the credentials, any other is
    // refused; so is one that the same credentials have failed too often.
    auto attempts = std::make_shared<std::map<std::string, int>>();
    // The count lives in a shared map, so every copy of the handler counts in the same place. An
    // empty origin, as for an address without a host, refuses every challenge.
    page.AnswerAuthentication([origin = OriginOf(address), attempts, user = access.User,
                               password = access.Password](const TAuthChallenge& challenge) {
        const std::string from = OriginOf(challenge.Origin);
        // Short-circuit: only a challenge of the page's own origin that is not from a proxy is
        // counted, and each one raises the count, so the fourth is refused.
        if (origin.empty() || from != origin || challenge.Proxy || ++(*attempts)[from] > kAuthAttempts)
            return std::optional<TCredentials>();
        return std::optional<TCredentials>(TCredentials{user, password});
    });
}

} // namespace lanternix
