/*
 * Resolves where data files and working files live. The data folder is taken from LANTERNIX_DATA
 * when that is set, else a data folder beside the executable, else the install path relative to
 * it. Working files come from the raster layer's folder choice.
 */
#include "app/AppFolders.h"

#include "raster/WorkFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lanternix {

QString DataFolder() {
    QString over = qEnvironmentVariable("LANTERNIX_DATA");
    if (!over.isEmpty()) return QDir(over).absolutePath();
    QString exe = QString::fromStdString(ExecutableFolder());
    // Falls back to Qt's idea of the executable folder when ExecutableFolder gives nothing.
    if (exe.isEmpty()) exe = QCoreApplication::applicationDirPath();
    QString beside = exe + QStringLiteral("/data");
    if (QFileInfo(beside).isDir()) return beside;
    QString installed = QDir::cleanPath(exe + QStringLiteral("/" LANTERNIX_DATA_FROM_BIN));
    if (QFileInfo(installed).isDir()) return installed;
    // Neither candidate exists: the path beside the executable is returned anyway.
    return beside;
}

QString DataFile(const QString& name) { return DataFolder() + u'/' + name; }

std::string WorkFolder(bool forWriting) {
    // Writing resolves the folder, which may create it; reading only computes the choice.
    if (forWriting) return ResolveWorkFolder();
    return ChooseWorkFolder(CurrentWorkFolderInputs());
}

std::string WorkFile(const char* name, bool forWriting) {
    return WorkFilePath(WorkFolder(forWriting), name);
}

} // namespace lanternix
