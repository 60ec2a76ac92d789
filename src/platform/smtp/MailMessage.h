#pragma once

#include "platform/smtp/SmtpClient.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace kalm::smtp {

// The message as it goes after DATA: headers, a blank line and the quoted-printable UTF-8
// body, every line ended by CR LF. `recipients` are the envelope's (already split and
// checked): To names the one recipient, or the sender when there are several, so that no
// recipient sees the others' addresses.
QByteArray composeMessage(const Request& request, const QStringList& recipients, const QDateTime& date,
                          const QByteArray& messageId);

// Quoted-printable of UTF-8 text whose lines end with CR LF: lines of at most 76 characters
// (soft breaks), blanks at a line's end and a dot starting a line encoded.
QByteArray quotedPrintable(const QByteArray& text);

// A header's text: as is when it is printable ASCII, else RFC 2047 encoded words (UTF-8,
// Base64) folded onto continuation lines.
QByteArray headerText(const QString& text);

// Line ends of any kind (LF, CR LF, lone CR) made CR LF.
QByteArray crlfLines(const QString& text);

} // namespace kalm::smtp
