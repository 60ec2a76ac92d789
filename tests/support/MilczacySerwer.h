#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A port that takes connections (the kernel's queue accepts them) and never says a word.
class MilczacySerwer
{
public:
    MilczacySerwer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in adres{};
        adres.sin_family = AF_INET;
        adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t dlugosc = sizeof adres;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&adres), dlugosc) == 0 &&
            ::listen(fd, 8) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&adres), &dlugosc) == 0)
            port_ = ntohs(adres.sin_port);
    }
    ~MilczacySerwer() { zamknij(); }
    MilczacySerwer(const MilczacySerwer&) = delete;
    MilczacySerwer& operator=(const MilczacySerwer&) = delete;

    int port() const { return port_; }
    // Whether a connection waits in the queue, left there: its client goes on waiting for a word.
    bool czekaPolaczenie() const
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
    }
    // Whether a connection waits in the queue; it is taken and closed.
    bool polaczono()
    {
        const int k = ::accept(fd, nullptr, nullptr);
        if (k < 0)
            return false;
        ::close(k);
        return true;
    }
    // Connections still queued are reset.
    void zamknij()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

private:
    int fd = -1;
    int port_ = 0;
};
