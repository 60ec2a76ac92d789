#pragma once

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal pair standing in for a serial line: the program opens path() as its port,
// write() sends bytes as the scanner would. Both ends are raw, so bytes pass unchanged.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        termios raw{};
        cfmakeraw(&raw);
        char name[256] = {};
        if (openpty(&master_, &slave_, name, &raw, nullptr) == 0)
            path_ = QString::fromLocal8Bit(name);
    }
    ~PseudoTerminal()
    {
        if (master_ >= 0)
            close(master_);
        // Held open so the line never hangs up while the program closes and reopens its end.
        if (slave_ >= 0)
            close(slave_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isValid() const { return master_ >= 0; }
    QString path() const { return path_; }
    // The program's end, held open here too: tcgetattr() on it reads the line's settings.
    int slave() const { return slave_; }

    // Bytes that have reached the program's end and wait there to be read. The line hands
    // them over a moment after write(), so a count of none may also mean "not there yet".
    int unread() const
    {
        int n = 0;
        return ::ioctl(slave_, FIONREAD, &n) == 0 ? n : -1;
    }

    bool write(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString path_;
};
