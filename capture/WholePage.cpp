#include "capture/WholePage.h"

namespace lanternix {

namespace {

// The rules that say `content-visibility: auto` are found in the style
// sheets the page can read and overridden by a sheet of ours with the same
// selectors, after the page's own and !important, so that elements added
// afterwards are covered too; inline styles are overridden inline. Sheets
// from another origin (every linked sheet of a file:// page) cannot be
// read: their elements are found one by one from the computed style
// instead, a walk over the whole document (0.14 s for 15,000 elements).
const char* const kShowSkippedScript = R"JS((() => {
  const selectors = new Set();
  let unreadable = false;
  const visit = (rules) => {
    for (const rule of rules) {
      if (rule.style && rule.selectorText && rule.style.getPropertyValue('content-visibility') === 'auto')
        selectors.add(rule.selectorText);
      let inner = null;
      try { inner = rule.cssRules || (rule.styleSheet && rule.styleSheet.cssRules); } catch (e) { unreadable = true; }
      if (inner) visit(inner);
    }
  };
  for (const sheet of document.styleSheets) {
    try { visit(sheet.cssRules); } catch (e) { unreadable = true; }
  }
  let count = 0;
  const show = (e) => {
    if (e.style.getPropertyValue('content-visibility') === 'visible') return;
    e.style.setProperty('content-visibility', 'visible', 'important');
    ++count;
  };
  for (const e of document.querySelectorAll('[style*="content-visibility"]'))
    if (e.style.getPropertyValue('content-visibility') === 'auto') show(e);
  if (unreadable)
    for (const e of document.querySelectorAll('*'))
      if (getComputedStyle(e).contentVisibility === 'auto') show(e);
  if (selectors.size) {
    // An adopted sheet: a page's content security policy may refuse a
    // <style> element, and the page's own scripts do not find it.
    let ours = window.__lanternixShown;
    if (!ours) {
      ours = new CSSStyleSheet();
      Object.defineProperty(window, '__lanternixShown', {value: ours});
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, ours];
    }
    ours.replaceSync([...selectors].map((s) => s + ' { content-visibility: visible !important; }').join('\n'));
    count += selectors.size;
  }
  return count;
})())JS";

} // namespace

const std::string& ShowSkippedContentScript() {
    static const std::string script = kShowSkippedScript;
    return script;
}

} // namespace lanternix
