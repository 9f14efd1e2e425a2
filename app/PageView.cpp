#include "app/PageView.h"

#include "app/ErrorBox.h"

#include "capture/ChromiumView.h"

#include <QSocketNotifier>

namespace lanternix {

struct TPageView::Engine {
    std::unique_ptr<TChromiumView> view;
    std::unique_ptr<QSocketNotifier> notifier;
    QString address;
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
        engine->view = std::make_unique<TChromiumView>();
        engine->view->SetOnDocumentComplete([this](const TDocumentComplete&) { emit DocumentComplete(); });
        engine->view->SetOnNavigateFailed([this](const std::string& reason) {
            QString shown = engine_ ? engine_->address : QString();
            emit LoadFailed(QStringLiteral("无法载入页面 \"%1\": %2").arg(shown, QString::fromStdString(reason)));
        });
        engine->notifier = std::make_unique<QSocketNotifier>(engine->view->EventFd(), QSocketNotifier::Read);
        connect(engine->notifier.get(), &QSocketNotifier::activated, this, &TPageView::Pump);
        engine_ = std::move(engine);
    }
    engine_->address = address;
    engine_->view->SetDeadline(TChromiumView::Clock::now() + timeLimit_);
    lanternix::StartLoad(*engine_->view, address.toStdString(), choice);
}

std::optional<TCaptureLabels> TPageView::CapturePage(const std::string& fileName, TPageWidth choice) {
    if (!Browser()) throw EBrowserError("the browser is not running");
    engine_->view->SetDeadline(TChromiumView::Clock::now() + timeLimit_);
    return lanternix::CapturePage(*engine_->view, fileName, choice);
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
