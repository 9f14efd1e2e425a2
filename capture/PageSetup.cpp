#include "capture/PageSetup.h"

#include "capture/devtools/BrowserError.h"

#include <nlohmann/json.hpp>

namespace lanternix {

using nlohmann::json;

namespace {

// Adds a style element, or refreshes the one of that name, at the end of
// the document's head, so that its rules come after the page's own. The
// texts reach the script as JSON strings, never as script.
void PutStyle(TPage& page, const std::string& name, const std::string& css) {
    page.RunScript("(() => {"
                   "  const name = " + json(name).dump() + ";"
                   "  let style = document.querySelector('style[data-lanternix=\"' + name + '\"]');"
                   "  if (!style) { style = document.createElement('style'); style.dataset.lanternix = name; }"
                   "  style.textContent = " + json(css).dump() + ";"
                   "  (document.head || document.documentElement).appendChild(style);"
                   "  return true;"
                   "})()");
}

void CheckSelectors(TPage& page, const std::vector<std::string>& selectors) {
    for (const std::string& selector : selectors) {
        const std::string valid = page.RunScript("(() => { try { document.querySelector(" + json(selector).dump() +
                                                 "); return true; } catch (e) { return false; } })()");
        if (valid != "true") throw EBrowserError("the selector is not valid CSS: " + selector);
    }
}

} // namespace

void HideAgain(TPage& page, const TPageShaping& shaping) {
    if (shaping.Hide.empty() && shaping.Remove.empty()) return;
    std::string css;
    for (const std::string& selector : shaping.Hide) css += selector + " { visibility: hidden !important; }\n";
    for (const std::string& selector : shaping.Remove) css += selector + " { display: none !important; }\n";
    PutStyle(page, "hide", css);
}

void ShapePage(TPage& page, const TPageShaping& shaping) {
    CheckSelectors(page, shaping.Hide);
    CheckSelectors(page, shaping.Remove);
    if (!shaping.Css.empty()) PutStyle(page, "css", shaping.Css);
    if (!shaping.Script.empty()) {
        try {
            // Indirect eval runs it as a script of the page's own would run,
            // in the global scope; a promise it gives is waited for, and its
            // value, which may be anything, is left in the page.
            page.RunScript("Promise.resolve((0, eval)(" + json(shaping.Script).dump() + ")).then(() => true)");
        } catch (const EBrowserError& error) {
            std::string message = error.what();
            const std::string prefix = "a script in the page failed: ";
            if (message.compare(0, prefix.size(), prefix) == 0) message.erase(0, prefix.size());
            message = message.substr(0, message.find('\n')); // the message, without the stack under it
            throw EBrowserError("the script given to run in the page failed: " + message);
        }
    }
    HideAgain(page, shaping);
}

} // namespace lanternix
