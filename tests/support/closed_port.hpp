#pragma once
// A loopback TCP port on which nothing can ever listen while the tests run: a socket of this
// process holds it bound and never listens, so every connection to it is refused at once and no
// other program can take the port meanwhile.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

inline int closed_loopback_port() {
    static const int port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::runtime_error("no socket for a closed port");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot bind a closed port");
        }
        // The socket stays open, bound and not listening, for the life of the process.
        return static_cast<int>(ntohs(addr.sin_port));
    }();
    return port;
}

}  // namespace testing_support
