// kalm-db: sets up a KALM database.
//   kalm-db init     creates the tables and the administrator (person ID 1)
//   kalm-db demo     adds sample persons and parcels
//   kalm-db settings writes the database section of a kalm.ini
//   kalm-db cards    lists card numbers that more than one person holds
//   kalm-db upgrade  adds what a database made by an earlier version lacks (authorisations)
// Connection options of every command: --type SQLServer|PostgreSQL|SQLite --host --name
// --user --password (for SQLite --name is the file). --help lists them all.

#include "DemoData.h"

#include "core/KartyOsob.h"
#include "core/KatalogOsob.h"
#include "core/Konfiguracja.h"
#include "core/Md5.h"
#include "core/NowaBaza.h"
#include "core/NumerKarty.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/error/Error.h"
#include "platform/file/File.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <cstdio>

using namespace kalm;

using kalm::Error;
using namespace kalm::db;

namespace {

// More parcels than this make no sample: the generator keeps every delivery time in memory.
constexpr qint64 mostDemoParcels = 1000000;

int parcelCount(const QCommandLineParser& args)
{
    if (!args.isSet(QStringLiteral("parcels")))
        return 300;
    const QString text = args.value(QStringLiteral("parcels")).trimmed();
    // Digits alone are a number even when they do not fit in one: then only far too large.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch())
        throw Error(
            QStringLiteral("Liczba paczek (--parcels) musi być liczbą całkowitą; podano: %1.").arg(text));
    if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) != text.size() - 1)
        throw Error(QStringLiteral("Liczba paczek (--parcels) nie może być ujemna; podano: %1.").arg(text));
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n > mostDemoParcels)
        throw Error(QStringLiteral("Liczba paczek (--parcels) jest za duża: %1; najwięcej %2.")
                        .arg(text)
                        .arg(mostDemoParcels));
    return int(n);
}

// PostgreSQL: creates the database when the server has none of that name.
void createPostgresDatabase(const ConnectionParams& params)
{
    ConnectionParams maintenance = params;
    maintenance.name = QStringLiteral("postgres");
    Database admin;
    admin.open(maintenance);
    DataSet exists(&admin);
    exists.setSql({QStringLiteral("select 1 from pg_database where datname = :Name")});
    exists.setParam(QStringLiteral("Name"), params.name);
    exists.open();
    if (!exists.isEmpty())
        return;
    // A database name cannot be a parameter; it is quoted as an identifier.
    QString quoted = params.name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    admin.execute({QStringLiteral("CREATE DATABASE \"%1\" ENCODING 'UTF8'").arg(quoted)});
}

void openForInit(Database& db, const ConnectionParams& params)
{
    try {
        db.open(params);
    } catch (const Error&) {
        if (params.kind != Kind::PostgreSQL)
            throw;
        // A missing database is created; any other reason (a refused login) comes out of
        // one of these two with the server's own text.
        createPostgresDatabase(params);
        db.open(params);
    }
}

void init(const ConnectionParams& params, const QCommandLineParser& args)
{
    kalm::Administrator admin;
    admin.login = args.value(QStringLiteral("admin-login")).trimmed();
    admin.haslo = args.value(QStringLiteral("admin-password"));
    admin.imie = args.value(QStringLiteral("admin-first"));
    admin.nazwisko = args.value(QStringLiteral("admin-last"));
    if (admin.login.isEmpty() || admin.haslo.isEmpty())
        throw Error(QStringLiteral("Podaj login i hasło administratora (--admin-login, --admin-password)."));
    if (const QString blad = kalm::BladAdministratora(admin); !blad.isEmpty())
        throw Error(blad);

    if (params.kind == Kind::SQLite) {
        // A new file and the folders made for it are the user's alone, as the program makes them.
        if (params.name.trimmed().isEmpty())
            throw Error(QStringLiteral("Podaj plik bazy danych SQLite (--name)."));
        kalm::UtworzTabeleSQLite(params.name, admin);
    } else {
        Database db;
        openForInit(db, params);
        kalm::UtworzTabeleIAdministratora(db, admin);
    }
    std::printf(
        "%s\n",
        qPrintable(
            QStringLiteral("Utworzono tabele Paczki i Osoby oraz administratora %1.").arg(admin.login)));
}

void demo(const ConnectionParams& params, const QCommandLineParser& args)
{
    const int parcels = parcelCount(args);
    Database db;
    db.open(params);
    if (!kalm::MaTabeleKalm(db))
        throw Error(
            QStringLiteral("Baza danych %1 nie ma tabel KALM; najpierw: kalm-db init.").arg(params.name));
    const DemoSummary s = addDemoData(db, parcels, Md5HexHasla(QStringLiteral("recepcja")));
    std::printf("%s\n", qPrintable(QStringLiteral("Dodano %1 osób i %2 paczek (%3 czeka na odbiór).")
                                       .arg(s.persons)
                                       .arg(s.parcels)
                                       .arg(s.waiting)));
}

void settings(const ConnectionParams& params, const QCommandLineParser& args)
{
    const QString path = args.value(QStringLiteral("ini"));
    if (path.isEmpty())
        throw Error(QStringLiteral("Podaj plik ustawień (--ini)."));
    // The file holds Windows-1250 only: what it cannot would come back as "?" at the desk's
    // next start. Refused before anything is written. The password goes in as UTF-16.
    for (const auto& [option, value] :
         {std::pair{QStringLiteral("--host"), params.host}, std::pair{QStringLiteral("--name"), params.name},
          std::pair{QStringLiteral("--user"), params.user}})
        if (const QString error = kalm::BladZnakuUstawien(QStringLiteral("Opcja ") + option, value);
            !error.isEmpty())
            throw Error(error);
    // The file will hold passwords: folders made for it are the user's alone, as the program
    // makes them.
    if (!kalm::file::makeOwnerOnlyPath(QFileInfo(path).absolutePath()))
        throw Error(QStringLiteral("Nie można utworzyć folderu %1.").arg(QFileInfo(path).absolutePath()));
    // Only the connection: the file's other sections stay as they are. Read first, so that
    // values naming no database are written over a connection the file names.
    kalm::Konfiguracja konfiguracja(path);
    konfiguracja.Wczytaj();
    // A SQLite file is written with its full path: the program does not start where this ran.
    konfiguracja.UstawBaze({params.kind, params.host,
                            params.kind == Kind::SQLite && !params.name.isEmpty()
                                ? QFileInfo(params.name).absoluteFilePath()
                                : params.name,
                            params.user, params.password});
    konfiguracja.Zapisz();
}

// One card, two people: the login and the handout would each take another of them. Lists
// every such card with all its holders, for the administrator to sort out.
void cards(const ConnectionParams& params)
{
    Database db;
    db.open(params);
    if (!kalm::MaTabeleKalm(db))
        throw Error(
            QStringLiteral("Baza danych %1 nie ma tabel KALM; najpierw: kalm-db init.").arg(params.name));
    const auto karty = kalm::DublowaneKarty(db);
    for (const auto& posiadacze : karty) {
        QStringList osoby;
        for (const kalm::StanOsoby& o : posiadacze)
            osoby << QStringLiteral("ID %1 %2 (numer %3%4%5)")
                         .arg(o.id)
                         .arg(KatalogOsob::NazwaWyswietlana(o.imie, o.nazwisko), o.nrRFID,
                              o.operatorOsoba ? QStringLiteral(", operator") : QString(),
                              o.aktywny ? QString() : QStringLiteral(", nieaktywna"));
        std::printf("%s\n", qPrintable(QStringLiteral("Karta %1: %2")
                                           .arg(kalm::NumerKartyBezZer(posiadacze.front().nrRFID).toString(),
                                                osoby.join(QStringLiteral("; ")))));
    }
    std::printf("%s\n",
                qPrintable(karty.empty()
                               ? QStringLiteral("Żadna karta nie należy do kilku osób.")
                               : QStringLiteral("Kart należących do kilku osób: %1.").arg(karty.size())));
}

// A database made by an earlier version gets the tables added since, its rows untouched.
void upgrade(const ConnectionParams& params)
{
    Database db;
    db.open(params);
    std::printf("%s\n",
                qPrintable(kalm::DodajUpowaznienia(db)
                               ? QStringLiteral("Dodano tabelę Upowaznienia (upoważnienia do odbioru).")
                               : QStringLiteral("Baza danych ma już tabelę Upowaznienia; niczego nie "
                                                "zmieniono.")));
}

int fail(const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\t'), QLatin1Char(' '));
    std::fprintf(stderr, "kalm-db: %s\n", line.simplified().toUtf8().constData());
    return 1;
}

// A wrong command line: one line, as every error (--help lists what it takes).
int usage(const QString& text)
{
    fail(text);
    return 2;
}

// Polish, as the desk speaks; the options keep their English names.
const char* const helpText = R"(Użycie: kalm-db POLECENIE [opcje]
Zakłada bazę danych KALM (SQL Server, PostgreSQL, SQLite) i ustawienia stanowiska.

Polecenia:
  init       tworzy tabele i administratora (osoba o ID 1)
  demo       dodaje przykładowe osoby i paczki
  settings   zapisuje sekcję BazaDanych pliku kalm.ini
  cards      wypisuje karty przypisane kilku osobom (ten sam numer,
             także z zerami na początku), z ich posiadaczami
  upgrade    dodaje do bazy z wcześniejszej wersji tabelę upoważnień
             do odbioru (Upowaznienia); nie zmienia innych tabel

Połączenie (każde polecenie):
  --type RODZAJ          SQLServer (domyślnie), PostgreSQL albo SQLite
  --host SERWER          serwer[:port]; dla SQL Server także serwer,port
                         albo serwer\instancja
  --name NAZWA           nazwa bazy danych; dla SQLite plik
  --user LOGIN           login do bazy danych
  --password HASŁO       hasło do bazy danych
  --odbc-driver STEROWNIK  sterownik ODBC (SQL Server)

init:
  --admin-login LOGIN    login administratora (wymagany)
  --admin-password HASŁO hasło administratora (wymagane)
  --admin-first IMIĘ     imię administratora
  --admin-last NAZWISKO  nazwisko administratora (domyślnie Administrator)
demo:
  --parcels LICZBA       liczba paczek (domyślnie 300, najwięcej 1000000)
settings:
  --ini PLIK             plik kalm.ini do zapisania

  -h, --help             pokazuje tę pomoc i kończy
  -v, --version          pokazuje wersję i kończy

Kod wyjścia: 0 gdy się udało, 1 po błędzie, 2 przy złym wywołaniu.
)";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kalm-db"));

    QCommandLineParser args;
    args.addOptions({
        {{QStringLiteral("h"), QStringLiteral("help")}, QString()},
        {{QStringLiteral("v"), QStringLiteral("version")}, QString()},
        {QStringLiteral("type"), QStringLiteral("SQLServer, PostgreSQL or SQLite"), QStringLiteral("type"),
         QStringLiteral("SQLServer")},
        {QStringLiteral("host"),
         QStringLiteral("server[:port] (SQL Server also server,port or server\\instance)"),
         QStringLiteral("host")},
        {QStringLiteral("name"), QStringLiteral("database name; for SQLite the file"),
         QStringLiteral("name")},
        {QStringLiteral("user"), QStringLiteral("login"), QStringLiteral("user")},
        {QStringLiteral("password"), QStringLiteral("password"), QStringLiteral("password")},
        {QStringLiteral("odbc-driver"), QStringLiteral("ODBC driver to connect through"),
         QStringLiteral("driver")},
        {QStringLiteral("admin-login"), QStringLiteral("init: administrator's login"),
         QStringLiteral("login")},
        {QStringLiteral("admin-password"), QStringLiteral("init: administrator's password"),
         QStringLiteral("password")},
        {QStringLiteral("admin-first"), QStringLiteral("init: administrator's first name"),
         QStringLiteral("name"), QString()},
        {QStringLiteral("admin-last"), QStringLiteral("init: administrator's surname"),
         QStringLiteral("name"), QStringLiteral("Administrator")},
        {QStringLiteral("parcels"), QStringLiteral("demo: number of parcels (300; at most 1000000)"),
         QStringLiteral("count")},
        {QStringLiteral("ini"), QStringLiteral("settings: the kalm.ini file to write"),
         QStringLiteral("file")},
    });
    if (!args.parse(app.arguments()))
        return usage(args.unknownOptionNames().isEmpty()
                         ? QStringLiteral("zła opcja: %1").arg(args.errorText())
                         : QStringLiteral("nieznana opcja: %1.").arg(args.unknownOptionNames().first()));
    if (args.isSet(QStringLiteral("help"))) {
        std::fputs(helpText, stdout);
        return 0;
    }
    if (args.isSet(QStringLiteral("version"))) {
        std::printf("kalm-db %s\n", KALM_VERSION);
        return 0;
    }

    const QStringList positional = args.positionalArguments();
    if (positional.size() != 1)
        return usage(QStringLiteral("podaj jedno polecenie: init, demo, settings, cards albo upgrade."));
    const QString command = positional.first();

    const QString type = args.value(QStringLiteral("type")).trimmed();
    const Kind kind = kindFromName(type);
    if (kindName(kind).compare(type, Qt::CaseInsensitive) != 0)
        return usage(
            QStringLiteral("nieznany rodzaj bazy danych: %1 (SQLServer, PostgreSQL, SQLite).").arg(type));
    ConnectionParams params{kind,
                            args.value(QStringLiteral("host")),
                            args.value(QStringLiteral("name")),
                            args.value(QStringLiteral("user")),
                            args.value(QStringLiteral("password")),
                            args.value(QStringLiteral("odbc-driver"))};

    try {
        if (command == QLatin1String("init"))
            init(params, args);
        else if (command == QLatin1String("demo"))
            demo(params, args);
        else if (command == QLatin1String("settings"))
            settings(params, args);
        else if (command == QLatin1String("cards"))
            cards(params);
        else if (command == QLatin1String("upgrade"))
            upgrade(params);
        else
            return usage(QStringLiteral("nieznane polecenie: %1 (init, demo, settings, cards, upgrade).")
                             .arg(command));
    } catch (const std::exception& e) {
        return fail(kalm::errorText(e));
    }
    return 0;
}
