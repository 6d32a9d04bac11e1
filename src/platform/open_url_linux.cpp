#include "platform/open_url.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Waits for the child so that it does not stay a zombie, without holding up the caller.
void reap_in_background(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread to spare: the child stays a zombie until the program ends. The page
        // still opens.
    }
}

}  // namespace

bool is_openable_url(std::string_view url) {
    std::size_t scheme_len = 0;
    if (starts_with_ascii_ci(url, "https://")) scheme_len = 8;
    else if (starts_with_ascii_ci(url, "http://")) scheme_len = 7;
    else return false;
    if (url.size() == scheme_len) return false;
    // The first character after "//" starts the host: a further slash, '?' or '#' means none.
    const char first = url[scheme_len];
    if (first == '/' || first == '?' || first == '#') return false;
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F || c == ' ' || c == '\\') return false;
    }
    return true;
}

bool open_url(std::string_view url) {
    if (!is_openable_url(url)) return false;
    std::string address(url);
    char program[] = "xdg-open";
    char* argv[] = {program, address.data(), nullptr};

    // The child starts with default signal handling and an empty signal mask, its standard input
    // on /dev/null, and none of our other descriptors.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return false;
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attr);
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    reap_in_background(pid);
    return true;
}

}  // namespace platform
