/*
 * Turns a browser address given as text into the parts a connection needs, and hides any token in
 * it wherever the address is printed. ParseEndpoint reads the scheme, then the host and port, then
 * the path and query, and reports every fault with the address passed through MaskTokens.
 * TBrowserAddress::Parse strips a webdriver+ prefix before it splits the rest, and keeps the full
 * text for Secret.
 */
#include "capture/devtools/BrowserAddress.h"

#include "capture/devtools/BrowserError.h"
#include "capture/devtools/WebDriverSession.h"

#include <algorithm>

namespace lanternix {

namespace {

// Lowercases ASCII letters only and copies every other byte as it is, whatever the locale.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return text;
}

} // namespace

TEndpoint ParseEndpoint(const std::string& address) {
    auto fail = [&](const std::string& why) {
        return EBrowserError("the browser address \"" + MaskTokens(address) + "\" " + why);
    };
    const auto colon = address.find("://");
    if (colon == std::string::npos) throw fail("has no scheme (ws://, wss://, http:// or https://)");
    const std::string scheme = Lower(address.substr(0, colon));
    TEndpoint endpoint;
    if (scheme == "ws" || scheme == "http") {
        endpoint.Port = "80";
    } else if (scheme == "wss" || scheme == "https") {
        endpoint.Secure = true;
        endpoint.Port = "443";
    } else {
        throw fail("is not a ws://, wss://, http:// or https:// address");
    }
    // Only ws and wss begin with 'w' among the four schemes accepted above.
    endpoint.WebSocket = scheme[0] == 'w';

    const std::string rest = address.substr(colon + 3);
    // The authority ends at the first '/', '?' or '#'. For example, "h:9222?x=1#f" gives the
    // target "?x=1#f", then "?x=1", then "/?x=1". A bare "h#f" gives an empty target, which
    // becomes "/".
    const auto pathStart = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, pathStart);
    endpoint.Target = pathStart == std::string::npos ? "/" : rest.substr(pathStart);
    endpoint.Target = endpoint.Target.substr(0, endpoint.Target.find('#'));
    if (endpoint.Target.empty() || endpoint.Target[0] != '/') endpoint.Target.insert(0, "/");
    if (authority.find('@') != std::string::npos) throw fail("has a user name in it, which the browser takes no use of");

    std::string port;
    // A bracketed IPv6 host keeps its colons. For example, "[::1]:9222" gives the host "::1" and
    // the port "9222". Any other authority splits at its last colon.
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) throw fail("has an unclosed [");
        endpoint.Host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty() && after[0] != ':') throw fail("has something after its host");
        if (!after.empty()) port = after.substr(1);
    } else if (const auto sep = authority.rfind(':'); sep != std::string::npos) {
        endpoint.Host = authority.substr(0, sep);
        port = authority.substr(sep + 1);
        if (port.empty()) throw fail("has no port after its colon");
    } else {
        endpoint.Host = authority;
    }
    if (endpoint.Host.empty()) throw fail("has no host");
    if (!port.empty()) {
        // At most five digits, so stoi cannot overflow. "0" and "70000" are both refused.
        const bool digits = port.size() <= 5 && std::all_of(port.begin(), port.end(), [](unsigned char c) {
            return c >= '0' && c <= '9';
        });
        if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535) throw fail("has no valid port");
        endpoint.Port = port;
    }
    return endpoint;
}

TBrowserAddress TBrowserAddress::Parse(const std::string& text) {
    TBrowserAddress address;
    address.text_ = text;
    address.webDriver_ = IsWebDriverAddress(text);
    address.endpoint_ = ParseEndpoint(address.webDriver_ ? text.substr(text.find('+') + 1) : text);
    return address;
}

std::string TBrowserAddress::Display() const { return MaskTokens(text_); }

std::string MaskTokens(const std::string& text) {
    std::string masked;
    std::size_t from = 0;
    for (std::size_t at = 0; (at = text.find("token=", at)) != std::string::npos; at += 6) {
        const bool named = at > 0 && (text[at - 1] == '?' || text[at - 1] == '&' || text[at - 1] == ';');
        if (!named) continue;
        const std::size_t end = std::min(text.find_first_of("&#; \t\r\n\"'<>)", at + 6), text.size());
        if (end == at + 6) continue;
        masked += text.substr(from, at + 6 - from) + "***";
        from = end;
    }
    return masked + text.substr(from);
}

} // namespace lanternix
