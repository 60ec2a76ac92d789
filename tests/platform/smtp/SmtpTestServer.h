#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

// smtp_server.py (aiosmtpd) on 127.0.0.1 and a free port, run by Debian's /usr/bin/python3.
// It reports what reached it as JSON lines: "auth" for every AUTH command, "message" for every
// message accepted. Events are written before the server replies, so once a send has returned
// everything it caused can be read.
class SmtpTestServer
{
public:
    explicit SmtpTestServer(const QStringList& arguments)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral(KALM_SOURCE_DIR "/tests/platform/smtp/smtp_server.py")} +
                           arguments);
        if (!process_.waitForStarted(10000))
            return;
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        if (process_.canReadLine())
            port_ =
                QJsonDocument::fromJson(process_.readLine()).object().value(QLatin1String("port")).toInt();
    }
    ~SmtpTestServer()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    // 0 when the server did not start.
    int port() const { return port_; }

    // Events since the last call.
    QList<QJsonObject> takeEvents()
    {
        while (process_.waitForReadyRead(100)) {
        }
        QList<QJsonObject> events;
        while (process_.canReadLine())
            events.append(QJsonDocument::fromJson(process_.readLine()).object());
        return events;
    }

    static QList<QJsonObject> only(const QList<QJsonObject>& events, const QString& kind)
    {
        QList<QJsonObject> result;
        for (const QJsonObject& e : events) {
            if (e.value(QLatin1String("event")).toString() == kind)
                result.append(e);
        }
        return result;
    }

private:
    QProcess process_;
    int port_ = 0;
};
