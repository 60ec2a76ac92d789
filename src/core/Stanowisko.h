#pragma once

#include "core/KatalogOsob.h"
#include "core/Konfiguracja.h"
#include "core/Typy.h"
#include "platform/db/Database.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace kalm {

namespace db {
class DataSet;
}
class ListaRecepcji;
class ZmianyBazy;

// The state every window of this workstation shares: the database connection, the logged-in
// operator, the folders, the settings (kalm.ini) and the persons directory. Created once at start-up and
// given to each window that uses it.
class Stanowisko : public QObject
{
    Q_OBJECT
public:
    explicit Stanowisko(QObject* parent = nullptr);
    ~Stanowisko() override;

    QString PlikUstawien() const;
    // The settings file kalm.ini in the settings folder: the one owner of the desk's settings.
    // Whoever changes a section hands it to this object (UstawBaze, UstawSkaner, ...).
    kalm::Konfiguracja& Ustawienia() { return ustawienia; }
    const kalm::Konfiguracja& Ustawienia() const { return ustawienia; }
    // Whether the settings name a database (kalm::UstawieniaBazy::Wskazana).
    bool BazaWskazana() const;
    // What the status bar shows for the database: the server, or for SQLite the file's name.
    QString NazwaBazy() const;

    // Persons directory: read again from the database, and its lookups. Nobody needs to call
    // it after a change: a change announced by this desk's writes (OglosZmiane) or learnt from
    // another desk (ZmianyBazy) makes the directory out of date, and it is read again at the
    // next lookup outside a transaction, or about a second after the change at the latest;
    // then OsobyZmienione is said.
    void WczytajOsoby();
    // The same read in a worker thread on a connection of its own, started when the event loop
    // next runs, so that the window shown next (the login at start) neither waits for tens of
    // thousands of persons nor shares the processor with them while it is shown. Every lookup
    // below waits for that read to end (starting it, if it has not started): none answers
    // from a directory half read or not read yet. A read that failed there is done again on
    // this connection at the first lookup.
    void WczytajOsobyWTle();
    void ListaAktywnych(QStringList& lista) const;
    void ListaWszystkich(QStringList& lista) const;
    QString NazwaOsoby(const QString& id) const;
    // The same by the ID as a number (a grid's name column): no text is made or parsed.
    QString NazwaOsoby(qint64 id) const;
    QString IdOsoby(const QString& nazwa) const;
    QString IdOsobyWszystkich(const QString& nazwa) const;
    QString EMailOsoby(const QString& id) const;
    int IdKarty(const QString& nrKarty) const;
    QString NazwaKarty(const QString& nrKarty) const;
    QString KartaOsoby(const QString& id) const;
    const KatalogOsob& Katalog() const;

    // Whether the operator signed in may still work: a person with Operator, active (the
    // administrator even when not). Read from the database, inside every write transaction
    // right before it commits (a refusal throws there, and nothing is stored) and by whoever
    // asks (the main window after a reconnection). The reason they may not, empty when they
    // may or nobody is signed in. The first refusal since the last sign-in is kept in
    // OdwolanieOperatora() and announced by OperatorOdwolany.
    QString SprawdzOperatora();
    QString OdwolanieOperatora() const { return odwolanie; }

    // The operator signed in, 0 when nobody is. The login decides who; this records it.
    int IdOperatora() const { return idOperatora; }
    // A new sign-in: the refusal of the one before is forgotten. Announced by OperatorZmieniony
    // when the operator is another than before.
    void Zaloguj(int id);
    // Nobody at work any more (a new login, another database, a refused operator).
    void Wyloguj();

    // The connection; made with this object, opened and closed by whoever connects the desk.
    kalm::db::Database* Polaczenie() const { return polaczenie; }
    // The parcels waiting at the reception, on this connection: every window's list.
    kalm::ListaRecepcji* Recepcja() const { return recepcja; }
    // What tells the desk of other desks' changes: watching from the reception list's first
    // read after the connection opened until the connection closes.
    kalm::ZmianyBazy* Zmiany() const { return zmiany; }
    // The program's folder (report templates); a test or benchmark may point it elsewhere.
    QString FolderProgramu() const { return folderProgramu; }
    void UstawFolderProgramu(const QString& folder) { folderProgramu = folder; }
    QString FolderUstawien() const { return folderUstawien; }

Q_SIGNALS:
    // The directory was read again after a change: lists of names are filled again (keeping
    // what is chosen in them). Queued, so that it never comes from inside a lookup.
    void OsobyZmienione();
    // The directory could not be read, neither in the worker nor again on this connection:
    // its lookups find nobody until it is read again. Queued, so that whoever shows the
    // message does it outside the lookup that found it out (a grid's paint, say).
    void OsobyNieWczytane(const QString& blad);
    // The operator signed in may not work any more, for `powod`: the desk goes back to the
    // login. Connect it queued: it comes from inside a refused write.
    void OperatorOdwolany(const QString& powod);
    // Another operator signed in, or (0) the one signed in signed out.
    void OperatorZmieniony(int id);

private:
    // Waits for a read in the worker, if one runs, and takes its directory.
    void zaczekajNaOsoby() const;
    // The read on this workstation's connection.
    void wczytajTutaj() const;
    // Only persons `ktore` read again, into the directory as it is.
    void wczytajOsoby(const QSet<qint64>& ktore) const;
    void porzucWczytywanie();
    // A change of persons `ktore` (none named: of any): the directory is out of date; read at
    // the next lookup or soon, only the persons named when all changes named theirs.
    void osobyNieaktualne(const QList<qint64>& ktore = {});
    // Reads the out-of-date directory now, when no transaction is open; says so.
    void odswiezOsoby() const;

    QString folderProgramu;
    QString folderUstawien;
    kalm::Konfiguracja ustawienia;
    kalm::db::Database* polaczenie;
    kalm::ListaRecepcji* recepcja;
    kalm::ZmianyBazy* zmiany;
    int idOperatora = 0;
    QString odwolanie;
    kalm::db::DataSet* sqlOsoby;
    // Mutable: a lookup may be the one that takes the worker's directory.
    mutable KatalogOsob katalog;
    struct Wczytywanie;
    mutable std::unique_ptr<Wczytywanie> wTle; // the read in the worker; null when none runs
    mutable OsobyNieaktualne nieaktualne;
    mutable bool katalogCaly = false; // read whole: may be mended person by person
    QTimer* zegarOsob;
};

} // namespace kalm
