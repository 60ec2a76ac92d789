#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

// A serial line made by socat, as the demo makes it: two pseudo-terminals joined, reached through
// the links port() (the program's end) and input() (the scanner's end). stop() takes the line
// away as a pulled scanner does; start() brings a new one back on the same paths.
class SocatLine
{
public:
    explicit SocatLine(const QString& folder)
        : port_(QDir(folder).filePath(QStringLiteral("skaner-kalm"))),
          input_(QDir(folder).filePath(QStringLiteral("skaner-wejscie")))
    {}
    ~SocatLine() { stop(); }
    SocatLine(const SocatLine&) = delete;
    SocatLine& operator=(const SocatLine&) = delete;

    QString port() const { return port_; }
    QString input() const { return input_; }

    // Starts socat and waits until both links are there; the scanner's end is held open so the
    // line stays up between writes.
    bool start()
    {
        QFile::remove(port_);
        QFile::remove(input_);
        socat_.setProgram(QStringLiteral("socat"));
        socat_.setArguments({QStringLiteral("PTY,link=%1,raw,echo=0").arg(port_),
                             QStringLiteral("PTY,link=%1,raw,echo=0").arg(input_)});
        socat_.setStandardOutputFile(QProcess::nullDevice());
        socat_.setStandardErrorFile(QProcess::nullDevice());
        socat_.start();
        if (!socat_.waitForStarted(10000))
            return false;
        for (int i = 0; i < 100 && !(QFile::exists(port_) && QFile::exists(input_)); ++i)
            QThread::msleep(50);
        writer_.setFileName(input_);
        return writer_.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    // Ends socat (it removes its links) and waits for it: the program's end hangs up.
    void stop()
    {
        writer_.close();
        if (socat_.state() == QProcess::NotRunning)
            return;
        socat_.terminate();
        if (!socat_.waitForFinished(10000)) {
            socat_.kill();
            socat_.waitForFinished(10000);
        }
    }

    bool write(const QByteArray& bytes) { return writer_.write(bytes) == bytes.size(); }

private:
    QString port_;
    QString input_;
    QProcess socat_;
    QFile writer_;
};
