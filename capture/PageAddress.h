// TPageAddress: a page's address as the browser loads it, worked out once
// from the text typed (a command's argument, the window's address box, a
// line of a batch's list) and handed down as it is, so that no step below
// works it out again, nor looks at the file system for it again.
#pragma once

#include <string>

namespace lanternix {

// What a browser's address bar makes of typed text. Blanks around it are
// dropped; an address with a scheme ("https://...", "file:///...",
// "about:blank") stays as it is ("localhost:8080" is a host and a port,
// not a scheme); an absolute path, or a relative path that exists, becomes
// a file:// address with its special characters percent-encoded; anything
// else is a web address and gets "http://".
std::string NormalizeAddress(const std::string& text);

class TPageAddress {
public:
    TPageAddress() = default; // none: the view loads nothing
    // The typed text as NormalizeAddress makes it an address; empty when
    // it is only blanks.
    explicit TPageAddress(const std::string& typed);
    // The same, std::invalid_argument when nothing is left of it.
    static TPageAddress Checked(const std::string& typed);

    const std::string& Text() const { return text_; }
    bool Empty() const { return text_.empty(); }

private:
    std::string text_;
};

} // namespace lanternix
