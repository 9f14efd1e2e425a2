/*
 * Works out the single working folder and copies files into it. ChooseWorkFolder only weighs the
 * values in a TWorkFolderInputs and never touches the disk. CurrentWorkFolderInputs fills those
 * values from the environment, the password entry and /proc/self/exe. ResolveWorkFolder joins the
 * two and then creates the folder. CopyWorkFile sends bytes through CopyBytes into a
 * TFileReplacement, which is committed only after the whole source has been copied.
 */
#include "raster/WorkFiles.h"

#include "raster/Errors.h"
#include "raster/FileDescriptor.h"
#include "raster/FileReplacement.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace lanternix {
namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// If fs::absolute fails, the path is kept as given. Normalising can leave a trailing separator, so
// "/tmp/x/./" becomes "/tmp/x/" and then "/tmp/x". A lone "/" is kept because of the size check.
std::string AbsoluteFolder(const std::string& folder) {
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(folder), ec);
    if (ec) path = fs::path(folder);
    path = path.lexically_normal();
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// An empty name counts as not writable. access() checks against the real user, not the effective
// one.
bool FolderIsWritable(const std::string& folder) {
    return !folder.empty() && ::access(folder.c_str(), W_OK) == 0;
}

std::error_code LastError() { return {errno, std::generic_category()}; }

// Reads in 1 MiB blocks and retries a read that EINTR interrupted. End of file returns an empty
// code. WriteAll's exception becomes a returned code, so the caller handles both kinds of failure
// the same way.
std::error_code CopyBytes(int from, int to) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return LastError();
        if (got == 0) return {};
        try {
            WriteAll(to, buffer.data(), static_cast<std::size_t>(got));
        } catch (const std::system_error& error) {
            return error.code();
        }
    }
}

} // namespace

std::string ChooseWorkFolder(const TWorkFolderInputs& Inputs) {
    if (!Inputs.Explicit.empty()) return AbsoluteFolder(Inputs.Explicit);
    if (!Inputs.LanternixHome.empty()) return AbsoluteFolder(Inputs.LanternixHome);
    if (!Inputs.ExecutableFolder.empty() && Inputs.IsWritable && Inputs.IsWritable(Inputs.ExecutableFolder))
        return AbsoluteFolder(Inputs.ExecutableFolder);
    // A relative data home is to be ignored, as the base-directory rules say.
    if (!Inputs.DataHome.empty() && Inputs.DataHome.front() == '/')
        return AbsoluteFolder(Inputs.DataHome + "/lanternix");
    // When no home is known, the root is used, so the result still starts with a separator.
    std::string home = Inputs.Home.empty() ? "/" : Inputs.Home;
    return AbsoluteFolder(home + "/.local/share/lanternix");
}

TWorkFolderInputs CurrentWorkFolderInputs(const std::string& Explicit) {
    TWorkFolderInputs inputs;
    inputs.Explicit = Explicit;
    inputs.LanternixHome = Env("LANTERNIX_HOME");
    inputs.ExecutableFolder = ExecutableFolder();
    // Clearing the folder here means the writable-executable step never picks an installed prefix.
    if (IsInstalledCopy(inputs.ExecutableFolder)) inputs.ExecutableFolder.clear();
    inputs.IsWritable = FolderIsWritable;
    inputs.DataHome = Env("XDG_DATA_HOME");
    inputs.Home = Env("HOME");
    if (inputs.Home.empty()) {
        // Used only when HOME is unset or empty.
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) inputs.Home = entry->pw_dir;
    }
    return inputs;
}

std::string ResolveWorkFolder(const std::string& Explicit) {
    std::string folder = ChooseWorkFolder(CurrentWorkFolderInputs(Explicit));
    std::error_code ec;
    fs::create_directories(folder, ec);
    // This check fails a path that exists but is not a folder, whatever create_directories
    // reported.
    if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) throw EFCreateError("无法创建文件夹 \"" + folder + "\". " + std::strerror(ec.value()));
    return folder;
}

std::string WorkFilePath(const std::string& Folder, const char* Name) {
    // Avoids a doubled separator: "/w/" and "wb.bmp" give "/w/wb.bmp".
    if (!Folder.empty() && Folder.back() == '/') return Folder + Name;
    return Folder + "/" + Name;
}

bool IsInstalledCopy(const std::string& Folder) {
    if (Folder.empty()) return false;
    const fs::path bin(Folder);
    std::error_code ec;
    // For example, "/usr/bin" counts only when "/usr/share/lanternix" is a folder.
    return bin.filename() == "bin" && fs::is_directory(bin.parent_path() / "share" / "lanternix", ec);
}

std::string ExecutableFolder() {
    std::error_code ec;
    // Gives an empty result wherever this link cannot be read.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    return exe.parent_path().string();
}

bool CopyWorkFile(const std::string& Source, const std::string& Dest, std::error_code* Error) {
    std::error_code ignored;
    // Callers that pass no Error still get a place to store the code, so the rest of the function
    // can write to it without checks.
    std::error_code& error = Error ? *Error : ignored;
    error.clear();

    TFileDescriptor from(::open(Source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.Get() < 0) {
        error = LastError();
        return false;
    }
    struct stat sourceInfo {};
    // A failed fstat leaves the struct zeroed, so S_ISDIR is false and errno is reported.
    if (::fstat(from.Get(), &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)) {
        error = S_ISDIR(sourceInfo.st_mode) ? std::make_error_code(std::errc::is_a_directory) : LastError();
        return false;
    }
    // The same file, perhaps under another name or through a link: it
    // already holds the copy.
    struct stat destInfo {};
    // Matching device and inode numbers mean both names refer to one file.
    if (::stat(Dest.c_str(), &destInfo) == 0 && destInfo.st_dev == sourceInfo.st_dev &&
        destInfo.st_ino == sourceInfo.st_ino)
        return true;

    try {
        TFileReplacement to(Dest);
        error = CopyBytes(from.Get(), to.Fd());
        if (error) return false; // the replacement is dropped
        to.Commit();
    } catch (const std::system_error& failure) {
        error = failure.code();
        return false;
    }
    return true;
}

} // namespace lanternix
