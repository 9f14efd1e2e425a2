/*
 * Loads a skin theme. The style sheet file is read, each relative url(...) in it is rewritten
 * against the file's own folder, and the result becomes the application's style sheet. WindowFont
 * builds the windows' font separately.
 */
#include "app/SkinTheme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace lanternix {

QString ResolveThemeUrls(const QString& sheet, const QString& folder) {
    // Group 1 is an optional opening quote, and \1 makes the closing quote match it. Group 2 is
    // the target, up to a quote or a closing parenthesis. For url( 'img/a.png' ), group 2 is
    // img/a.png.
    static const QRegularExpression url(QStringLiteral(R"(url\(\s*(["']?)([^"')]+)\1\s*\))"));
    QString result;
    qsizetype last = 0;
    auto matches = url.globalMatch(sheet);
    while (matches.hasNext()) {
        auto match = matches.next();
        QString target = match.captured(2).trimmed();
        // Targets beginning with ':' are Qt resource paths and are left as they are, like absolute
        // paths.
        if (QDir::isRelativePath(target) && !target.startsWith(u':'))
            target = QDir(folder).filePath(target);
        // Copies the text between the previous match and this one. last holds where the previous
        // match ended.
        result += sheet.mid(last, match.capturedStart() - last);
        result += QStringLiteral("url(\"%1\")").arg(target);
        last = match.capturedEnd();
    }
    // Adds the text after the final match, or the whole sheet when nothing matched.
    result += sheet.mid(last);
    return result;
}

QFont WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(12);
    return font;
}

bool ApplySkinTheme(const QString& path) {
    QFile file(path);
    // A theme is a page or two of text; anything huge is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > (4 << 20)) return false;
    QString sheet = QString::fromUtf8(file.readAll());
    qApp->setStyleSheet(ResolveThemeUrls(sheet, QFileInfo(path).absolutePath()));
    return true;
}

} // namespace lanternix
