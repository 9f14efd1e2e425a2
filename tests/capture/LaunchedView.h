// A view on a browser started for it alone, opened as a capture opens one:
// with the readiness steps' script before the load.
#pragma once

#include "capture/ChromiumView.h"
#include "capture/Readiness.h"
#include "capture/devtools/BrowserSource.h"

#include <memory>
#include <string>

namespace lanternix::testing {

inline std::unique_ptr<TChromiumView> LaunchedView(const TBrowserOptions& options = {},
                                                   const std::string& program = {},
                                                   TDeadline opening = TDeadline::After(kOpenTimeout)) {
    auto view = std::make_unique<TChromiumView>(TBrowserSource::Launch(program)->Connect(opening.End()), options, opening);
    view->AddScriptBeforeLoad(PageScriptBeforeLoad());
    return view;
}

} // namespace lanternix::testing
