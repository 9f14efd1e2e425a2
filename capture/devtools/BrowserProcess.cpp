#include "capture/devtools/BrowserProcess.h"

#include "capture/devtools/BrowserError.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lanternix {

namespace {

constexpr const char* kBrowserNames[] = {"chromium", "chromium-browser", "google-chrome"};

bool IsExecutableFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string SearchPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty entry is the current folder.
        const std::string_view dir = end > start ? std::string_view(dirs).substr(start, end - start) : ".";
        const std::string candidate = std::string(dir) + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

// A descriptor at 10 or above, so that moving it to 3 or 4 in the child is a
// real move (dup2 onto itself would keep close-on-exec set).
int MoveHigh(int fd) {
    int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    int err = errno;
    ::close(fd);
    if (high < 0) throw EBrowserError(std::string("cannot set up the browser's pipes: ") + std::strerror(err));
    return high;
}

void SetNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writing into a pipe whose reader has died raises SIGPIPE, which would end
// the whole program. Block it for the write and swallow the one we caused,
// without touching the program's own handling of the signal.
class SigPipeGuard {
public:
    SigPipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigPipeGuard() {
        if (raised_ && !was_pending_) {
            timespec zero{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    void Raised() { raised_ = true; }

private:
    sigset_t pipe_, old_;
    bool was_pending_ = false;
    bool raised_ = false;
};

} // namespace

std::string TBrowserProcess::FindBrowser() {
    if (const char* chosen = std::getenv("LANTERNIX_BROWSER"); chosen && *chosen) {
        std::string name = chosen;
        std::string found = name.find('/') != std::string::npos ? (IsExecutableFile(name) ? name : "")
                                                                 : SearchPath(name);
        if (found.empty())
            throw EBrowserError("no browser: LANTERNIX_BROWSER is \"" + name +
                                "\", which is not an executable file" +
                                (name.find('/') == std::string::npos ? " on PATH" : ""));
        return found;
    }
    std::string tried;
    for (const char* name : kBrowserNames) {
        std::string found = SearchPath(name);
        if (!found.empty()) return found;
        tried += tried.empty() ? name : std::string(", ") + name;
    }
    const char* path = std::getenv("PATH");
    throw EBrowserError("no browser: LANTERNIX_BROWSER is not set and none of " + tried +
                        " is on PATH (" + (path ? path : "") +
                        "); install Chromium or set LANTERNIX_BROWSER to the browser's path");
}

namespace {

// The child's files: nothing to read, its output and errors to
// stderrPath, and the two ends of its DevTools pipe as 3 and 4.
void ChildFiles(posix_spawn_file_actions_t& actions, const std::string& stderrPath, int childIn, int childOut) {
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // dup2 onto a new number clears close-on-exec, so these two survive the
    // exec while every other descriptor of ours stays behind.
    posix_spawn_file_actions_adddup2(&actions, childIn, 3);
    posix_spawn_file_actions_adddup2(&actions, childOut, 4);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
#endif
}

// The child's signals as a program expects them, whatever ours are, in a
// process group of its own.
void ChildAttributes(posix_spawnattr_t& attr) {
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Its own process group, so that the browser's helpers can be ended with it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// The program and its arguments, null-terminated; the strings stay theirs.
std::vector<char*> ArgumentVector(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Our environment with the NAME=VALUE entries of extraEnv in place of ours
// of the same names, null-terminated.
std::vector<char*> EnvironmentWith(const std::vector<std::string>& extraEnv) {
    std::vector<char*> envp;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& extra) {
            const auto name = extra.substr(0, extra.find('=') + 1);
            return text.substr(0, name.size()) == name;
        });
        if (!replaced) envp.push_back(*entry);
    }
    for (const auto& extra : extraEnv) envp.push_back(const_cast<char*>(extra.c_str()));
    envp.push_back(nullptr);
    return envp;
}

} // namespace

TBrowserProcess::TBrowserProcess(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& stderrPath, const std::vector<std::string>& extraEnv)
    : program_(program) {
    int commands[2], replies[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0)
        throw EBrowserError(std::string("cannot set up the browser's pipes: ") + std::strerror(errno));
    int childIn = MoveHigh(commands[0]);
    int childOut = MoveHigh(replies[1]);
    write_fd_ = commands[1];
    read_fd_ = replies[0];

    posix_spawn_file_actions_t actions;
    ChildFiles(actions, stderrPath, childIn, childOut);
    posix_spawnattr_t attr;
    ChildAttributes(attr);
    std::vector<char*> argv = ArgumentVector(program, args);
    std::vector<char*> envp = EnvironmentWith(extraEnv);

    int err = ::posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(childIn);
    ::close(childOut);
    if (err != 0) {
        ::close(write_fd_);
        ::close(read_fd_);
        write_fd_ = read_fd_ = -1;
        pid_ = -1;
        throw EBrowserError("cannot start the browser \"" + program + "\": " + std::strerror(err));
    }
    SetNonBlocking(write_fd_);
    SetNonBlocking(read_fd_);
}

TBrowserProcess::~TBrowserProcess() {
    Terminate(std::chrono::milliseconds(0));
}

void TBrowserProcess::Send(std::string_view message, Clock::time_point deadline) {
    if (write_fd_ < 0) throw EBrowserError("the browser is closed");
    std::string framed;
    framed.reserve(message.size() + 1);
    framed.append(message);
    framed.push_back('\0');

    SigPipeGuard guard;
    std::size_t done = 0;
    while (done < framed.size()) {
        ssize_t n = ::write(write_fd_, framed.data() + done, framed.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            int wait = MillisecondsUntil(deadline);
            if (wait == 0) throw EBrowserError("the browser takes no more commands (it has stopped reading them)");
            pollfd p{write_fd_, POLLOUT, 0};
            ::poll(&p, 1, wait);
            continue;
        }
        if (n < 0 && errno == EPIPE) guard.Raised();
        throw EBrowserError(std::string("the browser ") + ExitDescription() + " and takes no more commands");
    }
}

bool TBrowserProcess::Receive(std::vector<std::string>& out) {
    if (read_fd_ < 0) return false;
    bool open = true;
    constexpr std::size_t kChunk = 1 << 20;
    for (;;) {
        std::size_t old = in_.size();
        in_.resize(old + kChunk);
        ssize_t n = ::read(read_fd_, in_.data() + old, kChunk);
        in_.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) open = false;
        break; // EAGAIN: nothing more for now; other errors end like EOF below
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t end = in_.find('\0', scanned_);
        if (end == std::string::npos) break;
        if (start == 0 && end + 1 == in_.size()) {
            // The whole buffer is one message (a screenshot, say): hand it
            // over rather than copy megabytes.
            in_.pop_back();
            out.push_back(std::move(in_));
            in_.clear();
            scanned_ = 0;
            return open;
        }
        out.emplace_back(in_, start, end - start);
        start = scanned_ = end + 1;
    }
    if (start > 0) {
        in_.erase(0, start);
        scanned_ -= start;
    }
    scanned_ = in_.size();
    return open;
}

bool TBrowserProcess::Reap(bool wait) {
    if (pid_ < 0) return true;
    if (reaped_) return true;
    siginfo_t info{};
    // WNOWAIT keeps the exited browser as a zombie: its process id, which
    // names its process group, cannot be reused until Terminate lets it go.
    int flags = WEXITED | WNOWAIT | (wait ? 0 : WNOHANG);
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, flags) != 0) {
        if (errno != EINTR) return false;
    }
    if (info.si_pid != pid_) return false;
    reaped_ = true;
    status_ = info.si_code == CLD_EXITED ? info.si_status : -info.si_status;
    return true;
}

std::string TBrowserProcess::ExitDescription() {
    if (!Reap(false)) {
        // The pipe closes a moment before the process is gone.
        for (int i = 0; i < 50 && !Reap(false); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!reaped_) return "is running";
    }
    if (status_ >= 0) return std::string("exited with status ") + std::to_string(status_);
    return std::string("was killed by signal ") + std::to_string(-status_) + " (" + strsignal(-status_) + ")";
}

void TBrowserProcess::Terminate(std::chrono::milliseconds grace) {
    if (write_fd_ >= 0) {
        ::close(write_fd_); // the browser shuts down when its command pipe closes
        write_fd_ = -1;
    }
    if (pid_ > 0) {
        auto deadline = Clock::now() + grace;
        while (!Reap(false) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::kill(-pid_, SIGKILL);
        Reap(true);
        int ignored;
        while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (read_fd_ >= 0) {
        ::close(read_fd_);
        read_fd_ = -1;
    }
}

} // namespace lanternix
