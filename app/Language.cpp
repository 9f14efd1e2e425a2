/*
 * Connects Qt's text lookup to the shared catalogue through a translator that answers with Tr(),
 * installs or removes that translator as the language changes, and picks English data files when
 * English is chosen and the file exists.
 */
#include "app/Language.h"

#include "app/AppFolders.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace lanternix {

QString TCatalogueTranslator::translate(const char*, const char* sourceText, const char*, int) const {
    if (!sourceText) return {};
    const char* worded = Tr(sourceText);
    // Tr() gives back the pointer it was handed when it has no other wording, so comparing
    // pointers detects "no entry", and the empty QString lets Qt keep the source text.
    return worded == sourceText ? QString() : QString::fromUtf8(worded);
}

void UseLanguage(TLanguage Language) {
    // The one translator outlives calls: choosing English twice installs it once, and choosing
    // Chinese removes it from the application before deleting it.
    static TCatalogueTranslator* installed = nullptr;
    SetLanguage(Language);
    if (Language == TLanguage::English && !installed) {
        installed = new TCatalogueTranslator(QCoreApplication::instance());
        QCoreApplication::installTranslator(installed);
    } else if (Language == TLanguage::Chinese && installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
}

QString Text(const char* Chinese) { return QString::fromUtf8(Tr(Chinese)); }

QString LocalizedDataFile(const QString& name) {
    if (CurrentLanguage() == TLanguage::English) {
        QString english = name == QStringLiteral("help.html") ? DataFile(QStringLiteral("help-en.html"))
                                                               : DataFile(QStringLiteral("en/") + name);
        if (QFileInfo::exists(english)) return english;
    }
    return DataFile(name);
}

} // namespace lanternix
