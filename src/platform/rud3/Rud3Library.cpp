#include "platform/rud3/Rud3Library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Stand-ins for a library that could not be loaded.
extern "C" {
int32_t KALM_RUD3_CALL notFoundCount(uint32_t*, uint16_t)
{
    return kalm::rud3::DeviceNotFound;
}
int32_t KALM_RUD3_CALL notFoundSerial(uint32_t, uint16_t, char*)
{
    return kalm::rud3::DeviceNotFound;
}
int32_t KALM_RUD3_CALL notFoundOpen(uint32_t*, const char*)
{
    return kalm::rud3::DeviceNotFound;
}
int32_t KALM_RUD3_CALL notFoundWrite(uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t)
{
    return kalm::rud3::DeviceNotFound;
}
int32_t KALM_RUD3_CALL notFoundRead(uint32_t*, uint8_t*, uint32_t, uint32_t*, uint32_t)
{
    return kalm::rud3::DeviceNotFound;
}
int32_t KALM_RUD3_CALL notFoundClose(uint32_t*)
{
    return kalm::rud3::DeviceNotFound;
}
}

constexpr kalm::rud3::Functions notFound = {notFoundCount, notFoundSerial, notFoundOpen,
                                            notFoundWrite, notFoundRead,   notFoundClose};

template <typename Fn> bool resolve(QLibrary& library, const char* name, Fn& fn, QString& missing)
{
    fn = reinterpret_cast<Fn>(library.resolve(name));
    if (!fn)
        missing += QLatin1Char(' ') + QLatin1String(name);
    return fn != nullptr;
}

} // namespace

namespace kalm::rud3 {

Library::Library(const QString& fileName) : fileName_(fileName), functions_(notFound) {}

// The library stays loaded: another part of the process may still hold its functions.
Library::~Library() = default;

QString Library::defaultFileName()
{
    const QString named = qEnvironmentVariable("KALM_RUD3_LIBRARY");
    if (!named.isEmpty())
        return named;
#ifdef Q_OS_WIN
    const QString makers = QStringLiteral("ROGERRUD3.DLL");
#else
    const QString makers = QStringLiteral("libROGERRUD3.so");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(makers);
}

const Functions& Library::functions()
{
    if (!tried_) {
        tried_ = true;
        load();
    }
    return functions_;
}

void Library::load()
{
    const QString fileName = fileName_.isEmpty() ? defaultFileName() : fileName_;
    // QLibrary would go on to try other names and report the last; a missing path says it plainly.
    if (QFileInfo(fileName).isAbsolute() && !QFileInfo::exists(fileName)) {
        error_ = fileName + QStringLiteral(": no such file");
        qWarning("RFID reader library not loaded: %s", qPrintable(error_));
        return;
    }
    library_.setFileName(fileName);
    if (!library_.load()) {
        error_ = library_.errorString();
        qWarning("RFID reader library not loaded: %s", qPrintable(error_));
        return;
    }
    Functions f{};
    QString missing;
    bool all = resolve(library_, "rud3GetDeviceCount", f.getDeviceCount, missing);
    all = resolve(library_, "rud3GetSerialNumber", f.getSerialNumber, missing) && all;
    all = resolve(library_, "rud3Open", f.open, missing) && all;
    all = resolve(library_, "rud3Write", f.write, missing) && all;
    all = resolve(library_, "rud3Read", f.read, missing) && all;
    all = resolve(library_, "rud3Close", f.close, missing) && all;
    if (!all) {
        // Half a reader is worse than none: keep the stand-ins.
        error_ = library_.fileName() + QStringLiteral(" lacks:") + missing;
        qWarning("RFID reader library not used: %s", qPrintable(error_));
        return;
    }
    functions_ = f;
    loaded_ = true;
}

} // namespace kalm::rud3
