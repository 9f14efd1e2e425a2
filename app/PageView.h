// TPageView: the page view of the main window, a headless browser driven by
// the capture engine. Its messages arrive through the Qt event loop (a
// socket notifier on the browser's pipe), so completion notices are
// delivered by every loop that runs: the main loop, the modal preview
// window, the save dialogs.
#pragma once

#include "capture/PageCapture.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace lanternix {

class TChromiumView;

class TPageView : public QObject {
    Q_OBJECT

public:
    explicit TPageView(QObject* parent = nullptr);
    ~TPageView() override;

    // Sets the view's width from the choice and asks it to load the
    // address; returns at once. The browser is started on first use, and
    // again after it has gone. Throws when it cannot be started.
    void StartLoad(const QString& address, TPageWidth choice);

    // Stretches the view to the document and writes the page picture to
    // fileName and its preview beside it. Nothing when the view has no
    // document; throws when the capture fails.
    std::optional<TCaptureLabels> CapturePage(const std::string& fileName, TPageWidth choice);

    // The browser behind the view, while it runs.
    TChromiumView* Browser() const;

    // How long a load, and then each capture, may take before the browser
    // is given up on (scripts still running then are stopped).
    std::chrono::milliseconds TimeLimit() const { return timeLimit_; }
    void SetTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }

    // Consent popups answered with "reject" (capture/ConsentAnswer.h) once
    // a document has loaded, before the page settles; from the next load on.
    void SetRejectConsent(bool reject) { rejectConsent_ = reject; }
    // Ads left out (capture/AdFilter.h): from the next start of the
    // browser on, and hidden again before each capture.
    void SetBlockAds(bool block) { blockAds_ = block; }

signals:
    // A document of the view, the page or one of its frames, has loaded,
    // and the page has settled (capture/Readiness.h) or stopped trying.
    void DocumentComplete();
    // The browser refused to load the address, or went away.
    void LoadFailed(const QString& message);

private:
    struct Engine;
    void Pump();
    void Settle();
    void TakeReadySteps();
    std::unique_ptr<Engine> engine_;
    std::chrono::milliseconds timeLimit_{60'000};
    bool rejectConsent_ = false;
    bool blockAds_ = false;
};

} // namespace lanternix
