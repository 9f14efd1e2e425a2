#include "capture/PageAddress.h"

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace lanternix {

namespace fs = std::filesystem;

namespace {

// Letters and digits of ASCII, whatever the locale says of other bytes.
bool IsAsciiAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(unsigned char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":". Text after the
// colon that is only digits up to the end or a "/", "?" or "#" is a port,
// as in "localhost:8080/page", and then there is no scheme.
bool HasScheme(const std::string& text) {
    if (text.empty() || !IsAsciiAlpha(static_cast<unsigned char>(text[0]))) return false;
    std::size_t i = 1;
    while (i < text.size() &&
           (IsAsciiAlnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    // "localhost:8080/page": the letters stop at the colon and the digits run to '/', so it is a
    // port. In "about:blank" no digit follows the colon, so it is a scheme.
    if (i >= text.size() || text[i] != ':') return false;
    std::size_t j = i + 1;
    while (j < text.size() && IsAsciiDigit(static_cast<unsigned char>(text[j]))) ++j;
    const bool port = j > i + 1 && (j == text.size() || text[j] == '/' || text[j] == '?' || text[j] == '#');
    return !port;
}

std::string FileAddress(const fs::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string address = "file://";
    for (unsigned char c : fs::absolute(path).lexically_normal().string()) {
        if (IsAsciiAlnum(c) || std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos) {
            address.push_back(static_cast<char>(c));
        } else {
            address.push_back('%');
            address.push_back(hex[c >> 4]);
            address.push_back(hex[c & 15]);
        }
    }
    return address;
}

} // namespace

std::string NormalizeAddress(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    const std::string address = text.substr(first, last - first + 1);
    if (HasScheme(address)) return address;
    std::error_code error;
    // address is not empty here. With the error_code form, a path that cannot be checked counts as
    // absent instead of throwing. A leading '/' makes a file address whether or not the file
    // exists.
    if (address[0] == '/' || fs::exists(address, error)) return FileAddress(address);
    return "http://" + address;
}

TPageAddress::TPageAddress(const std::string& typed) : text_(NormalizeAddress(typed)) {}

TPageAddress TPageAddress::Checked(const std::string& typed) {
    TPageAddress address(typed);
    if (address.Empty()) throw std::invalid_argument("the URL is empty");
    return address;
}

} // namespace lanternix
