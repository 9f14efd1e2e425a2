// The working files that carry pictures from one command to the next: the
// page picture, its 200 × 200 preview and the latest thumbnail, all in one
// working folder that the window and lanternix-cli find the same way.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace lanternix {

inline constexpr const char* PagePictureName = "wb.bmp";
inline constexpr const char* PreviewPictureName = "wb2.bmp";
inline constexpr const char* ThumbnailPictureName = "twb2.bmp";

// What the working folder is chosen from. The real values come from
// CurrentWorkFolderInputs(); tests hand in their own.
struct TWorkFolderInputs {
    std::string Explicit;        // --workdir, or empty
    std::string LanternixHome;   // $LANTERNIX_HOME, or empty
    std::string ExecutableFolder;
    std::function<bool(const std::string&)> IsWritable;
    std::string DataHome;        // $XDG_DATA_HOME, or empty
    std::string Home;            // $HOME, or the password entry's home
};

// The first of: Explicit; LanternixHome; the executable's folder when it is
// writable; DataHome/lanternix when DataHome is an absolute path, else
// Home/.local/share/lanternix. Always an absolute path with no trailing
// separator. Nothing is touched on disk.
std::string ChooseWorkFolder(const TWorkFolderInputs& Inputs);

// The inputs of this process: the environment and /proc/self/exe. An
// installed copy (see IsInstalledCopy) hands in no executable folder, so its
// files go to the XDG folder even when root can write to its bin folder.
TWorkFolderInputs CurrentWorkFolderInputs(const std::string& Explicit = {});

// True when Folder is the bin folder of an installed prefix: it is named
// "bin" and its parent holds share/lanternix.
bool IsInstalledCopy(const std::string& Folder);

// Chooses the working folder for this process and creates it (with its
// parents) when missing. Fails with EFCreateError "无法创建文件夹 "%s". %s"
// when it cannot be made or is not a folder.
std::string ResolveWorkFolder(const std::string& Explicit = {});

// Folder + "/" + Name.
std::string WorkFilePath(const std::string& Folder, const char* Name);

// The folder of the running executable, or empty when it cannot be told.
std::string ExecutableFolder();

// Copies Source to Dest, replacing a file that is there without asking.
// Dest is either the complete copy or untouched: the bytes go to a
// temporary file beside it that then takes its name (FileReplacement.h).
// Copying a file onto itself succeeds. On failure returns false and, when
// Error is given, the reason.
bool CopyWorkFile(const std::string& Source, const std::string& Dest, std::error_code* Error = nullptr);

} // namespace lanternix
