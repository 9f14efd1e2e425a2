#include "raster/FileReplacement.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace lanternix {
namespace {

[[noreturn]] void Fail(int err) { throw std::system_error(err, std::generic_category()); }

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with every link along its last component followed, as the
// system does when it opens the path, but without needing the final file to
// exist: a link to a file not yet written names where that file will be.
std::string FollowLinks(std::string path) {
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        if (hops == 40) Fail(ELOOP); // the system's own limit
        char link[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), link, sizeof link - 1);
        if (length < 0) Fail(errno);
        link[length] = '\0';
        path = link[0] == '/' ? std::string(link) : FolderOf(path) + "/" + link;
    }
}

// Six letters that no other writer, in this process or another, is likely
// to pick at the same moment; O_EXCL settles the rare clash.
std::string RandomSuffix() {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 random(
        std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()) << 32 ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint64_t bits = random() + counter++;
    std::string suffix;
    for (int i = 0; i < 6; ++i, bits /= 62) suffix.push_back(kLetters[bits % 62]);
    return suffix;
}

// A name of at most 255 bytes (NAME_MAX) in the target's folder: a long
// target name is shortened in its temporary name only.
std::string TemporaryName(const std::string& target, const std::string& suffix) {
    std::string name = NameOf(target);
    constexpr std::size_t kRoom = 255 - 1 - 6 - 6; // ".", ".part-", the suffix
    if (name.size() > kRoom) name.resize(kRoom);
    return FolderOf(target) + "/." + name + ".part-" + suffix;
}

bool IsDirect(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode); }

} // namespace

TFileReplacement::TFileReplacement(const std::string& Path) : target_(FollowLinks(Path)) {
    struct stat info {};
    const bool exists = ::stat(target_.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) Fail(EISDIR);
    if (exists && IsDirect(info.st_mode)) {
        direct_ = true;
        do {
            fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) Fail(errno);
        return;
    }
    if (exists && ::access(target_.c_str(), W_OK) != 0) Fail(errno);

    for (int attempt = 0; fd_ < 0; ++attempt) {
        temporary_ = TemporaryName(target_, RandomSuffix());
        // 0666 lets the system apply the umask, as for any new file.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
            const int err = errno;
            temporary_.clear();
            Fail(err);
        }
    }
    // The owner too, where the system lets us give it (root replacing a
    // user's file); the mode comes after, as a change of owner may clear
    // some of its bits.
    if (exists && (info.st_uid != ::geteuid() || info.st_gid != ::getegid())) {
        const int ignored = ::fchown(fd_, info.st_uid, info.st_gid);
        (void)ignored;
    }
    if (exists && ::fchmod(fd_, info.st_mode & 07777) != 0) {
        const int err = errno;
        Discard();
        Fail(err);
    }
}

TFileReplacement::~TFileReplacement() { Discard(); }

void TFileReplacement::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

void TFileReplacement::Commit() {
    if (fd_ < 0) Fail(EBADF);
    int err = 0;
    // A pipe or a terminal cannot be synced, and need not be.
    if (!direct_ && ::fdatasync(fd_) != 0) err = errno;
    const int fd = fd_;
    fd_ = -1;
    // A close that fails is where a full disk or a lost network folder may
    // show itself last; EINTR still closed the file.
    if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
    if (err == 0 && !direct_ && ::rename(temporary_.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0) {
        Discard();
        Fail(err);
    }
    temporary_.clear();
}

void WriteAll(int fd, const void* bytes, std::size_t n) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (n > 0) {
        // One write is capped so that huge requests behave the same everywhere.
        const ssize_t put = ::write(fd, at, std::min<std::size_t>(n, std::size_t{1} << 30));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) throw std::system_error(errno, std::generic_category());
        if (put == 0) throw std::system_error(ENOSPC, std::generic_category());
        at += put;
        n -= static_cast<std::size_t>(put);
    }
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
    TFileReplacement file(path);
    WriteAll(file.Fd(), bytes.data(), bytes.size());
    file.Commit();
}

} // namespace lanternix
