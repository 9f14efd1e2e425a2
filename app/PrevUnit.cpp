/*
 * Builds the preview dialog once and shows each picture in it modally: ShowPicture loads the file,
 * sizes the box and resets the scroll bars before exec, and showEvent sets the window's size and
 * place on the first show only.
 */
#include "app/PrevUnit.h"

#include "ui_PrevUnit.h"

#include "app/SkinTheme.h"

#include <QScrollBar>
#include <QShowEvent>

namespace lanternix {

TPrevForm::TPrevForm(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TPrevForm>()) {
    // This is set before setupUi so that the children made there take this font.
    setFont(WindowFont());
    ui->setupUi(this);
    setModal(true);
    // The grey goes on the viewport too, and the viewport must fill its background for the grey to
    // show around a small picture.
    QPalette ground = ui->PrevScroll->palette();
    ground.setColor(QPalette::Window, QColor(140, 140, 140));
    ui->PrevScroll->setPalette(ground);
    ui->PrevScroll->viewport()->setPalette(ground);
    ui->PrevScroll->viewport()->setAutoFillBackground(true);
    ui->PrevScroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

TPrevForm::~TPrevForm() = default;

TAdvPicture* TPrevForm::AdvPicture1() const { return ui->AdvPicture1; }

void TPrevForm::ShowPicture(const QString& path) {
    ui->AdvPicture1->LoadFile(path);
    ui->AdvPicture1->SetAutoSize(true);
    if (ui->AdvPicture1->Empty()) ui->AdvPicture1->resize(0, 0);
    // Each picture opens at its top-left corner, wherever the last one was scrolled to.
    ui->PrevScroll->horizontalScrollBar()->setValue(0);
    ui->PrevScroll->verticalScrollBar()->setValue(0);
    exec();
}

// The window's outer size and first place: the frame the window manager
// adds is known only once the window is up.
void TPrevForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (placed_) return;
    placed_ = true;
    QSize outer(669, 561);
    // The frame is the outer size minus the client size, so a 10×30 frame gives a client area of
    // 659×531.
    QSize frame = frameGeometry().size() - geometry().size();
    resize(outer - frame);
    move(125, 112);
}

} // namespace lanternix
