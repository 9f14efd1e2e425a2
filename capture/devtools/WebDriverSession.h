// A browser of a Selenium Grid 4 (webdriver+http://HOST:PORT, or
// webdriver+https://): a WebDriver session asked for Chrome, whose se:cdp
// capability is the DevTools WebSocket of that session's browser. The grid
// often names itself there by a host name of its own network (a container's
// name); the grid's address as we reach it takes its place. The session is
// deleted when the transport goes, so that the grid's slot is free again.
#pragma once

#include "capture/devtools/Transport.h"
#include "capture/devtools/BrowserAddress.h"

#include <memory>
#include <string>

namespace lanternix {

// Whether the address is a grid's: webdriver+http:// or webdriver+https://.
bool IsWebDriverAddress(const std::string& address);

// The se:cdp address with its host replaced by the grid's.
std::string CdpAddressOnGrid(const std::string& cdp, const std::string& gridHost);

// Opens a session on the grid and connects to its browser by the deadline;
// EBrowserError saying why not (the grid's answer, when it gave one). The
// session is deleted when the transport is destroyed.
std::unique_ptr<TTransport> ConnectWebDriver(const TBrowserAddress& address, TTransport::Clock::time_point deadline);

} // namespace lanternix
