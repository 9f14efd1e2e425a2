#include "app/PageView.h"

#include "app/ErrorBox.h"

#include "capture/AdFilter.h"
#include "capture/ChromiumView.h"
#include "capture/ConsentAnswer.h"
#include "capture/Readiness.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

namespace lanternix {

namespace {

// How long a loaded page may take to settle before it is captured as it is.
constexpr std::chrono::seconds kSettleBound{60};

} // namespace

struct TPageView::Engine {
    std::unique_ptr<TChromiumView> view;
    std::unique_ptr<QSocketNotifier> notifier;
    QString address;
    // While a page settles: its steps, and the timer that takes the next.
    std::unique_ptr<TReadiness> readiness;
    QTimer settleTimer;
    // With consent popups to answer: the answer, and until when it is
    // waited for on the document that loaded.
    std::unique_ptr<TConsentAnswer> consent;
    std::optional<TChromiumView::Clock::time_point> consentUntil;
    std::unique_ptr<TAdFilter> ads;
};

TPageView::TPageView(QObject* parent) : QObject(parent) {}

TPageView::~TPageView() {
    // The notifier goes before the descriptor it watches.
    if (engine_) engine_->notifier.reset();
}

TChromiumView* TPageView::Browser() const {
    return engine_ && engine_->view && engine_->view->Alive() ? engine_->view.get() : nullptr;
}

void TPageView::StartLoad(const QString& address, TPageWidth choice) {
    if (!Browser()) {
        if (engine_) engine_->notifier.reset();
        engine_.reset();
        auto engine = std::make_unique<Engine>();
        const TDeadline opening = TDeadline::After(kOpenTimeout);
        engine->view = std::make_unique<TChromiumView>(TBrowserSource::Launch()->Connect(opening.End()),
                                                       TBrowserOptions{}, opening);
        engine->view->AddScriptBeforeLoad(PageScriptBeforeLoad());
        if (blockAds_) engine->ads = std::make_unique<TAdFilter>(*engine->view, true);
        engine->view->SetOnDocumentComplete([this](const TDocumentComplete&) { Settle(); });
        engine->view->SetOnNavigateFailed([this](const std::string& reason) {
            QString shown = engine_ ? engine_->address : QString();
            emit LoadFailed(QStringLiteral("无法载入页面 \"%1\": %2").arg(shown, QString::fromStdString(reason)));
        });
        engine->notifier = std::make_unique<QSocketNotifier>(engine->view->EventFd(), QSocketNotifier::Read);
        connect(engine->notifier.get(), &QSocketNotifier::activated, this, &TPageView::Pump);
        engine->settleTimer.setSingleShot(true);
        connect(&engine->settleTimer, &QTimer::timeout, this, &TPageView::TakeReadySteps);
        engine_ = std::move(engine);
    }
    engine_->settleTimer.stop();
    engine_->readiness.reset();
    engine_->consentUntil.reset();
    if (rejectConsent_ && !engine_->consent) engine_->consent = std::make_unique<TConsentAnswer>(*engine_->view);
    if (engine_->consent) engine_->consent->Reset();
    engine_->address = address;
    engine_->view->SetDeadline(TDeadline::After(timeLimit_));
    lanternix::StartLoad(*engine_->view, TPageAddress(address.toStdString()), choice);
}

std::optional<TCaptureLabels> TPageView::CapturePage(const std::string& fileName, TPageWidth choice) {
    if (!Browser()) throw EBrowserError("the browser is not running");
    engine_->view->SetDeadline(TDeadline::After(timeLimit_));
    if (engine_->ads) engine_->ads->HideAds(*engine_->view);
    return lanternix::CapturePage(*engine_->view, fileName, choice);
}

// A document has loaded: the page settles, step by step from the event loop
// so that the loading animation keeps running, and is then captured. A
// notice that comes while it settles changes nothing: the capture at the
// end covers it.
void TPageView::Settle() {
    if (!engine_ || engine_->readiness || engine_->consentUntil) return;
    if (rejectConsent_ && engine_->consent) {
        engine_->consentUntil = TChromiumView::Clock::now() + kSettleBound;
        engine_->settleTimer.start(0);
        return;
    }
    engine_->readiness = std::make_unique<TReadiness>(*engine_->view, TReadyOptions{},
                                                      TReadyClock::now() + kSettleBound);
    engine_->settleTimer.start(0);
}

void TPageView::TakeReadySteps() {
    Engine* engine = engine_.get();
    if (!engine) return;
    if (engine->consentUntil && !engine->readiness) {
        // The consent popup first; the library's word comes through Pump.
        if (!engine->consent->Poll(TChromiumView::Clock::now(), *engine->consentUntil)) {
            engine->settleTimer.start(200);
            return;
        }
        engine->readiness = std::make_unique<TReadiness>(*engine->view, TReadyOptions{},
                                                         TReadyClock::now() + kSettleBound);
    }
    if (!engine->readiness) return;
    std::optional<TReadyClock::time_point> next;
    try {
        next = engine->readiness->Poll(TReadyClock::now());
    } catch (const std::exception&) {
        // A page that cannot be settled is captured as it is; the capture
        // then fails or succeeds on its own.
    }
    if (engine != engine_.get()) return; // a handler started again meanwhile
    if (next) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - TReadyClock::now());
        engine->settleTimer.start(static_cast<int>(std::clamp<long long>(wait.count(), 0, 1000)));
        return;
    }
    engine->readiness.reset();
    engine->consentUntil.reset();
    emit DocumentComplete();
}

// Handlers may open loops of their own (an error box, say) in which this
// runs again; the engine keeps what is left for those.
void TPageView::Pump() {
    Engine* engine = engine_.get();
    if (!engine || !engine->view) return;
    bool alive = true;
    Guarded([&] { alive = engine->view->Pump(); });
    if (!alive && engine == engine_.get() && engine->notifier->isEnabled()) {
        engine->notifier->setEnabled(false);
        emit LoadFailed(QStringLiteral("浏览器意外退出 (%1)")
                            .arg(QString::fromStdString(engine->view->ExitReason())));
    }
}

} // namespace lanternix
