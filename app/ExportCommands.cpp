// The export commands: the page picture and its thumbnail saved as BMP,
// JPEG, PNG or GIF through the save dialogs, and the thumbnail's preview.
// Each command asks for the name first and only then reads wb.bmp, so a
// cancelled dialog reads and writes nothing.
#include "app/MainUnit.h"

#include "ui_MainUnit.h"

#include "app/AppFolders.h"
#include "app/ErrorBox.h"
#include "app/Language.h"
#include "app/PrevUnit.h"
#include "app/SaveDialog.h"

#include "encoders/PictureFiles.h"

#include "raster/Bitmap.h"
#include "raster/Thumbnail.h"
#include "raster/WorkFiles.h"

#include <QApplication>

#include <cstring>
#include <system_error>

namespace lanternix {
namespace {

std::string PathOf(const QString& path) { return path.toStdString(); }

// Shown while a picture is read, built and written: a tall page takes a
// while, and the window does not answer meanwhile.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The page picture, once its size is known to suit the format: a page too
// tall for it is refused before the whole picture is read.
void ExportPagePicture(TPictureFormat format, const QString& fileName, int quality) {
    const std::string pagePath = WorkFile(PagePictureName, false);
    CheckPictureFileSize(format, pagePath);
    TBitmap page;
    page.LoadFile(pagePath);
    RaiseFirstFailure(WritePictureFiles(page, {{PathOf(fileName), format}}, {quality, TPngCompression::Standard}));
}

} // namespace

TForm1::SaveDialogs::SaveDialogs()
    : SaveDialog20001(QStringLiteral("SaveDialog20001"), QStringLiteral("BMP (*.bmp)|*.bmp"),
                      QStringLiteral("*.bmp"), Text("网页")),
      SaveDialogJPG(QStringLiteral("SaveDialogJPG"), QStringLiteral("JPG (*.jpg)|*.jpg"), QStringLiteral("*.jpg"),
                    Text("网页")),
      SaveDialogPNG(QStringLiteral("SaveDialogPNG"), QStringLiteral("PNG(*.png)|*.png"), QStringLiteral("*.png"),
                    Text("网页")),
      SaveDialogGIF(QStringLiteral("SaveDialogGIF"), QStringLiteral("GIF(*.gif)|*.gif"), QStringLiteral("*.gif"),
                    Text("网页")) {}

// ---------------------------------------------------------------- the page picture

// Each page picture command: the dialog first, then the one writer of its
// format. The BMP keeps the depth wb.bmp was read in; the JPEG quality
// is JpegSpin's.
void TForm1::suiButton3Click() { SavePagePicture(dialogs_.SaveDialog20001, TPictureFormat::Bmp); }
void TForm1::suiButton4Click() { SavePagePicture(dialogs_.SaveDialogJPG, TPictureFormat::Jpeg); }
void TForm1::suiButton5Click() { SavePagePicture(dialogs_.SaveDialogPNG, TPictureFormat::Png); }
void TForm1::suiButton6Click() { SavePagePicture(dialogs_.SaveDialogGIF, TPictureFormat::Gif); }

void TForm1::SavePagePicture(TSaveDialog& dialog, TPictureFormat format) {
    if (!dialog.Execute(this)) return;
    BusyCursor busy;
    ExportPagePicture(format, dialog.FileName, ui->JpegSpin->Value());
}

// ---------------------------------------------------------------- the thumbnail

TThumbSettings TForm1::ThumbSettings() const {
    TThumbSettings settings;
    settings.Width = ui->ThumbWSpin->Value();
    settings.Height = ui->ThumbHSpin->Value();
    settings.Border = ui->BorderCheck->isChecked();
    settings.BorderColor = ui->ThumbColorButton->SelectionColor();
    return settings;
}

TBitmap TForm1::BuildThumbnail() { return lanternix::BuildThumbnail(WorkFile(PagePictureName, false), ThumbSettings()); }

void TForm1::suiButton10Click() {
    const std::string thumbPath = WorkFile(ThumbnailPictureName, true);
    {
        BusyCursor busy;
        RaiseFirstFailure(WritePictureFiles(BuildThumbnail(), {{thumbPath, TPictureFormat::Bmp}}, {}));
    }
    preview_->ShowPicture(QString::fromStdString(thumbPath));
}

void TForm1::suiButton11Click() {
    if (!dialogs_.SaveDialog20001.Execute(this)) return;
    const std::string thumbPath = WorkFile(ThumbnailPictureName, true);
    const std::string target = PathOf(dialogs_.SaveDialog20001.FileName);
    std::error_code error;
    bool copied;
    {
        BusyCursor busy;
        RaiseFirstFailure(WritePictureFiles(BuildThumbnail(), {{thumbPath, TPictureFormat::Bmp}}, {}));
        copied = CopyWorkFile(thumbPath, target, &error);
    }
    // twb2.bmp stays whatever becomes of the copy; a failed copy is told,
    // as the desktop's own copy would tell it.
    if (!copied)
        ShowErrorBox(QStringLiteral("无法复制文件 \"%1\" 到 \"%2\": %3")
                         .arg(QString::fromStdString(thumbPath), dialogs_.SaveDialog20001.FileName,
                              QString::fromLocal8Bit(std::strerror(error.value()))));
}

void TForm1::suiButton12Click() { SaveThumbnail(dialogs_.SaveDialogJPG, TPictureFormat::Jpeg); }
void TForm1::suiButton13Click() { SaveThumbnail(dialogs_.SaveDialogPNG, TPictureFormat::Png); }
void TForm1::suiButton14Click() { SaveThumbnail(dialogs_.SaveDialogGIF, TPictureFormat::Gif); }

// The thumbnail's JPEG, PNG and GIF commands; its JPEG quality is
// DBAdvSpinEdit3's. A size the format cannot hold is refused before the
// page is read.
void TForm1::SaveThumbnail(TSaveDialog& dialog, TPictureFormat format) {
    if (!dialog.Execute(this)) return;
    BusyCursor busy;
    const std::string pagePath = WorkFile(PagePictureName, false);
    const TThumbSettings settings = ThumbSettings();
    CheckThumbnailSize(format, pagePath, settings);
    RaiseFirstFailure(WritePictureFiles(lanternix::BuildThumbnail(pagePath, settings), {{PathOf(dialog.FileName), format}},
                                        {ui->DBAdvSpinEdit3->Value(), TPngCompression::Standard}));
}

} // namespace lanternix
