/*
 * Wraps Qt's save dialog: Execute gets a path from either the test answer or a real dialog built
 * from the stored filter and extension. It then adds a missing extension and keeps the absolute,
 * cleaned path as FileName, which seeds the next call.
 */
#include "app/SaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace lanternix {
namespace {

// One answer serves every dialog in the program, and it is set through SetAnswer.
TSaveDialog::Answer& Answer() {
    static TSaveDialog::Answer answer;
    return answer;
}

} // namespace

TSaveDialog::TSaveDialog(QString name, QString filter, QString defaultExt, QString fileName)
    : FileName(std::move(fileName)),
      name_(std::move(name)),
      filter_(std::move(filter)),
      defaultExt_(std::move(defaultExt)) {}

void TSaveDialog::SetAnswer(TSaveDialog::Answer answer) { lanternix::Answer() = std::move(answer); }

QString TSaveDialog::QtFilter() const {
    // Pairs of "text|pattern"; Qt wants "text (pattern)" lines, and shows
    // the patterns itself when the text does not.
    QStringList parts = filter_.split(u'|');
    QStringList lines;
    // Parts go in pairs, and an unpaired last part is dropped, so "JPEG|*.jpg;*.jpeg" gives "JPEG
    // (*.jpg *.jpeg)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i].trimmed();
        QString patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ');
        lines << (text.contains(patterns) ? text : QStringLiteral("%1 (%2)").arg(text, patterns));
    }
    return lines.join(QStringLiteral(";;"));
}

QString TSaveDialog::Extension() const {
    QString ext = defaultExt_;
    if (ext.startsWith(u'*')) ext.remove(0, 1);
    if (ext.startsWith(u'.')) ext.remove(0, 1);
    return ext;
}

bool TSaveDialog::Execute(QWidget* parent) {
    std::optional<QString> chosen;
    if (lanternix::Answer()) {
        chosen = lanternix::Answer()(*this);
    } else {
        QFileDialog dialog(parent);
        dialog.setObjectName(name_);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QtFilter());
        dialog.setDefaultSuffix(Extension());
        dialog.setSizeGripEnabled(true);
        QFileInfo last(FileName);
        // The last path's folder is opened only when that path is absolute; the name alone is
        // preselected.
        if (last.isAbsolute()) dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().first();
    }
    if (!chosen || chosen->isEmpty()) return false;
    QString path = *chosen;
    // This also covers the test answer, which skips the dialog's own suffix: "shot" becomes
    // "shot.bmp", while "shot.v2" keeps its suffix.
    if (QFileInfo(path).suffix().isEmpty() && !Extension().isEmpty()) path += u'.' + Extension();
    // A relative path is resolved against the current directory.
    FileName = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return true;
}

} // namespace lanternix
