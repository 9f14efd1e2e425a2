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

#include "encoders/GifImage.h"
#include "encoders/Jpeg.h"
#include "encoders/PngUnit.h"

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

TBitmap LoadPagePicture() {
    TBitmap page;
    page.LoadFile(WorkFile(PagePictureName, false));
    return page;
}

void WriteJpeg(const TBitmap& picture, const QString& fileName, int quality) {
    TJPEGImage jpeg;
    jpeg.CopyFrom(picture);
    jpeg.Quality = quality;
    jpeg.Encode();
    jpeg.SaveFile(PathOf(fileName));
}

void WriteGif(const TBitmap& picture, const QString& fileName) {
    TJvGIFImage gif;
    gif.CopyFrom(picture);
    gif.SaveFile(PathOf(fileName));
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

void TForm1::suiButton3Click() {
    if (!dialogs_.SaveDialog20001.Execute(this)) return;
    BusyCursor busy;
    // Saved in the depth it was read in.
    LoadPagePicture().SaveFile(PathOf(dialogs_.SaveDialog20001.FileName));
}

void TForm1::suiButton4Click() {
    if (!dialogs_.SaveDialogJPG.Execute(this)) return;
    BusyCursor busy;
    WriteJpeg(LoadPagePicture(), dialogs_.SaveDialogJPG.FileName, ui->JpegSpin->Value());
}

void TForm1::suiButton5Click() {
    if (!dialogs_.SaveDialogPNG.Execute(this)) return;
    BusyCursor busy;
    TBitmap page = LoadPagePicture();
    WritePngFile(PathOf(dialogs_.SaveDialogPNG.FileName), page, clNone);
}

void TForm1::suiButton6Click() {
    if (!dialogs_.SaveDialogGIF.Execute(this)) return;
    BusyCursor busy;
    WriteGif(LoadPagePicture(), dialogs_.SaveDialogGIF.FileName);
}

// ---------------------------------------------------------------- the thumbnail

TBitmap TForm1::BuildThumbnail() {
    TThumbSettings settings;
    settings.Width = ui->ThumbWSpin->Value();
    settings.Height = ui->ThumbHSpin->Value();
    settings.Border = ui->BorderCheck->isChecked();
    settings.BorderColor = ui->ThumbColorButton->SelectionColor();
    return lanternix::BuildThumbnail(WorkFile(PagePictureName, false), settings);
}

void TForm1::suiButton10Click() {
    const std::string thumbPath = WorkFile(ThumbnailPictureName, true);
    {
        BusyCursor busy;
        BuildThumbnail().SaveFile(thumbPath);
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
        BuildThumbnail().SaveFile(thumbPath);
        copied = CopyWorkFile(thumbPath, target, &error);
    }
    // twb2.bmp stays whatever becomes of the copy; a failed copy is told,
    // as the desktop's own copy would tell it.
    if (!copied)
        ShowErrorBox(QStringLiteral("无法复制文件 \"%1\" 到 \"%2\": %3")
                         .arg(QString::fromStdString(thumbPath), dialogs_.SaveDialog20001.FileName,
                              QString::fromLocal8Bit(std::strerror(error.value()))));
}

void TForm1::suiButton12Click() {
    if (!dialogs_.SaveDialogJPG.Execute(this)) return;
    BusyCursor busy;
    WriteJpeg(BuildThumbnail(), dialogs_.SaveDialogJPG.FileName, ui->DBAdvSpinEdit3->Value());
}

void TForm1::suiButton13Click() {
    if (!dialogs_.SaveDialogPNG.Execute(this)) return;
    BusyCursor busy;
    TBitmap thumb = BuildThumbnail();
    WritePngFile(PathOf(dialogs_.SaveDialogPNG.FileName), thumb, clNone);
}

void TForm1::suiButton14Click() {
    if (!dialogs_.SaveDialogGIF.Execute(this)) return;
    BusyCursor busy;
    WriteGif(BuildThumbnail(), dialogs_.SaveDialogGIF.FileName);
}

} // namespace lanternix
