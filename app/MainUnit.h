// TForm1: the main window. A skinned frame with the banner, the sidebar and
// the stack of work panels: address, results, thumbnail, and the about
// panel laid over them. Every handler runs through Guarded(), so an error
// reaches the error box and never leaves the handler.
#pragma once

#include "app/SaveDialog.h"

#include "capture/PageCapture.h"
#include "encoders/PictureWriter.h"
#include "raster/Bitmap.h"
#include "raster/Thumbnail.h"

#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <string>

namespace Ui {
class TForm1;
}

namespace lanternix {

class TPageView;
class TPrevForm;

// The about panel's buttons: until the project has a home page and a
// forum, the home button opens the installed help page and the forum
// button its section on reporting a problem.
inline constexpr const char* ReportSection = "report";
// The address used when the settings file has none.
inline constexpr const char* PortalAddress = "https://www.wikipedia.org/";

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // arguments: the command line without the program's name; the first
    // one, if any, is a page address to capture at once.
    TForm1(QStringList arguments, TPrevForm* preview, QWidget* parent = nullptr);
    ~TForm1() override;

    TPageView* EmbeddedWB1() const { return view_.get(); }

    // The four save dialogs, each shared by the page picture's command and
    // the thumbnail's command of its format.
    struct SaveDialogs {
        SaveDialogs();
        TSaveDialog SaveDialog20001, SaveDialogJPG, SaveDialogPNG, SaveDialogGIF;
    };
    const SaveDialogs& Dialogs() const { return dialogs_; }

    // The handlers, named after their control and event.
    void FormCreate();
    void FormShow();
    void StartButtonClick();
    void StartLoad();
    void EmbeddedWB1DocumentComplete();
    // The page has not been captured within the view's time limit.
    void LoadTimedOut();
    void UrlEditMouseMove();
    void UrlEditMouseLeave();
    void suiButton2Click();
    void TumbImageClick();
    void suiButton3Click();
    void suiButton4Click();
    void suiButton5Click();
    void suiButton6Click();
    void suiButton9Click();
    void suiButton18Click();
    void suiButton7Click();
    void suiButton8Click();
    void suiButton10Click();
    void suiButton11Click();
    void suiButton12Click();
    void suiButton13Click();
    void suiButton14Click();
    void ThumbWSpinChange();
    void CheckBox1Click();
    void SaveSettingButtonClick();
    void AdvPicture4Click();
    void AdvPicture6Click();
    void AdvPicture5Click();
    void suiButton1Click();
    void suiButton17Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BindHandlers();
    void LoadArtwork();
    void MakeRoomForEnglish();
    void ReadSettings();
    void ApplyProportionLock();
    // The panel's thumbnail size, border and colour.
    TThumbSettings ThumbSettings() const;
    // The thumbnail of wb.bmp with those settings.
    TBitmap BuildThumbnail();
    // A save command: the dialog, then the picture in the format.
    void SavePagePicture(TSaveDialog& dialog, TPictureFormat format);
    void SaveThumbnail(TSaveDialog& dialog, TPictureFormat format);
    void OpenAddress(const QUrl& address);
    TPageWidth WidthChoice() const;

public:
    // The installed help page in the window's language, at a section when
    // one is named.
    static QUrl HelpPage(const char* section = nullptr);

private:

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<TPageView> view_;
    SaveDialogs dialogs_;
    TPrevForm* preview_;
    QStringList arguments_;
    bool shown_ = false;
    QTimer* loadTimer_ = nullptr;
};

} // namespace lanternix
