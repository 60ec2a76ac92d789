#pragma once

#include <QByteArray>
#include <QLibrary>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The test's side of the simulated reader library: sends it commands through its socket
// ("card 1234", "fail open 4", ...) and reads its call counter. The library must be loaded
// from the same file as the program under test loads it, so both share one simulator.
class SimReader
{
public:
    SimReader(const QString& libraryPath, const QString& socketPath)
        : library_(libraryPath), socketPath_(socketPath.toLocal8Bit())
    {
        if (library_.load())
            callCount_ = reinterpret_cast<CallCount>(library_.resolve("kalmSimCallCount"));
    }

    // Makes the program load the simulated library from `libraryPath`, speaking through a
    // socket at `socketPath`, and returns the test's side of it. Call before the program first
    // loads the reader library: the library binds its socket then.
    static std::unique_ptr<SimReader> install(const QString& libraryPath, const QString& socketPath)
    {
        qputenv("KALM_RUD3_LIBRARY", libraryPath.toLocal8Bit());
        qputenv("KALM_RUD3_SIM_SOCKET", socketPath.toLocal8Bit());
        return std::make_unique<SimReader>(libraryPath, socketPath);
    }

    // The same with the socket in a temporary folder that lives as long as the returned object.
    static std::unique_ptr<SimReader> install(const QString& libraryPath)
    {
        auto folder = std::make_unique<QTemporaryDir>();
        std::unique_ptr<SimReader> reader =
            install(libraryPath, folder->filePath(QStringLiteral("sim.sock")));
        if (!folder->isValid())
            reader->folderError_ = folder->errorString();
        reader->folder_ = std::move(folder);
        return reader;
    }

    bool isValid() const { return callCount_ != nullptr && folderError_.isEmpty(); }
    QString errorString() const { return folderError_.isEmpty() ? library_.errorString() : folderError_; }

    // Delivered before send() returns: the next library call takes it.
    bool send(const QByteArray& command) const
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(socketPath_.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, socketPath_.constData(), size_t(socketPath_.size()));
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const ssize_t n = sendto(fd, command.constData(), size_t(command.size()), 0,
                                 reinterpret_cast<const sockaddr*>(&address), sizeof address);
        close(fd);
        return n == command.size();
    }

    // Calls of the six reader functions since the library was loaded.
    quint64 calls() const { return callCount_ ? callCount_() : 0; }

private:
    using CallCount = quint64 (*)();
    QLibrary library_;
    QByteArray socketPath_;
    CallCount callCount_ = nullptr;
    std::unique_ptr<QTemporaryDir> folder_;
    QString folderError_;
};
