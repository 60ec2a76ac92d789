// The settings file at an absurd size: 10 MB of one kind of line. For each kind it prints the
// time and the peak resident memory of
//   read:  opening the file and reading every key of the program's settings, as at start-up;
//   close: opening it again, writing every key and saving, as when the main window closes.
// Each figure comes from a child process of its own, so the peaks do not mix. After each step,
// untimed, what it did is checked: the read gives no setting (the file holds none) and as many
// body lines as were written there; the saved file, read again, gives every setting as written,
// the body replaced and every line of its own kind kept. A wrong result fails the run.
// Goals for 10 MB files: every step within 1 s of CPU time and 150 MB of peak memory (the
// medians of three runs); the full form fails on a miss, the short form only reports.
//
//   bench_ini [--short]          every kind, both steps (--short: 1 MB files, for the test suite)
//   bench_ini KIND STEP [BYTES]  one measurement (what the children run)

#include "Werdykt.h"

#include "platform/ini/IniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using kalm::IniFile;

namespace {

qsizetype fileSize = 10 * 1024 * 1024;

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
    {"PowiadomienieEMail", "Temat", "Paczka czeka na odbiór w recepcji"},
    {"SMTP", "Adress", "recepcja@example.com"},
    {"SMTP", "Host", "smtp.example.com"},
    {"SMTP", "Port", "25"},
    {"SMTP", "SslTls", "0"},
    {"SMTP", "SslMethod", "0"},
    {"SMTP", "User", "recepcja"},
    {"SMTP", "Passwd", "aGFzbG8="},
};

const QString body = QStringLiteral("TrescPowiadomienia");

// Writes the file; the number of lines of the repeated kind.
qsizetype makeFile(const QString& fileName, const Kind& kind)
{
    QByteArray bytes(kind.head);
    bytes.reserve(fileSize + 64);
    qsizetype n = 0;
    for (; bytes.size() < fileSize; ++n)
        bytes += kind.line ? QByteArray(kind.line) : "L" + QByteArray::number(n) + "=linia\r\n";
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(fileName));
    return n;
}

// Every setting read, and the body's lines; how many values were not empty.
qsizetype readAll(const QString& fileName, qsizetype& bodyLines)
{
    const IniFile ini(fileName);
    qsizetype found = 0;
    for (const Setting& s : settings)
        found +=
            ini.readString(QString::fromLatin1(s.section), QString::fromLatin1(s.key), QString()).isEmpty()
                ? 0
                : 1;
    bodyLines = ini.sectionValues(body).size();
    return found;
}

void writeAll(const QString& fileName)
{
    IniFile ini(fileName);
    for (const Setting& s : settings)
        ini.writeString(QString::fromLatin1(s.section), QString::fromLatin1(s.key),
                        QString::fromUtf8(s.value));
    ini.eraseSectionKeys(body);
    for (int i = 0; i < 3; ++i)
        ini.writeString(body, u'L' + QString::number(i), QStringLiteral("linia"));
    ini.save();
}

// What the step did, checked against what was written; empty when right.
QString check(const QString& fileName, const Kind& kind, qsizetype lines, bool read, qsizetype found,
              qsizetype bodyLines)
{
    const bool distinctKeys = kind.line == nullptr;
    const bool keysInBody = distinctKeys && QByteArray(kind.head).contains("TrescPowiadomienia");
    if (read) {
        if (found != 0)
            return QStringLiteral("%1 settings read from a file that holds none").arg(found);
        if (bodyLines != (keysInBody ? lines : 0))
            return QStringLiteral("%1 body lines read, %2 written")
                .arg(bodyLines)
                .arg(keysInBody ? lines : 0);
        return {};
    }
    const IniFile ini(fileName);
    for (const Setting& s : settings) {
        const QString value =
            ini.readString(QString::fromLatin1(s.section), QString::fromLatin1(s.key), QString());
        if (value != QString::fromUtf8(s.value))
            return QStringLiteral("[%1] %2 reads back \"%3\", not \"%4\"")
                .arg(QLatin1String(s.section), QLatin1String(s.key), value, QString::fromUtf8(s.value));
    }
    if (ini.sectionValues(body) != QStringList(3, QStringLiteral("linia")))
        return QStringLiteral("the body reads back %1 lines, not the 3 written")
            .arg(ini.sectionValues(body).size());
    // The repeated lines of a section the program reads stay where they were.
    if (distinctKeys && !keysInBody) {
        const QStringList keys = ini.sectionKeys(QStringLiteral("BazaDanych"));
        if (keys.size() != lines + 5 || keys.first() != QStringLiteral("L0") ||
            ini.readString(QStringLiteral("BazaDanych"), QStringLiteral("L%1").arg(lines - 1), QString()) !=
                QStringLiteral("linia"))
            return QStringLiteral("[BazaDanych] reads back %1 keys, not %2").arg(keys.size()).arg(lines + 5);
    }
    return {};
}

int measure(int kind, const QString& step)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("kalm.ini"));
    const qsizetype lines = makeFile(fileName, kinds[kind]);
    qsizetype found = 0;
    qsizetype bodyLines = 0;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    if (step == QLatin1String("read"))
        found = readAll(fileName, bodyLines);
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
    std::printf("%7lld ms (%6ld ms CPU) %6ld MB peak (%ld MB before the step)", static_cast<long long>(ms),
                cpuMs(after) - cpuMs(before), after.ru_maxrss / 1024, before.ru_maxrss / 1024);
    const QString wrong =
        check(fileName, kinds[kind], lines, step == QLatin1String("read"), found, bodyLines);
    std::printf("  %s\n",
                wrong.isEmpty() ? "read back: right" : qPrintable(QStringLiteral("WRONG: ") + wrong));
    // For the parent's verdict.
    std::printf("figures: %ld %ld\n", cpuMs(after) - cpuMs(before), after.ru_maxrss / 1024);
    return wrong.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && !args.at(1).startsWith(QLatin1String("--"))) {
        if (args.size() >= 4)
            fileSize = args.at(3).toLongLong();
        return measure(args.at(1).toInt(), args.at(2));
    }
    if (args.size() >= 2 && args.at(1) == QLatin1String("--short"))
        fileSize = 1024 * 1024;

    const bool brief = fileSize < 10 * 1024 * 1024;
    // Each step runs this many times, each in a child process of its own; its median is judged.
    const int runs = brief ? 1 : 3;
    std::printf("settings file of %lld MB, %d run%s of each step\n",
                static_cast<long long>(fileSize / 1024 / 1024), runs, runs > 1 ? "s" : "");
    int rc = 0;
    std::vector<double> slowest, largest; // the medians of each step
    for (int k = 0; k < int(std::size(kinds)); ++k) {
        for (const char* step : {"read", "close"}) {
            std::vector<double> cpu, peak;
            for (int r = 0; r < runs; ++r) {
                std::printf("%-32s %-6s", kinds[k].name, step);
                std::fflush(stdout);
                QProcess child;
                child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                child.start(app.applicationFilePath(),
                            {QString::number(k), QString::fromLatin1(step), QString::number(fileSize)});
                child.waitForFinished(-1);
                const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
                for (const QByteArray& line : lines) {
                    if (line.startsWith("figures: ")) {
                        const QList<QByteArray> f = line.mid(9).split(' ');
                        cpu.push_back(f.value(0).toDouble());
                        peak.push_back(f.value(1).toDouble());
                    } else if (!line.isEmpty()) {
                        std::printf("%s\n", line.constData());
                    }
                }
                if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
                    std::printf("  the step FAILED (%s)\n",
                                child.exitStatus() != QProcess::NormalExit ? "crashed" : "wrong result");
                    rc = 1;
                }
            }
            slowest.push_back(kalm::bench::mediana(cpu));
            largest.push_back(kalm::bench::mediana(peak));
        }
    }
    // The goals, for 10 MB files (the short form's 1 MB are reported against them too): the
    // slowest step's median CPU time and the largest median peak. No floor: the goal is the limit.
    const double cpuGoalMs = 1000, peakGoalMB = 150;
    const bool met =
        kalm::bench::cel("the slowest step's median CPU time",
                         *std::max_element(slowest.begin(), slowest.end()), cpuGoalMs, 0, " ms", brief) &
        kalm::bench::cel("the largest step's median peak memory",
                         *std::max_element(largest.begin(), largest.end()), peakGoalMB, 0, " MB", brief);
    return rc != 0 ? rc : met ? 0 : 2;
}
