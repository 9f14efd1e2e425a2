#include "cli/CaptureOptions.h"

#include "capture/WebSocketTransport.h"

#include <cmath>
#include <cstdlib>
#include <tuple>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lanternix::cli {

const std::vector<TOptionDef>& CaptureOptionDefs() {
    static const std::vector<TOptionDef> defs = {
        {"--width", "-w", true},   {"--scale", nullptr, true},    {"--view-height", nullptr, true},
        {"--timeout", nullptr, true}, {"--wait", nullptr, true},   {"--wait-for", nullptr, true},
        {"--no-settle", nullptr, false}, {"--selector", nullptr, true}, {"--padding", nullptr, true},
        {"--clip", nullptr, true},     {"--hide", nullptr, true},     {"--remove", nullptr, true},
        {"--css", nullptr, true},      {"--js", nullptr, true},       {"--cookie", nullptr, true},
        {"--header", nullptr, true},   {"--user-agent", nullptr, true}, {"--auth", nullptr, true},
        {"--dark", nullptr, false},    {"--reduced-motion", nullptr, false}, {"--print", nullptr, false},
        {"--browser-url", nullptr, true},
    };
    return defs;
}

void ReadWidth(const std::string& text, TCaptureRequest& request) {
    request.PageWidth = 0;
    if (text == "1280") {
        request.Width = TPageWidth::Radio1280;
    } else if (text == "1024") {
        request.Width = TPageWidth::Radio1024;
    } else if (text == "800") {
        request.Width = TPageWidth::Radio800;
    } else {
        request.PageWidth = ParseBoundedInt("-w", text, kMinPageWidth, kMaxPageWidth);
    }
}

double ParseScale(const std::string& text) {
    // Digits, at most one point and two decimals: "2", "1.5", "1.25".
    const std::size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const bool digits = !whole.empty() && whole.size() <= 2 && whole.find_first_not_of("0123456789") == std::string::npos &&
                        fraction.find_first_not_of("0123456789") == std::string::npos &&
                        (point == std::string::npos || !fraction.empty());
    if (digits && fraction.size() <= 2) {
        const int hundredths = std::stoi(whole) * 100 + (fraction.empty() ? 0 : std::stoi((fraction + "0").substr(0, 2)));
        if (hundredths >= 100 && hundredths <= 400) return hundredths / 100.0;
    }
    throw TUsageError("--scale must be a number from 1 to 4 with two decimals at most, not '" + text + "'");
}

std::string TextOrFile(const std::string& option, const std::string& value) {
    if (value.empty()) throw TUsageError(option + " needs a text, or @ and a file");
    if (value[0] != '@') return value;
    const std::string name = value.substr(1);
    std::ifstream in(name, std::ios::binary);
    if (name.empty() || !in) throw std::runtime_error("cannot read " + (name.empty() ? std::string("''") : name) + " for " + option);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + name + " for " + option);
    return text.str();
}

TCaptureRequest CaptureRequestOf(const TParsedArgs& args) {
    TCaptureRequest request;
    if (const std::string* text = args.Value("--width")) ReadWidth(*text, request);
    if (const std::string* text = args.Value("--scale")) request.Scale = ParseScale(*text);
    if (const std::string* text = args.Value("--timeout"))
        request.Timeout = std::chrono::seconds(ParseBoundedInt("--timeout", *text, 1, 86400));
    if (const std::string* text = args.Value("--wait"))
        request.Ready.Delay = std::chrono::milliseconds(ParseBoundedInt("--wait", *text, 0, 3'600'000));
    if (const std::string* text = args.Value("--view-height"))
        request.WindowHeight = ParseBoundedInt("--view-height", *text, 1, kMaxWindowHeight);
    if (const std::string* text = args.Value("--wait-for")) {
        if (text->find_first_not_of(" \t\r\n") == std::string::npos) throw TUsageError("--wait-for needs a selector");
        request.Ready.WaitFor = *text;
    }
    request.Ready.Settle = !args.Flag("--no-settle");
    if (const std::string* text = args.Value("--selector")) {
        if (text->find_first_not_of(" \t\r\n") == std::string::npos) throw TUsageError("--selector needs a selector");
        request.Selector = *text;
    }
    if (const std::string* text = args.Value("--padding")) {
        if (request.Selector.empty()) throw TUsageError("--padding goes with --selector");
        request.Padding = ParseBoundedInt("--padding", *text, 0, kMaxPadding);
    }
    for (const char* option : {"--hide", "--remove"})
        for (const std::string& selector : args.ValuesOf(option)) {
            if (selector.find_first_not_of(" \t\r\n") == std::string::npos)
                throw TUsageError(std::string(option) + " needs a selector");
            (option == std::string("--hide") ? request.Shaping.Hide : request.Shaping.Remove).push_back(selector);
        }
    if (const std::string* text = args.Value("--css")) request.Shaping.Css = TextOrFile("--css", *text);
    if (const std::string* text = args.Value("--js")) request.Shaping.Script = TextOrFile("--js", *text);
    try {
        for (const std::string& text : args.ValuesOf("--cookie")) request.Access.Cookies.push_back(ParseCookie(text));
        for (const std::string& text : args.ValuesOf("--header")) request.Access.Headers.push_back(ParseHeader(text));
        // The environment keeps the password off the command line, where
        // every user of the machine can read it.
        const std::string* auth = args.Value("--auth");
        const char* fromEnvironment = std::getenv("LANTERNIX_AUTH");
        if (auth || (fromEnvironment && *fromEnvironment)) {
            std::tie(request.Access.User, request.Access.Password) = ParseCredentials(auth ? *auth : fromEnvironment);
        }
    } catch (const std::invalid_argument& error) {
        throw TUsageError(error.what());
    }
    if (const std::string* text = args.Value("--user-agent")) {
        if (text->empty() || text->find_first_of("\r\n") != std::string::npos)
            throw TUsageError("--user-agent needs one line of text");
        request.Access.UserAgent = *text;
    }
    request.Access.Dark = args.Flag("--dark");
    request.Access.ReducedMotion = args.Flag("--reduced-motion");
    request.Access.Print = args.Flag("--print");
    for (const std::string& url : args.ValuesOf("--browser-url")) {
        try {
            ParseEndpoint(url);
        } catch (const std::exception& error) {
            throw TUsageError(std::string("--browser-url: ") + error.what());
        }
        request.BrowserUrl = url;
    }
    if (const std::string* text = args.Value("--clip")) {
        if (!request.Selector.empty()) throw TUsageError("--clip and --selector cannot go together");
        request.Clip = ParsePageArea(*text);
        if (!request.Clip) throw TUsageError("--clip must be X,Y,WIDTH,HEIGHT in whole pixels, not '" + *text + "'");
    }
    return request;
}

} // namespace lanternix::cli
