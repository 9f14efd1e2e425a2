// TSaveDialog: a file-save dialog that keeps the last name chosen and
// offers it the next time. Its filter is written as "text|pattern" and its
// default extension as "*.ext"; a name chosen without an extension gets it.
// The dialog asks before a file is replaced.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace lanternix {

class TSaveDialog {
public:
    TSaveDialog(QString name, QString filter, QString defaultExt, QString fileName);

    // Shows the dialog. On confirmation FileName becomes the chosen path and
    // the result is true; a cancelled dialog leaves everything as it was.
    bool Execute(QWidget* parent);

    const QString& Name() const { return name_; }
    // "BMP (*.bmp)|*.bmp" in Qt's form: "BMP (*.bmp)".
    QString QtFilter() const;
    // "*.bmp" without its "*.": "bmp".
    QString Extension() const;

    QString FileName;

    // Tests answer the dialog instead of a person: the answer gets the
    // dialog as it would open and gives the typed path, or nothing for
    // cancel. An empty function brings the real dialog back.
    using Answer = std::function<std::optional<QString>(const TSaveDialog& dialog)>;
    static void SetAnswer(Answer answer);

private:
    QString name_;
    QString filter_;
    QString defaultExt_;
};

} // namespace lanternix
