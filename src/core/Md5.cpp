/*
 * Computes the MD5 digest of a byte string and builds the password helpers on it. Md5Context takes
 * bytes into a 64-byte buffer, compresses each full block into its four state words, and on finish
 * pads the message, appends its bit length and emits the state low byte first. Md5Hex turns those
 * 16 bytes into lowercase hex. The password functions normalize text to NFC and hash its code-page
 * bytes; BladNowegoHasla rejects characters that do not survive the round trip to the code page,
 * and ZgodneHaslo compares digests as code-page bytes.
 */
#include "core/Md5.h"

#include "platform/codepage/CodePage.h"

#include <QList>

#include <array>
#include <cstdint>

namespace kalm {

namespace {

// The sines table of RFC 1321: T[i] = floor(2^32 * |sin(i + 1)|).
constexpr std::array<std::uint32_t, 64> T = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
constexpr std::array<unsigned, 16> S = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

constexpr std::uint32_t rotl(std::uint32_t x, unsigned n)
{
    // Every amount in S lies between 4 and 23, so neither shift reaches 32.
    return (x << n) | (x >> (32 - n));
}

// The digest state: four words, the message length in bits and a partly filled block.
// Each call has a context of its own, so the function is re-entrant.
class Md5Context
{
public:
    void update(const unsigned char* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            buffer[used++] = data[i];
            if (used == buffer.size()) {
                transform();
                used = 0;
            }
        }
        // The length is counted in bits, as finish appends it.
        bits += static_cast<std::uint64_t>(size) * 8;
    }

    std::array<unsigned char, 16> finish()
    {
        // Copied before padding, because the padding bytes also go through update and raise bits.
        const std::uint64_t length = bits;
        const unsigned char one = 0x80;
        const unsigned char zero = 0;
        update(&one, 1);
        // Stops with 8 bytes left for the length. A 3-byte message gets 0x80 at 3 and zeros to 56;
        // a 56-byte one overflows, so zeros run through a full block and on to 56 of the next.
        while (used != 56)
            update(&zero, 1);
        std::array<unsigned char, 8> count{};
        for (std::size_t i = 0; i < count.size(); ++i)
            count[i] = static_cast<unsigned char>(length >> (8 * i));
        update(count.data(), count.size());

        std::array<unsigned char, 16> digest{};
        for (std::size_t w = 0; w < 4; ++w) {
            for (std::size_t b = 0; b < 4; ++b)
                digest[4 * w + b] = static_cast<unsigned char>(state[w] >> (8 * b));
        }
        return digest;
    }

private:
    void transform()
    {
        std::array<std::uint32_t, 16> x{};
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Each word is read from four buffer bytes, low byte first.
            x[i] = std::uint32_t(buffer[4 * i]) | std::uint32_t(buffer[4 * i + 1]) << 8 |
                   std::uint32_t(buffer[4 * i + 2]) << 16 | std::uint32_t(buffer[4 * i + 3]) << 24;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        for (std::size_t i = 0; i < 64; ++i) {
            // The round picks the mixing function, the word index k and the shift row; for i = 17,
            // round 1 takes k = (85 + 1) % 16 = 6 and shift S[5] = 9.
            const std::size_t round = i / 16;
            std::uint32_t f = 0;
            std::size_t k = 0;
            switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                k = i;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                k = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                k = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                k = (7 * i) % 16;
                break;
            }
            const std::uint32_t next = b + rotl(a + f + x[k] + T[i], S[4 * round + i % 4]);
            // The four registers rotate, so each one takes the new value in turn.
            a = d;
            d = c;
            c = b;
            b = next;
        }
        // The block's result is added to the state rather than replacing it.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }

    std::array<std::uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::uint64_t bits = 0;
    std::array<unsigned char, 64> buffer{};
    std::size_t used = 0;
};

} // namespace

QString Md5Hex(const QByteArray& ansiText)
{
    Md5Context context;
    context.update(reinterpret_cast<const unsigned char*>(ansiText.constData()),
                   static_cast<std::size_t>(ansiText.size()));
    static constexpr char digits[] = "0123456789abcdef";
    QString hex;
    hex.reserve(32);
    for (const unsigned char byte : context.finish()) {
        // High nibble first, so the byte 0xa7 becomes "a7".
        hex.append(QLatin1Char(digits[byte >> 4]));
        hex.append(QLatin1Char(digits[byte & 0x0f]));
    }
    return hex;
}

QString Md5HexHasla(const QString& haslo)
{
    // Composed first, so the same typed password yields the same bytes and digest however its
    // letters were entered.
    return Md5Hex(kalm::codepage::toAnsi(haslo.normalized(QString::NormalizationForm_C)));
}

QString BladNowegoHasla(const QString& haslo)
{
    const QString tekst = haslo.normalized(QString::NormalizationForm_C);
    const QList<uint> znaki = tekst.toUcs4();
    for (const uint kod : znaki) {
        const char32_t znak = kod;
        const QString jeden = QString::fromUcs4(&znak, 1);
        // A character that does not come back unchanged from the code page would be stored as some
        // other byte.
        if (kalm::codepage::fromAnsi(kalm::codepage::toAnsi(jeden)) != jeden)
            return QStringLiteral("Hasło zawiera znak, którego nie można zapisać: „%1”. "
                                  "Użyj liter alfabetu łacińskiego (także polskich), cyfr i znaków "
                                  "z klawiatury.")
                .arg(jeden);
    }
    return QString();
}

bool ZgodneHaslo(const QString& haslo, const QString& zapisanySkrot)
{
    // Md5Hex writes lowercase digits, so a stored digest in uppercase hex does not match.
    return kalm::codepage::toAnsi(Md5HexHasla(haslo)) == kalm::codepage::toAnsi(zapisanySkrot);
}

} // namespace kalm
