// The window tests need an application object before the first widget.
#include <QApplication>
#include <QImageReader>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // Also when the test runner lists the tests, outside ctest's environment.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("LANTERNIX_DATA", LANTERNIX_TEST_DATA_DIR, 0);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QImageReader::setAllocationLimit(0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
