// The skin theme: a Qt style sheet in a file of its own, whose url(...)
// pictures are named relative to the file.
#pragma once

#include <QFont>
#include <QString>

namespace lanternix {

// The style sheet with every relative url(...) made absolute against
// folder.
QString ResolveThemeUrls(const QString& sheet, const QString& folder);

// The windows' font: "宋体" at 12 pixels where it exists, the CJK fonts of
// the desktop otherwise.
QFont WindowFont();

// Loads the theme file into the application. A missing or unreadable file
// is ignored and the built-in look stays; returns whether a theme was set.
bool ApplySkinTheme(const QString& path);

} // namespace lanternix
