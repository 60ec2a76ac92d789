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

Library::Library(const QString& fileName) : functions_(notFound)
{
    if (!fileName.isEmpty())
        places_ << fileName;
}

Library::Library(const QStringList& places) : places_(places), functions_(notFound) {}

// The library stays loaded: another part of the process may still hold its functions.
Library::~Library() = default;

QStringList Library::defaultFileNames()
{
    const QString named = qEnvironmentVariable("KALM_RUD3_LIBRARY");
    if (!named.isEmpty())
        return {named};
#ifdef Q_OS_WIN
    const QString makers = QStringLiteral("ROGERRUD3.DLL");
#else
    const QString makers = QStringLiteral("libROGERRUD3.so");
#endif
    const QDir program(QCoreApplication::applicationDirPath());
    return {program.filePath(makers),
            QDir::cleanPath(program.filePath(QStringLiteral("../lib/kalm/") + makers)), makers};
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
    const QStringList places = places_.isEmpty() ? defaultFileNames() : places_;
    // One place named: its own reason.
    if (places.size() == 1) {
        loadFile(places.first());
        return;
    }
    for (const QString& place : places) {
        const bool byName = !QFileInfo(place).isAbsolute();
        // Passed by where it is not; the first place that has it is used, whatever it holds.
        if (!byName && !QFileInfo::exists(place))
            continue;
        if (loadFile(place) || !byName)
            return;
    }
    // Nowhere: the places tried, with the loader's reason for the name alone (it tells no
    // missing file from a broken one).
    QStringList tried;
    for (const QString& place : places)
        tried << (QFileInfo(place).isAbsolute() ? QDir::toNativeSeparators(place)
                                                : QStringLiteral("systemowa ścieżka bibliotek"));
    error_ = QStringLiteral("Nie znaleziono biblioteki czytnika %1; szukano: %2 (%3).")
                 .arg(places.last(), tried.join(QStringLiteral(", ")), error_);
}

// Whether the file was there to load (then error_ says why it is not used, if it is not).
bool Library::loadFile(const QString& fileName)
{
    // QLibrary would go on to try other names and report the last; a missing path says it plainly.
    if (QFileInfo(fileName).isAbsolute() && !QFileInfo::exists(fileName)) {
        error_ = QDir::toNativeSeparators(fileName) + QStringLiteral(": nie ma takiego pliku");
        qWarning("RFID reader library not loaded: %s", qPrintable(error_));
        return false;
    }
    library_.setFileName(fileName);
    if (!library_.load()) {
        error_ = library_.errorString();
        qWarning("RFID reader library not loaded: %s", qPrintable(error_));
        return false;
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
        return true;
    }
    functions_ = f;
    loaded_ = true;
    return true;
}

} // namespace kalm::rud3
