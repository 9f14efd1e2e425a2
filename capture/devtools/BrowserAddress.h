// TBrowserAddress: the address of a browser that runs already, parsed once
// where it is given (--browser-url) and handed down whole. It may carry a
// token in its query, which the browser needs and nobody else may read:
// the address prints itself masked (Display), and only a connection asks
// for it whole (Secret).
#pragma once

#include <string>

namespace lanternix {

// The parts of a ws://, wss://, http:// or https:// address.
struct TEndpoint {
    bool Secure = false;
    bool WebSocket = false; // ws:// or wss://, against http:// or https://
    std::string Host;       // without the brackets of an IPv6 address
    std::string Port;       // the scheme's own when the address names none
    std::string Target;     // the path and query, at least "/"
};

// Splits an address; EBrowserError naming it when it is not one of the four
// kinds or has no host.
TEndpoint ParseEndpoint(const std::string& address);

class TBrowserAddress {
public:
    // ws:// or wss:// (the browser's DevTools WebSocket), http(s)://
    // host:port (whose /json/version names it), or webdriver+http(s)://
    // host:port (a Selenium Grid 4's). EBrowserError naming the address,
    // masked, when it is none of these or has no host.
    static TBrowserAddress Parse(const std::string& text);

    // A grid's: a WebDriver session is asked for there.
    bool WebDriver() const { return webDriver_; }
    // The browser's endpoint, or the grid's.
    const TEndpoint& Endpoint() const { return endpoint_; }
    // The address as given, token and all: to connect with, never to print.
    const std::string& Secret() const { return text_; }
    // The address for messages, with any token in it masked.
    std::string Display() const;

private:
    std::string text_;
    bool webDriver_ = false;
    TEndpoint endpoint_;
};

// The text with the value of every token= of a query ("?token=",
// "&token=", ";token=") shown as ***.
std::string MaskTokens(const std::string& text);

} // namespace lanternix
