// TPageView: the page view of the main window, a headless browser driven by
// the capture engine. Its messages arrive through the Qt event loop (a
// socket notifier on the browser's pipe), so completion notices are
// delivered by every loop that runs: the main loop, the modal preview
// window, the save dialogs.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <string>

namespace lanternix {

// What a capture puts into the results panel's labels.
struct TCaptureLabels {
    bool Captured = false; // false: the page had nothing to draw
    std::string PicSize;   // "1007x3045"
    std::string KBSize;    // "BMP :3332 KB"
};

class TPageView : public QObject {
    Q_OBJECT

public:
    explicit TPageView(QObject* parent = nullptr);
    ~TPageView() override;

    void SetWidth(int width);
    // Asks the view to load the address and returns at once; the browser is
    // started on first use. Throws when the request is refused.
    void Navigate(const QString& address);
    // Stretches the view to the document and writes the page picture to
    // fileName and its preview beside it. Throws when the capture fails.
    TCaptureLabels CapturePage(const std::string& fileName, bool radio1280, bool radio1024, bool radio800);

signals:
    // A document of the view, the page or one of its frames, has loaded.
    void DocumentComplete();

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
    int width_ = 1024;
};

} // namespace lanternix
