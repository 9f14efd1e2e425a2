// Runs a piece of a test in a child process under conditions the test
// process itself must not live under: a file-size limit standing in for a
// full disk, or an unprivileged user for whom a folder is read-only.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <exception>
#include <functional>
#include <grp.h>
#include <string>
#include <unistd.h>

namespace lanternix::testing {

struct TChildConditions {
    // Bytes any one file may grow to; SIGXFSZ is ignored, so a write past
    // it fails with EFBIG as a write to a full disk fails with ENOSPC.
    rlim_t FileSizeLimit = RLIM_INFINITY;
    // Run as the unprivileged "nobody" when the tests run as root.
    bool Unprivileged = false;
};

// What the body did: "returned", or "threw: " and the exception's message.
inline std::string RunInChild(const std::function<void()>& body, const TChildConditions& conditions) {
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        std::string said = "returned";
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{conditions.FileSizeLimit, conditions.FileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) said = "no limit";
        constexpr uid_t kNobody = 65534;
        if (conditions.Unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            said = "cannot become nobody";
        if (said == "returned") {
            try {
                body();
            } catch (const std::exception& error) {
                said = std::string("threw: ") + error.what();
            }
        }
        const ssize_t ignored = ::write(channel[1], said.data(), said.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "the child died";
    return said;
}

} // namespace lanternix::testing
