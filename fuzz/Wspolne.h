#pragma once

// Helpers shared by the fuzz targets.

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace kalm::fuzz {

// A folder for the files a target reads and writes, in memory where the system offers it;
// removed when the target ends.
inline QString folder()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/kalm-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/kalm-fuzz-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    return dir.path();
}

inline void put(const QString& fileName, const QByteArray& bytes)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::abort();
}

inline QByteArray get(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    return f.readAll();
}

// A broken promise: report both sides and stop, so that libFuzzer keeps the input.
template <typename T> void expectEqual(const T& actual, const T& expected, const char* what)
{
    if (actual == expected)
        return;
    QString a;
    QString e;
    QDebug(&a) << actual;
    QDebug(&e) << expected;
    std::fprintf(stderr, "%s differs\n  actual:   %s\n  expected: %s\n", what, qPrintable(a), qPrintable(e));
    std::abort();
}

} // namespace kalm::fuzz
