/*
 * Builds the bytes of a plain-text mail message. composeMessage makes the sender's name and the
 * subject safe for headers, turns every line end of the body into CR LF, makes the body end with
 * one, and passes it through quotedPrintable. The helpers keep no state and can be called in any
 * order.
 */
#include "platform/smtp/MailMessage.h"

namespace kalm::smtp {

namespace {

// Empty text counts as plain, since the loop finds nothing to refuse.
bool isPlainHeaderText(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    // Plain text that looks like an encoded word would be decoded by the reader.
    return !text.contains(QStringLiteral("=?"));
}

// Empty text gives an empty result, because flush skips an empty chunk.
QByteArray encodedWords(const QString& text)
{
    // A line holding encoded words is at most 76 characters: 36 bytes of text give
    // "=?UTF-8?B?" + 48 Base64 characters + "?=", 60 characters, leaving room for a header's
    // name. Words are cut between characters, never inside one.
    constexpr qsizetype maxBytes = 36;
    QByteArray result;
    QByteArray chunk;
    const auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!result.isEmpty())
            result += "\r\n ";
        result += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype length = 1;
        // A surrogate pair is taken as one character, so that its four UTF-8 bytes stay in one
        // word. A lone surrogate is taken by itself.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            length = 2;
        const QByteArray character = text.mid(i, length).toUtf8();
        i += length - 1;
        // For example, with 35 bytes in the chunk, a two-byte "ł" would make 37, so the chunk is
        // flushed and "ł" starts the next word.
        if (chunk.size() + character.size() > maxBytes)
            flush();
        chunk += character;
    }
    flush();
    return result;
}

} // namespace

QByteArray headerText(const QString& text)
{
    if (isPlainHeaderText(text))
        return text.toLatin1();
    return encodedWords(text);
}

QByteArray crlfLines(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray result;
    result.reserve(utf8.size() + utf8.size() / 20);
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        // A CR followed by LF is taken as one line end, so it is not doubled. For example,
        // "a\r\r\nb" becomes "a\r\n\r\nb".
        if (c == '\r') {
            result += "\r\n";
            if (i + 1 < utf8.size() && utf8.at(i + 1) == '\n')
                ++i;
        } else if (c == '\n') {
            result += "\r\n";
        } else {
            result += c;
        }
    }
    return result;
}

QByteArray quotedPrintable(const QByteArray& text)
{
    constexpr int maxLine = 76;
    static const char hex[] = "0123456789ABCDEF";
    const auto token = [](unsigned char byte, bool last, int column) {
        // A byte is written as is when it is printable and is not "=", and is not a dot at column
        // 0. A blank is written as is when it is not the line's last byte. Every other byte
        // becomes "=" and two upper-case hex digits.
        const bool literal = (byte > 32 && byte < 127 && byte != '=' && !(byte == '.' && column == 0)) ||
                             ((byte == ' ' || byte == '\t') && !last);
        if (literal)
            return QByteArray(1, char(byte));
        QByteArray encoded(3, '=');
        encoded[1] = hex[byte >> 4];
        encoded[2] = hex[byte & 15];
        return encoded;
    };
    QByteArray result;
    result.reserve(text.size() + text.size() / 8);
    // The piece after the last LF has no line end of its own, so a CR left in it is encoded. When
    // the text ends with CR LF, that piece is empty and adds nothing.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines.at(n);
        const bool hasEnd = n + 1 < lines.size();
        if (hasEnd && line.endsWith('\r'))
            line.chop(1);
        int column = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const auto byte = static_cast<unsigned char>(line.at(i));
            const bool last = i + 1 == line.size();
            QByteArray piece = token(byte, last, column);
            // A soft break "=" needs a column of its own unless this is the line's last piece.
            if (column + piece.size() > (last ? maxLine : maxLine - 1)) {
                result += "=\r\n";
                column = 0;
                // The token is remade at column 0, because a dot that now starts the line must be
                // encoded. For example, at column 74 a "=C3" not at the line's end would reach 77,
                // which is over 75, so a soft break comes first.
                piece = token(byte, last, column);
            }
            result += piece;
            column += int(piece.size());
        }
        if (hasEnd)
            result += "\r\n";
    }
    return result;
}

QByteArray composeMessage(const Request& request, const QStringList& recipients, const QDateTime& date,
                          const QByteArray& messageId)
{
    const QByteArray sender = request.senderAddress.toUtf8();
    QByteArray name;
    // A quote or a backslash would need escaping inside the quotes, so such a name goes as encoded
    // words. An empty name gives "".
    if (isPlainHeaderText(request.senderName) && !request.senderName.contains(u'"') &&
        !request.senderName.contains(u'\\'))
        name = '"' + request.senderName.toLatin1() + '"';
    else
        name = encodedWords(request.senderName);

    QByteArray body = crlfLines(request.body);
    // An empty body stays empty, and any other body gets its last line ended.
    if (!body.isEmpty() && !body.endsWith("\r\n"))
        body += "\r\n";

    QByteArray message;
    message += "From: " + name + " <" + sender + ">\r\n";
    message += "To: " + (recipients.size() == 1 ? recipients.first().toUtf8() : sender) + "\r\n";
    message += "Subject: " + headerText(request.subject) + "\r\n";
    message += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    message += "Message-ID: <" + messageId + ">\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "Content-Type: text/plain; charset=UTF-8\r\n";
    message += "Content-Transfer-Encoding: quoted-printable\r\n";
    message += "\r\n";
    message += quotedPrintable(body);
    return message;
}

} // namespace kalm::smtp
