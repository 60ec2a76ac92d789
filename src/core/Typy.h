#pragma once

#include <QString>
#include <functional>

namespace kalm {

// A reading handler: receives one text (a barcode or a card number) on the UI thread.
using TOdczytEvent = std::function<void(const QString&)>;

// The scanner's serial parameters, passed by value.
struct TCommParam {
    QString PortName;
    int BaudRate = 9600;
    int ByteSize = 8;
    int Parity = 0;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int StopBits = 0; // 0 one, 1 one and a half, 2 two

    bool operator==(const TCommParam&) const = default;
};

// The notification text.
struct TEMail {
    QString Temat;
    QString Tresc;

    bool operator==(const TEMail&) const = default;
};

// The SMTP settings; `Passwd` in plain text.
struct TSMTP {
    QString Adress;
    QString Host;
    int Port = 25;
    bool SslTls = false;
    int SslMethod = 0;
    QString User;
    QString Passwd;

    bool operator==(const TSMTP&) const = default;
};

} // namespace kalm
