// lanternix: the desktop window. The first argument, if any, is a page
// address to capture at once; "--lang zh|en" picks the language, which
// otherwise follows LANTERNIX_LANG and the locale.
#include "app/Language.h"
#include "app/MainUnit.h"
#include "app/PrevUnit.h"

#include <QApplication>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Qt ends the process with a terse message when it finds no display; say
// plainly what is missing instead.
bool DisplayAvailable() {
    if (std::getenv("QT_QPA_PLATFORM")) return true;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char* argv[]) {
    std::vector<std::string> given(argv + 1, argv + argc);
    lanternix::TLanguage language;
    try {
        language = lanternix::TakeLanguageOption(given).value_or(lanternix::LanguageFromEnvironment());
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "lanternix: %s\n", error.what());
        return 2;
    }
    lanternix::SetLanguage(language);
    if (!DisplayAvailable()) {
        std::fputs(lanternix::Tr("lanternix: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                                 "Start it from a desktop session, under xvfb-run, or use lanternix-cli.\n"),
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    // One look on every desktop; the skin theme restyles it.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setApplicationName(QStringLiteral("lanternix"));
    // No display name: Qt would add it to every window title, and the
    // desktop is to show the window's own caption ("Lanternix - 版本 1.2").
    // Page pictures are tall; Qt's default cap on a decoded image is not
    // meant for them.
    QImageReader::setAllocationLimit(0);

    lanternix::UseLanguage(language);

    // The page address, without Qt's own options and without --lang.
    QStringList arguments;
    std::vector<std::string> left;
    for (const QString& argument : QApplication::arguments().mid(1)) left.push_back(argument.toStdString());
    lanternix::TakeLanguageOption(left);
    for (const std::string& argument : left) arguments << QString::fromStdString(argument);
    lanternix::TPrevForm preview;
    lanternix::TForm1 form(arguments, &preview);
    form.show();
    return app.exec();
}
