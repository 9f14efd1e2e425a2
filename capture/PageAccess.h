// How the browser presents itself to the page's site before the page is
// loaded: cookies, request headers, a user agent, answers to HTTP
// authentication, and the media the page is shown on.
#pragma once

#include "capture/Page.h"

#include <string>
#include <utility>
#include <vector>

namespace lanternix {

struct TPageAccess {
    // Cookies for the page's own site: name and value.
    std::vector<std::pair<std::string, std::string>> Cookies;
    // Headers sent with every request of the page, whatever its site:
    // name and value.
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string UserAgent; // empty: the browser's own
    // HTTP basic or digest authentication, answered only for the page's
    // own site (scheme, host and port); never shown or written anywhere.
    std::string User;
    std::string Password;
    bool Dark = false;          // prefers-color-scheme: dark
    bool ReducedMotion = false; // prefers-reduced-motion: reduce
    bool Print = false;         // the print media type

    bool Authenticates() const { return !User.empty(); }
};

// "NAME=VALUE", "Name: value", "USER:PASSWORD"; each throws
// std::invalid_argument saying what is wrong (never quoting a password).
std::pair<std::string, std::string> ParseCookie(const std::string& text);
std::pair<std::string, std::string> ParseHeader(const std::string& text);
std::pair<std::string, std::string> ParseCredentials(const std::string& text);

// "https://Example.org:443/a?b" -> "https://example.org": scheme, host and
// a port other than the scheme's own; empty for an address without a host.
std::string OriginOf(const std::string& address);

// Sets everything up on the page before it loads address (as normalized).
// Fails with EBrowserError when the browser refuses a part of it.
void OpenAccess(TPage& page, const TPageAccess& access, const std::string& address);

} // namespace lanternix
