// The settings file at an absurd size: 10 MB of one kind of line. For each kind it prints the
// time and the peak resident memory of
//   read:  opening the file and reading every key of the program's settings, as at start-up;
//   close: opening it again, writing every key and saving, as when the main window closes.
// Each figure comes from a child process of its own, so the peaks do not mix.
//
//   bench_ini            every kind, both steps
//   bench_ini KIND STEP  one measurement (what the children run)

#include "platform/ini/IniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

using kalm::IniFile;

namespace {

constexpr qsizetype fileSize = 10 * 1024 * 1024;

struct Kind {
    const char* name;
    const char* head; // written once before the repeated line
    const char* line; // repeated to fill the file
};

const Kind kinds[] = {
    {"empty CR LF lines", "", "\r\n"},
    {"empty LF lines in a section", "[BazaDanych]\n", "\n"},
    {"comment lines in a section", "[SMTP]\r\n", "; komentarz\r\n"},
    {"distinct keys in the body", "[TrescPowiadomienia]\r\n", nullptr},
    {"distinct keys in a read section", "[BazaDanych]\r\n", nullptr},
};

// Section, key, value of every setting the program writes, in its order.
struct Setting {
    const char* section;
    const char* key;
    const char* value;
};

const Setting settings[] = {
    {"BazaDanych", "Host", "serwer"},
    {"BazaDanych", "Name", "KALM"},
    {"BazaDanych", "User", "sa"},
    {"BazaDanych", "Pass", "YQBiAA=="},
    {"BazaDanych", "Typ", "SQLServer"},
    {"ScanerCOMM", "PortName", "COM3"},
    {"ScanerCOMM", "BaudRate", "9600"},
    {"ScanerCOMM", "ByteSize", "8"},
    {"ScanerCOMM", "Parity", "0"},
    {"ScanerCOMM", "StopBits", "0"},
    {"Inne", "WydanieDodaj", "1"},
    {"CzytnikRFID", "ObslugaRUD3", "0"},
    {"PolaImportu", "Imie", "-"},
    {"PolaImportu", "Nazwisko", "-"},
    {"PolaImportu", "EMail", "-"},
    {"PolaImportu", "Telefon", "-"},
    {"PolaImportu", "NrRFID", "-"},
    {"PowiadomienieEMail", "DoAdresata", "0"},
    {"PowiadomienieEMail", "PoStarcie", "0"},
    {"PowiadomienieEMail", "Cyklicznie", "0"},
    {"PowiadomienieEMail", "CoGodz", "5"},
    {"PowiadomienieEMail", "PrzezSMTP", "0"},
    {"PowiadomienieEMail", "Temat", "Powiadomienie o paczce"},
    {"SMTP", "Adress", "recepcja@example.com"},
    {"SMTP", "Host", "smtp.example.com"},
    {"SMTP", "Port", "25"},
    {"SMTP", "SslTls", "0"},
    {"SMTP", "SslMethod", "0"},
    {"SMTP", "User", "recepcja"},
    {"SMTP", "Passwd", "aGFzbG8="},
};

const QString body = QStringLiteral("TrescPowiadomienia");

void makeFile(const QString& fileName, const Kind& kind)
{
    QByteArray bytes(kind.head);
    bytes.reserve(fileSize + 64);
    for (int n = 0; bytes.size() < fileSize; ++n)
        bytes += kind.line ? QByteArray(kind.line) : "L" + QByteArray::number(n) + "=linia\r\n";
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(fileName));
}

void readAll(const QString& fileName)
{
    const IniFile ini(fileName);
    qsizetype seen = 0;
    for (const Setting& s : settings)
        seen += ini.readString(QString::fromLatin1(s.section), QString::fromLatin1(s.key), QString()).size();
    seen += ini.sectionValues(body).size();
    if (seen < 0)
        std::puts("");
}

void writeAll(const QString& fileName)
{
    IniFile ini(fileName);
    for (const Setting& s : settings)
        ini.writeString(QString::fromLatin1(s.section), QString::fromLatin1(s.key),
                        QString::fromLatin1(s.value));
    ini.eraseSectionKeys(body);
    for (int i = 0; i < 3; ++i)
        ini.writeString(body, u'L' + QString::number(i), QStringLiteral("linia"));
    ini.save();
}

int measure(int kind, const QString& step)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("kalm.ini"));
    makeFile(fileName, kinds[kind]);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    if (step == QLatin1String("read"))
        readAll(fileName);
    else
        writeAll(fileName);
    const qint64 ms = timer.elapsed();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto cpuMs = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 +
               (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
    };
    // ru_maxrss counts the making of the file too; that part is the same before and after.
    std::printf("%7lld ms (%6ld ms CPU) %6ld MB peak (%ld MB before the step)\n", static_cast<long long>(ms),
                cpuMs(after) - cpuMs(before), after.ru_maxrss / 1024, before.ru_maxrss / 1024);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3)
        return measure(args.at(1).toInt(), args.at(2));

    std::printf("settings file of %lld MB\n", static_cast<long long>(fileSize / 1024 / 1024));
    for (int k = 0; k < int(std::size(kinds)); ++k) {
        for (const char* step : {"read", "close"}) {
            std::printf("%-32s %-6s", kinds[k].name, step);
            std::fflush(stdout);
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(app.applicationFilePath(), {QString::number(k), QString::fromLatin1(step)});
            child.waitForFinished(-1);
        }
    }
    return 0;
}
