// lanternix: the desktop window. The first argument, if any, is a page
// address to capture at once.
#include "app/MainUnit.h"
#include "app/PrevUnit.h"

#include <QApplication>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt ends the process with a terse message when it finds no display; say
// plainly what is missing instead.
bool DisplayAvailable() {
    if (std::getenv("QT_QPA_PLATFORM")) return true;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char* argv[]) {
    if (!DisplayAvailable()) {
        std::fprintf(stderr,
                     "lanternix: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "Start it from a desktop session, under xvfb-run, or use lanternix-cli.\n");
        return 1;
    }
    QApplication app(argc, argv);
    // One look on every desktop; the skin theme restyles it.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setApplicationName(QStringLiteral("lanternix"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lanternix"));
    // Page pictures are tall; Qt's default cap on a decoded image is not
    // meant for them.
    QImageReader::setAllocationLimit(0);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    lanternix::TPrevForm preview;
    lanternix::TForm1 form(arguments, &preview);
    form.show();
    return app.exec();
}
