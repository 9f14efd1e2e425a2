// The window's side of the message catalogue: a translator that lets the
// forms' retranslateUi() and every Text() call ask the same catalogue as
// the layers below, and the data files of the chosen language.
#pragma once

#include "l10n/Language.h"

#include <QString>
#include <QTranslator>

namespace lanternix {

// Answers Qt's translate() calls from the catalogue; an empty answer lets
// Qt show the text as written.
class TCatalogueTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
};

// Sets the process's language and installs the translator on the
// application for English (the forms are written in Chinese). Call before
// the windows are made; calling again switches the language for windows
// made later.
void UseLanguage(TLanguage Language);

// Text in the current language, as a QString.
QString Text(const char* Chinese);

// The data file of that name in the current language: the English
// pictures live in "en" inside the data folder, the English help page is
// "help-en.html". Falls back to the Chinese file.
QString LocalizedDataFile(const QString& name);

} // namespace lanternix
