#pragma once
// A loopback TCP port on which nothing can ever listen while the tests run: a socket of this
// process holds it bound and never listens, so every connection to it is refused at once and no
// other program can take the port meanwhile.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>

namespace testing_support {

inline int closed_loopback_port() {
    static const int port = [] {
#ifdef _WIN32
        // Winsock counts its users: this one stays for the life of the process, like the socket.
        WSADATA wsa;
        if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) throw std::runtime_error("no Winsock for a closed port");
        const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd == INVALID_SOCKET) throw std::runtime_error("no socket for a closed port");
        int len = sizeof(sockaddr_in);
        const auto close_socket = [](SOCKET s) { ::closesocket(s); };
#else
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::runtime_error("no socket for a closed port");
        socklen_t len = sizeof(sockaddr_in);
        const auto close_socket = [](int s) { ::close(s); };
#endif
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            close_socket(fd);
            throw std::runtime_error("cannot bind a closed port");
        }
        // The socket stays open, bound and not listening, for the life of the process.
        return static_cast<int>(ntohs(addr.sin_port));
    }();
    return port;
}

}  // namespace testing_support
