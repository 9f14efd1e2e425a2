// TPrevForm: the preview window. Shows one picture file at full size from
// its top-left corner on a grey ground, with scroll bars when the picture
// is larger than the window. Made hidden at start and reused.
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TPrevForm;
}

namespace lanternix {

class TAdvPicture;

class TPrevForm : public QDialog {
    Q_OBJECT

public:
    explicit TPrevForm(QWidget* parent = nullptr);
    ~TPrevForm() override;

    TAdvPicture* AdvPicture1() const;

    // Loads the file into the picture box (a file that cannot be read leaves
    // it empty), sizes the box to it and shows the window modally.
    void ShowPicture(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TPrevForm> ui;
    bool placed_ = false;
};

} // namespace lanternix
