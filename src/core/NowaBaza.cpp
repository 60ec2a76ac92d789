#include "core/NowaBaza.h"

#include "core/Md5.h"
#include "platform/db/DataSet.h"
#include "platform/db/Script.h"
#include "platform/db/Transaction.h"
#include "platform/error/Error.h"
#include "platform/file/File.h"
#include "stores/MagazynUpowaznien.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>

// The scripts live in a static library, so their resource is registered by hand (outside our
// namespace: the macro declares the registering function in the namespace it is used in).
static void zarejestrujSkrypty()
{
    Q_INIT_RESOURCE(schematy);
}

namespace kalm {

using db::DataSet;
using db::Kind;

QString SkryptSchematu(Kind kind)
{
    static const bool zarejestrowane = (zarejestrujSkrypty(), true);
    (void)zarejestrowane;
    QString nazwa = QStringLiteral("schema-sqlserver.sql");
    if (kind == Kind::PostgreSQL)
        nazwa = QStringLiteral("schema-postgresql.sql");
    else if (kind == Kind::SQLite)
        nazwa = QStringLiteral("schema-sqlite.sql");
    QFile plik(QStringLiteral(":/kalm/db/") + nazwa);
    if (!plik.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Brak skryptu %1 w programie.").arg(nazwa));
    return QString::fromUtf8(plik.readAll());
}

// Asked with a statement of its own: the driver's table list gives an empty list for a file
// that is locked or not a database at all, and that would be reported as "no tables".
bool MaTabeleKalm(db::Database& db)
{
    DataSet tabele(&db);
    if (db.kind() == Kind::SQLite)
        tabele.setSql({QStringLiteral("select count(*) as N from sqlite_master"),
                       QStringLiteral("where type = 'table' and lower(name) in ('paczki', 'osoby')")});
    else
        // Upper case: PostgreSQL folds it, a case-sensitive SQL Server needs it.
        tabele.setSql({QStringLiteral("select count(*) as N from INFORMATION_SCHEMA.TABLES"),
                       QStringLiteral("where lower(TABLE_NAME) in ('paczki', 'osoby')"),
                       QStringLiteral("and TABLE_SCHEMA not in ('pg_catalog', 'information_schema')")});
    try {
        tabele.open();
    } catch (const Error& e) {
        throw Error(QStringLiteral("Nie można odczytać listy tabel bazy danych %1: %2")
                        .arg(db.params().name, e.text()));
    }
    return tabele.value(QStringLiteral("N")).toInt() > 0;
}

bool DodajUpowaznienia(db::Database& db)
{
    if (!MaTabeleKalm(db))
        throw Error(QStringLiteral("Baza danych %1 nie ma tabel KALM; najpierw: kalm-db init.")
                        .arg(db.params().name));
    if (MagazynUpowaznien(db).Zalozone())
        return false;
    // The statements of the schema script that make the table, so that an upgraded database
    // has it exactly as a new one does.
    QStringList instrukcje;
    for (const QString& s : db::scriptStatements(SkryptSchematu(db.kind())))
        if (s.contains(QLatin1String(" Upowaznienia"), Qt::CaseInsensitive))
            instrukcje << s;
    if (instrukcje.isEmpty())
        throw Error(QStringLiteral("Skrypt schematu w programie nie tworzy tabeli Upowaznienia."));
    db::Transaction transakcja(db);
    for (const QString& s : std::as_const(instrukcje))
        db.execute({s});
    transakcja.commit();
    return true;
}

QString BladAdministratora(const Administrator& admin)
{
    if (admin.login.trimmed().isEmpty() || admin.haslo.isEmpty())
        return QStringLiteral("Podaj login i hasło administratora.");
    return BladNowegoHasla(admin.haslo);
}

void UtworzTabeleIAdministratora(db::Database& db, const Administrator& admin)
{
    if (const QString blad = BladAdministratora(admin); !blad.isEmpty())
        throw Error(blad);
    const QString skrypt = SkryptSchematu(db.kind());
    if (MaTabeleKalm(db))
        throw Error(QStringLiteral("Baza danych %1 ma już tabele Paczki i Osoby; niczego nie zmieniono.")
                        .arg(db.params().name));
    const QString login = admin.login.trimmed();
    db::Transaction transakcja(db);
    db::runScript(db, skrypt);
    db.execute({QStringLiteral("insert into Osoby (Imie, Nazwisko, Login, Haslo, Operator, Aktywny)"),
                QStringLiteral("values (:Imie, :Nazwisko, :Login, :Haslo, 1, 1)")},
               {{QStringLiteral("Imie"), admin.imie},
                {QStringLiteral("Nazwisko"), admin.nazwisko},
                {QStringLiteral("Login"), login},
                {QStringLiteral("Haslo"), Md5HexHasla(admin.haslo)}});
    DataSet id(&db);
    id.setSql({QStringLiteral("select ID from Osoby where Login = :Login")});
    id.setParam(QStringLiteral("Login"), login);
    id.open();
    if (id.value(QStringLiteral("ID")).toInt() != 1)
        throw Error(QStringLiteral("Administrator nie dostał numeru ID 1."));
    transakcja.commit();
}

QString ProponowanyPlikBazy()
{
    QString dane = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dane.isEmpty())
        dane = QDir::homePath();
    return QDir::cleanPath(dane + QStringLiteral("/Davrik/KALM/kalm.sqlite"));
}

namespace {

// The mode bits only: root may write anywhere, yet a folder closed to everybody is meant to
// stay as it is.
bool wolnoPisac(const QFileInfo& info)
{
    return info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther);
}

// Why a file could not be made, in the desk's language where the reason is a common one: Qt
// hands on the C library's English texts.
QString powod(int blad, const QFile& plik)
{
    switch (blad) {
    case ENAMETOOLONG:
        return QStringLiteral("za długa nazwa pliku");
    case EACCES:
    case EPERM:
        return QStringLiteral("brak uprawnień");
    case ENOSPC:
        return QStringLiteral("brak miejsca na dysku");
    case EROFS:
        return QStringLiteral("system plików jest tylko do odczytu");
    case EEXIST:
        return QStringLiteral("plik już istnieje");
    default:
        return plik.errorString();
    }
}

// What a failed set-up made: removed again, the file first, then the folders from the deepest.
struct Sprzatanie {
    QString plik;
    QStringList foldery; // the deepest last
    bool gotowe = false;
    ~Sprzatanie()
    {
        if (gotowe)
            return;
        if (!plik.isEmpty()) {
            QFile::remove(plik);
            QFile::remove(plik + QStringLiteral("-journal"));
        }
        for (qsizetype i = foldery.size() - 1; i >= 0; --i)
            QDir().rmdir(foldery.at(i));
    }
};

} // namespace

QString BladPlikuNowejBazy(const QString& plik)
{
    if (plik.trimmed().isEmpty())
        return QStringLiteral("Podaj plik nowej bazy danych w polu „Baza danych”.");
    const QFileInfo info(QDir::cleanPath(QDir(plik).absolutePath()));
    if (info.isDir() || (info.exists() && info.size() > 0))
        return QStringLiteral("Plik %1 już istnieje; nowa baza nigdy nie zastępuje istniejącego pliku. "
                              "Podaj inną nazwę albo, jeśli to baza KALM, kliknij OK, aby z niej korzystać.")
            .arg(QDir::toNativeSeparators(info.absoluteFilePath()));
    return QString();
}

namespace {

void utworzSQLite(const QString& plik, const Administrator& admin)
{
    if (const QString blad = BladAdministratora(admin); !blad.isEmpty())
        throw Error(blad);
    const QFileInfo info(QDir::cleanPath(QDir(plik).absolutePath()));
    const QString nazwa = QDir::toNativeSeparators(info.absoluteFilePath());

    Sprzatanie sprzatanie;
    // The folders missing on the way, and the nearest one that is there.
    QString istniejacy = info.absolutePath();
    while (!QFileInfo::exists(istniejacy)) {
        sprzatanie.foldery.prepend(istniejacy);
        const QString wyzej = QFileInfo(istniejacy).absolutePath();
        if (wyzej == istniejacy)
            break;
        istniejacy = wyzej;
    }
    const QFileInfo folder(istniejacy);
    if (!folder.isDir() || !wolnoPisac(folder) || !folder.isWritable())
        throw Error(QStringLiteral("Nie można utworzyć pliku %1: folder %2 nie pozwala na zapis.")
                        .arg(nazwa, QDir::toNativeSeparators(istniejacy)));
    if (!file::makeOwnerOnlyPath(info.absolutePath()))
        throw Error(QStringLiteral("Nie można utworzyć folderu %1.")
                        .arg(QDir::toNativeSeparators(info.absolutePath())));
    if (!info.exists()) {
        QFile nowy(info.absoluteFilePath());
        errno = 0;
        if (!nowy.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
            throw Error(QStringLiteral("Nie można utworzyć pliku %1: %2.").arg(nazwa, powod(errno, nowy)));
        sprzatanie.plik = info.absoluteFilePath();
    }
    {
        db::Database baza;
        baza.open({Kind::SQLite, QString(), info.absoluteFilePath(), QString(), QString(), {}});
        UtworzTabeleIAdministratora(baza, admin);
        baza.close();
    }
    sprzatanie.gotowe = true;
}

} // namespace

void UtworzNowaBazeSQLite(const QString& plik, const Administrator& admin)
{
    if (const QString blad = BladPlikuNowejBazy(plik); !blad.isEmpty())
        throw Error(blad);
    utworzSQLite(plik, admin);
}

void UtworzTabeleSQLite(const QString& plik, const Administrator& admin)
{
    utworzSQLite(plik, admin);
}

} // namespace kalm
