/*
 * Gives each window test a temporary folder that stands in for the user's settings and data homes,
 * through XDG_CONFIG_HOME and XDG_DATA_HOME set when it is made. utworzBaze must run before
 * baza(), dodajOsobe or dodajPaczke: it makes the SQLite file, opens it and lays down the schema.
 * Rows are inserted with named parameters, and the new row's ID is read back as the table's
 * highest ID. gdyWidoczne polls for a window on a timer, so a test can act inside a modal loop it
 * cannot return from.
 */
#include "Srodowisko.h"

#include "BazyTestowe.h"

#include "core/Md5.h"
#include "platform/db/Database.h"
#include "platform/ini/IniFile.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>

using namespace kalm;

namespace kalm::test {

Srodowisko::Srodowisko()
{
    // Set in the body, after the temporary folder member exists; only what reads these variables
    // afterwards sees them.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    // Where a first start proposes its own database: never the real user's folder.
    qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/dane")).toUtf8());
}

Srodowisko::~Srodowisko()
{
    // The body runs before the members are destroyed, so the database is gone before the guard
    // checks the dialogs and before the temporary folder is removed.
    delete baza_;
}

QString Srodowisko::folderUstawien() const
{
    // Ends in a slash so plikUstawien can append the file name.
    return dir.path() + QStringLiteral("/Davrik/KALM/");
}

QString Srodowisko::plikUstawien() const
{
    return folderUstawien() + QStringLiteral("kalm.ini");
}

QString Srodowisko::plikBazy() const
{
    return dir.path() + QStringLiteral("/kalm.sqlite");
}

db::ConnectionParams Srodowisko::parametryBazy() const
{
    return {db::Kind::SQLite, QString(), plikBazy(), QString(), QString(), {}};
}

void Srodowisko::utworzBaze()
{
    // The data layer opens existing database files only.
    QFile plik(plikBazy());
    if (!plik.open(QIODevice::WriteOnly))
        QTest::qFail("cannot create the database file", __FILE__, __LINE__);
    plik.close();
    // Owned here and deleted by the destructor.
    baza_ = new db::Database;
    baza_->open(parametryBazy());
    utworzSchemat(*baza_);
}

void Srodowisko::ustawBazeWUstawieniach()
{
    // mkpath makes every missing level of the settings folder before the file is written.
    QDir().mkpath(folderUstawien());
    IniFile ini(plikUstawien());
    ini.writeString(QStringLiteral("BazaDanych"), QStringLiteral("Typ"), QStringLiteral("SQLite"));
    ini.writeString(QStringLiteral("BazaDanych"), QStringLiteral("Name"), plikBazy());
    ini.save();
}

int Srodowisko::dodajOsobe(const Osoba& o)
{
    return kalm::test::dodajOsobe(*baza_, o);
}

int dodajOsobe(db::Database& baza, const Osoba& o)
{
    // Empty login, card number and e-mail go in as NULL rather than empty text. A missing password
    // is NULL, and a given one is stored as its MD5 hex digest. The two flags become 1 or 0.
    db::Params p{{QStringLiteral(":Imie"), o.imie},
                 {QStringLiteral(":Nazwisko"), o.nazwisko},
                 {QStringLiteral(":Login"), o.login.isEmpty() ? QVariant() : QVariant(o.login)},
                 {QStringLiteral(":Haslo"), o.haslo ? QVariant(Md5HexHasla(*o.haslo)) : QVariant()},
                 {QStringLiteral(":Operator"), o.operatorOsoba ? 1 : 0},
                 {QStringLiteral(":Aktywny"), o.aktywny ? 1 : 0},
                 {QStringLiteral(":NrRFID"), o.nrRFID.isEmpty() ? QVariant() : QVariant(o.nrRFID)},
                 {QStringLiteral(":EMail"), o.email.isEmpty() ? QVariant() : QVariant(o.email)}};
    baza.execute(
        {QStringLiteral("insert into Osoby (Imie, Nazwisko, Login, Haslo, Operator, Aktywny, NrRFID, EMail)"),
         QStringLiteral("values (:Imie, :Nazwisko, :Login, :Haslo, :Operator, :Aktywny, :NrRFID, :EMail)")},
        p);
    // The highest ID is taken as the new row's, which holds while rows are added one at a time
    // with rising IDs.
    QSqlQuery q(baza.connection());
    q.exec(QStringLiteral("select max(ID) from Osoby"));
    q.next();
    return q.value(0).toInt();
}

int Srodowisko::dodajPaczke(const QString& kod, int adresatId, const QDateTime& dostawa, const QString& opis,
                            std::optional<int> odbiorcaId)
{
    // OperDostID is always 1 here, and a missing odbiorcaId becomes NULL.
    baza_->execute(
        {QStringLiteral("insert into Paczki (PKod, OperDostID, AdresatID, OdbiorcaID, DTDostawy, Opis)"),
         QStringLiteral("values (:PKod, 1, :AdresatID, :OdbiorcaID, :DTDostawy, :Opis)")},
        {{QStringLiteral(":PKod"), kod},
         {QStringLiteral(":AdresatID"), adresatId},
         {QStringLiteral(":OdbiorcaID"), odbiorcaId ? QVariant(*odbiorcaId) : QVariant()},
         {QStringLiteral(":DTDostawy"), dostawa},
         {QStringLiteral(":Opis"), opis}});
    QSqlQuery q(baza_->connection());
    q.exec(QStringLiteral("select max(ID) from Paczki"));
    q.next();
    return q.value(0).toInt();
}

db::Database& Srodowisko::baza()
{
    // Valid only after utworzBaze(); before it the pointer is null.
    return *baza_;
}

void gdyWidoczne(const std::function<QWidget*()>& znajdz, const std::function<void()>& akcja)
{
    // Parentless; each path that stops it also calls deleteLater, so it is freed after its last
    // firing.
    auto* zegar = new QTimer;
    // The try count lives on the heap, shared by every copy of the lambda.
    auto proby = std::make_shared<int>(0);
    zegar->setInterval(10);
    QObject::connect(zegar, &QTimer::timeout, [zegar, proby, znajdz, akcja] {
        QWidget* okno = znajdz();
        if (okno && okno->isVisible()) {
            zegar->stop();
            zegar->deleteLater();
            akcja();
            // A failed check inside the action must not leave a modal loop waiting forever.
            if (QTest::currentTestFailed()) {
                // Rejects active modal dialogs one after another until none is left or the active
                // modal is not a QDialog, so each waiting exec() returns.
                while (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    modal->reject();
            }
        } else if (++*proby > 500) {
            // At 10 ms a try, 500 tries give up after about five seconds.
            zegar->stop();
            zegar->deleteLater();
            QTest::qFail("the expected window never showed", __FILE__, __LINE__);
        }
    });
    zegar->start();
}

} // namespace kalm::test
