// Many desks on one database: N desks, each with its own connection and the program's own
// stores (MagazynPaczek, MagazynOsob, ZapisOsob: no statement of their own), work for a bounded
// time from a fixed seed, and the database is checked afterwards against what each desk was
// told. Each desk is live as a real one: it holds its reception list (ListaRecepcji) and its
// persons directory (KatalogOsob), and watches the database (ZmianyBazy: on PostgreSQL a
// second connection that LISTENs, on SQLite data_version), its event loop running in the
// pauses, so that another desk's write reads its lists again (at most about once a second).
// A desk's steps, drawn at random with a pause of 0-100 ms between them:
//
//   dostawa     a delivery of 1-20 parcels to random persons, three in four of them among
//               400 regular addressees, each code looked up in the list first (ZapiszDostawe
//               through the reception list)
//   lista       the main list of waiting parcels read again: after each own write and after
//               another desk's write was announced, as the desk's window does
//   osoby       the persons directory read again after persons changed (an import)
//   lista wydania  a parcel near the front of the desk's main list chosen, the list read again
//               and its addressee's parcels taken from it, as the handout window does
//   wydanie     all of them (one time in four a random part) handed out to him (Wydaj):
//               desks choose from the same front of the list, so they often pick the same ones
//   edycja      a waiting parcel of the desk's list given another addressee and description
//               (ZmienCzekajaca)
//   rejestr     the register with a random filter (UstawRejestr), read whole
//   haslo       the desk's operator's password changed (ZmienHaslo)
//   import      on desks 1 and 2, every 2 s: a persons import of 200-400 rows, half of them
//               persons already there, planned and saved as the import window does
//               (ZapisOsob::Planuj, Zapisz), the same file at both desks: a plan made before
//               the other desk saved is refused at the save (counted) and made again
//
// Checked afterwards: every delivery reported saved is there once, all its parcels with one
// time stamp and its operator, and none of a failed one; every handout reported saved is in the
// table with its recipient, operator and time, no parcel is in two saved handouts, a refused one
// names parcels that another handout took and wrote nothing; an edit refused was of a parcel
// handed out, a parcel's description left by an edit is that edit's with its addressee, a
// parcel with a saved edit carries one of its saved edits (none lost), a parcel never edited
// carries its delivery's addressee and description; no handout, delivery or person is in the
// table that no desk was told of; imports made no duplicate address and added exactly their
// new persons; each operator's password is the last one saved; handout columns are all set or
// all empty; no two persons share a name. And the run did something to check: deliveries,
// handouts and edits saved, and with five desks or more a handout refused because another desk
// took a parcel first.
//
// Printed per run: for each step its count, refusals (the "handed out at another desk" answer,
// the edit of a parcel gone), errors by text, and p50/p95/p99 latency (a write's time ends
// where its desk's list is read again, which counts as "lista"); transactions run again after
// a deadlock or serialization failure. Then how long a saved delivery, handout or edit took to
// show in every other desk's live list (from the writing desk's answer to the end of the read
// that showed it, or a later state of the parcels: p50/p95/max), and with PostgreSQL what the
// server spent: per statement (pg_stat_statements, reset when the desks start) calls, mean and
// total time and rows, the server processes' CPU time by kind of connection (the desks', the
// listening ones, the server's own), commits, and from these how many desks working at this
// run's pace an 8-core server would carry.
//
// Goals: p95 of every interactive step within 100 ms up to 20 desks and within 150 ms up to
// 50, the import within 1 s, a write shown at the other desks within 2 s (p95). The program
// fails on any error a desk was shown, on any failed check (a write some desk never showed
// counts as one) and, in the full form, on a goal missed (the short form and the failover run
// only report it).
//
//   bench_obciazenie            PostgreSQL (KALM_PG_HOST/PORT/USER/PASSWORD): 1, 5, 20 and 50
//                               desks, 18 s each; then 2 desks as two processes on one SQLite file
//   bench_obciazenie --short    5 desks for 15 s, on PostgreSQL when it is set, else on SQLite
//   bench_obciazenie --sekundy S --biurka N[,N...] [--sqlite]
//   bench_obciazenie --przelaczenie [--synchronicznie]
//                               failover: 20 desks on a pair of its own (tools/pg-server pair,
//                               the standby waited for at each commit with --synchronicznie),
//                               reaching it through the host list standby,primary; halfway the
//                               primary is frozen, the standby promoted, the primary killed.
//                               Errors while a desk is cut off (from the freeze until its first
//                               save after the kill) and uncertain saves there are counted, not
//                               failed; every check still holds, an uncertain save there once or
//                               not at all. Printed: the time from the kill to each desk's
//                               first save (median, largest) and the saves reported and missing
//                               on the new primary, a failure with --synchronicznie.
//
// The SQLite run starts this program twice more (--biurko FILE NR SEED MS OUT), one desk each.

#include "Postgres.h"
#include "Werdykt.h"

#include "core/KatalogOsob.h"
#include "core/ListaRecepcji.h"
#include "core/ZmianyBazy.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Script.h"
#include "platform/error/Error.h"
#include "stores/FiltrPaczek.h"
#include "stores/MagazynOsob.h"
#include "stores/MagazynPaczek.h"
#include "stores/ZmianyDanych.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace kalm;
using kalm::MagazynOsob;
using kalm::MagazynPaczek;
using kalm::ZapisOsob;
namespace db = kalm::db;

namespace {

constexpr int osobPoczatkowo = 2000; // persons before the run; the first 60 are operators
constexpr int czekajacychPoczatkowo = 300;
constexpr int wydanychPoczatkowo = 5000; // history for the register
const QDateTime poczatek(QDate(2026, 1, 5), QTime(8, 0));
const QDateTime historia(QDate(2025, 1, 2), QTime(8, 0));

// ---- what a desk was told -------------------------------------------------------------------

// Niepewny: the answer to the commit was lost and whether the work was kept could not be
// learnt; the check accepts it there once or not at all.
enum Wynik : qint32 { Zapisano = 0, Odmowa = 1, Blad = 2, Niepewny = 3 };

struct Dostawa {
    QStringList kody;
    QList<qint32> adresaci;
    QStringList opisy;
    qint32 op = 0;
    QDateTime kiedy;
    qint32 wynik = Zapisano;
};
struct Wydanie {
    QList<qint64> paczki;
    qint32 odbiorca = 0;
    qint32 op = 0;
    QDateTime kiedy;
    qint32 wynik = Zapisano;
    QList<qint64> gdzieIndziej;
    QList<qint64> zmienionyAdresat; // refused: given another addressee at another desk meanwhile
};
struct Edycja {
    qint64 id = 0;
    qint32 adresat = 0;
    QString opis;
    qint32 wynik = Zapisano;
};
struct Import {
    QStringList nowe; // addresses of the rows no person had
    qint32 wierszy = 0;
    qint32 noweWg = 0; // as the import counted them
    qint32 wynik = Zapisano;
};
struct Pomiar {
    QString rodzaj;
    double ms = 0;
    qint32 wynik = Zapisano;
    QString blad;
    qint64 koniec = 0; // when it ended, ms since the epoch (shared by the desk processes)
};

// A write of another desk seen in this desk's list: how long after its desk was told it was
// saved, whether a later state showed (the parcels handed out or edited again meanwhile), and
// whether the read that showed it followed an announcement (else a step of this desk's own).
struct Widok {
    QString rodzaj;
    double ms = 0;
    bool pozniejszy = false;
    bool zgloszenie = false;
};

struct Zapis {
    qint32 nr = 0;
    qint32 op = 0;
    QList<Dostawa> dostawy;
    QList<Wydanie> wydania;
    QList<Edycja> edycje;
    QList<Import> importy;
    QString haslo;             // the last one saved, null when none was
    QStringList hasla;         // every one tried
    QStringList niepewneHasla; // uncertain ones tried after the last one saved
    QList<Pomiar> pomiary;
    qint32 ponowienia = 0;
    qint32 nicDoZrobienia = 0; // a handout or edit that found no waiting parcel to work on
    QList<Widok> widoki;
    qint32 niewidziane = 0; // other desks' writes this desk never showed
    QString sposob;         // how the desk learnt of changes at the end
};

QDataStream& operator<<(QDataStream& s, const Dostawa& d)
{
    return s << d.kody << d.adresaci << d.opisy << d.op << d.kiedy << d.wynik;
}
QDataStream& operator>>(QDataStream& s, Dostawa& d)
{
    return s >> d.kody >> d.adresaci >> d.opisy >> d.op >> d.kiedy >> d.wynik;
}
QDataStream& operator<<(QDataStream& s, const Wydanie& w)
{
    return s << w.paczki << w.odbiorca << w.op << w.kiedy << w.wynik << w.gdzieIndziej << w.zmienionyAdresat;
}
QDataStream& operator>>(QDataStream& s, Wydanie& w)
{
    return s >> w.paczki >> w.odbiorca >> w.op >> w.kiedy >> w.wynik >> w.gdzieIndziej >> w.zmienionyAdresat;
}
QDataStream& operator<<(QDataStream& s, const Edycja& e)
{
    return s << e.id << e.adresat << e.opis << e.wynik;
}
QDataStream& operator>>(QDataStream& s, Edycja& e)
{
    return s >> e.id >> e.adresat >> e.opis >> e.wynik;
}
QDataStream& operator<<(QDataStream& s, const Import& i)
{
    return s << i.nowe << i.wierszy << i.noweWg << i.wynik;
}
QDataStream& operator>>(QDataStream& s, Import& i)
{
    return s >> i.nowe >> i.wierszy >> i.noweWg >> i.wynik;
}
QDataStream& operator<<(QDataStream& s, const Pomiar& p)
{
    return s << p.rodzaj << p.ms << p.wynik << p.blad << p.koniec;
}
QDataStream& operator>>(QDataStream& s, Pomiar& p)
{
    return s >> p.rodzaj >> p.ms >> p.wynik >> p.blad >> p.koniec;
}
QDataStream& operator<<(QDataStream& s, const Widok& w)
{
    return s << w.rodzaj << w.ms << w.pozniejszy << w.zgloszenie;
}
QDataStream& operator>>(QDataStream& s, Widok& w)
{
    return s >> w.rodzaj >> w.ms >> w.pozniejszy >> w.zgloszenie;
}
QDataStream& operator<<(QDataStream& s, const Zapis& z)
{
    return s << z.nr << z.op << z.dostawy << z.wydania << z.edycje << z.importy << z.haslo << z.hasla
             << z.niepewneHasla << z.pomiary << z.ponowienia << z.nicDoZrobienia << z.widoki << z.niewidziane
             << z.sposob;
}
QDataStream& operator>>(QDataStream& s, Zapis& z)
{
    return s >> z.nr >> z.op >> z.dostawy >> z.wydania >> z.edycje >> z.importy >> z.haslo >> z.hasla >>
           z.niepewneHasla >> z.pomiary >> z.ponowienia >> z.nicDoZrobienia >> z.widoki >> z.niewidziane >>
           z.sposob;
}

QString email(int k)
{
    return u"osoba%1@example.com"_s.arg(k);
}

// ---- the database ---------------------------------------------------------------------------

// The desks' host list in the failover run (standby first, then the primary); else empty, and
// they reach KALM_PG_HOST:KALM_PG_PORT.
QString hostyPG;

db::ConnectionParams parametryPG(const QString& baza)
{
    return {db::Kind::PostgreSQL,
            hostyPG.isEmpty()
                ? qEnvironmentVariable("KALM_PG_HOST") + u':' + qEnvironmentVariable("KALM_PG_PORT")
                : hostyPG,
            baza, qEnvironmentVariable("KALM_PG_USER"), qEnvironmentVariable("KALM_PG_PASSWORD")};
}

bool mamyPG()
{
    return kalm::bench::mamyPostgres();
}

QString schemat(db::Kind kind)
{
    QFile f(kind == db::Kind::SQLite ? QStringLiteral(KALM_SOURCE_DIR "/db/schema-sqlite.sql")
                                     : QStringLiteral(KALM_SOURCE_DIR "/db/schema-postgresql.sql"));
    if (!f.open(QIODevice::ReadOnly))
        throw kalm::Error(u"no schema script %1"_s.arg(f.fileName()));
    return QString::fromUtf8(f.readAll());
}

// A connection to the maintenance database of the server (KALM_PG_PORT's unless `port` is
// given), under `nazwa`, for statements of the run's own; closed and removed with it.
class PolaczenieAdmina
{
public:
    explicit PolaczenieAdmina(const QString& nazwa, int port = 0) : nazwa_(nazwa)
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(u"QPSQL"_s, nazwa);
        c.setHostName(qEnvironmentVariable("KALM_PG_HOST"));
        c.setPort(port ? port : qEnvironmentVariableIntValue("KALM_PG_PORT"));
        c.setUserName(qEnvironmentVariable("KALM_PG_USER"));
        c.setPassword(qEnvironmentVariable("KALM_PG_PASSWORD"));
        c.setDatabaseName(u"postgres"_s);
        if (!c.open())
            blad_ = c.lastError().text();
    }
    ~PolaczenieAdmina() { QSqlDatabase::removeDatabase(nazwa_); }
    PolaczenieAdmina(const PolaczenieAdmina&) = delete;
    PolaczenieAdmina& operator=(const PolaczenieAdmina&) = delete;

    // The rows of `sql`'s answer.
    QList<QVariantList> wiersze(const QString& sql)
    {
        if (!blad_.isEmpty())
            throw kalm::Error(sql + u": "_s + blad_);
        QList<QVariantList> wynik;
        {
            QSqlQuery q(QSqlDatabase::database(nazwa_, false));
            if (!q.exec(sql))
                throw kalm::Error(sql + u": "_s + q.lastError().text());
            while (q.next()) {
                QVariantList w;
                for (int i = 0; i < q.record().count(); ++i)
                    w.append(q.value(i));
                wynik.append(w);
            }
        }
        return wynik;
    }

private:
    QString nazwa_;
    QString blad_;
};

// Runs `sql` on the maintenance database of the server (KALM_PG_PORT's unless `port` is given);
// returns the first value of its answer.
QVariant pgAdmin(const QString& sql, int port = 0)
{
    PolaczenieAdmina c(u"kalm-obciazenie-admin"_s, port);
    return c.wiersze(sql).value(0).value(0);
}

// Persons (unique names and addresses), operators 1-60, a history of handed-out parcels and
// `czekajacychPoczatkowo` waiting, all stamped before the run's times.
void wypelnij(db::Database& baza)
{
    db::runScript(baza, schemat(baza.kind()));
    baza.runTransaction([&] {
        for (int k = 0; k < osobPoczatkowo; ++k)
            baza.execute({u"insert into Osoby (Imie, Nazwisko, EMail, Login, Haslo, Operator, Aktywny)"_s,
                          u"values (:Imie, :Nazwisko, :EMail, :Login, :Haslo, :Operator, 1)"_s},
                         {{u"Imie"_s, u"Imie%1"_s.arg(k)},
                          {u"Nazwisko"_s, u"Nazwisko%1"_s.arg(k)},
                          {u"EMail"_s, email(k)},
                          {u"Login"_s, k < 60 ? QVariant(u"op%1"_s.arg(k + 1)) : QVariant()},
                          {u"Haslo"_s, k < 60 ? QVariant(u"poczatkowe"_s) : QVariant()},
                          {u"Operator"_s, k < 60 ? 1 : 0}});
        return true;
    });
    QRandomGenerator rng(7);
    MagazynPaczek paczki(baza);
    for (int start = 0; start < wydanychPoczatkowo + czekajacychPoczatkowo; start += 500) {
        QList<MagazynPaczek::NowaPaczka> dostawa;
        for (int i = start; i < start + 500 && i < wydanychPoczatkowo + czekajacychPoczatkowo; ++i)
            dostawa.append({u"JJD%1"_s.arg(1000000 + i), 1 + int(rng.bounded(osobPoczatkowo)), QString()});
        paczki.ZapiszDostawe(dostawa, 1, historia.addSecs(start));
    }
    baza.execute({u"update Paczki set OdbiorcaID = AdresatID, OperWydID = 2, DTWydania = :Kiedy"_s,
                  u"where ID <= :Ile"_s},
                 {{u"Kiedy"_s, historia.addDays(1)}, {u"Ile"_s, wydanychPoczatkowo}});
}

// ---- a write seen at the other desks ---------------------------------------------------------

qint64 terazNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A saved write the other desks' lists must come to show.
struct Proba {
    QString rodzaj; // dostawa, wydanie, edycja
    int biurko = 0;
    qint64 koniec = 0;    // when its desk was told it was saved (terazNs)
    QStringList kody;     // a delivery's codes
    QList<qint64> paczki; // a handout's parcels, an edit's one
    QString opis;         // an edit's description
};

// The writes of every desk of this process, and whether desks still work. Desks that are
// processes of their own (SQLite) see none of each other's: nothing is measured there.
class Widocznosc
{
public:
    void dodaj(Proba p)
    {
        const std::lock_guard l(m_);
        proby_.push_back(std::move(p));
    }
    // The other desks' writes added since `od`, which moves on.
    void nowe(int biurko, std::size_t& od, std::vector<Proba>& dokad)
    {
        const std::lock_guard l(m_);
        for (; od < proby_.size(); ++od)
            if (proby_[od].biurko != biurko)
                dokad.push_back(proby_[od]);
    }
    void zacznij(int biurek)
    {
        const std::lock_guard l(m_);
        proby_.clear();
        pracuja = biurek;
        koniecPracy = 0;
    }
    // A desk stopped writing; the last one notes when.
    void skonczyl()
    {
        if (--pracuja == 0)
            koniecPracy = terazNs();
    }
    std::atomic<int> pracuja{0};
    std::atomic<qint64> koniecPracy{0};

private:
    std::mutex m_;
    std::vector<Proba> proby_;
};

Widocznosc widocznosc;

// How long a desk that stopped writing keeps showing the others' writes before those it has
// not shown count as never shown.
constexpr qint64 czekanieNaWidok = 10000;

// The persons directory from MagazynOsob::UstawKatalog's rows, as the desk loads it.
void wypelnijKatalog(db::DataSet& ds, KatalogOsob& katalog)
{
    const int id = ds.fieldIndex(u"ID"_s);
    const int imie = ds.fieldIndex(u"Imie"_s);
    const int nazwisko = ds.fieldIndex(u"Nazwisko"_s);
    const int karta = ds.fieldIndex(u"NrRFID"_s);
    const int adres = ds.fieldIndex(u"EMail"_s);
    const int aktywny = ds.fieldIndex(u"Aktywny"_s);
    katalog.Rezerwuj(std::size_t(ds.recordCount()));
    for (int r = 0; r < ds.recordCount(); ++r)
        katalog.Dodaj(int(ds.number(r, id)), ds.text(r, imie), ds.text(r, nazwisko), ds.text(r, karta),
                      ds.text(r, adres), ds.number(r, aktywny) != 0);
    katalog.Przygotuj();
}

// ---- a desk ---------------------------------------------------------------------------------

struct Ustawienia {
    db::ConnectionParams params;
    int nr = 1;
    quint32 seed = 1;
    qint64 ms = 15000;
};

class Biurko
{
public:
    explicit Biurko(const Ustawienia& u) : u_(u), rng_(u.seed * 7919 + quint32(u.nr))
    {
        z.nr = u.nr;
        z.op = u.nr;
    }

    // Runs on the desk's own thread, which alone uses its connection, and whose event loop
    // runs in the pauses between steps as a desk's does between the clerk's actions.
    void pracuj()
    {
        // Whatever ends the desk's work, the others stop waiting for its writes.
        bool skonczyl = false;
        const auto poPracy = qScopeGuard([&] {
            if (!skonczyl)
                widocznosc.skonczyl();
        });
        db::Database baza;
        baza_ = &baza;
        kalm::ListaRecepcji recepcja(baza);
        kalm::ZmianyBazy zmiany(baza);
        QTimer zegarOsob;
        const auto koniec = qScopeGuard([&] {
            zmiany.Zatrzymaj();
            recepcja_ = nullptr;
            baza_ = nullptr;
        });
        recepcja_ = &recepcja;
        baza.open(u_.params);
        paczki_ = std::make_unique<MagazynPaczek>(baza);
        osoby_ = std::make_unique<MagazynOsob>(baza);
        // As at the desk, every commit first looks that its operator may still work.
        baza.setCommitCheck([this] {
            const std::optional<kalm::StanOsoby> o = osoby_->Osoba(z.op);
            if (!o || !o->operatorOsoba || !o->aktywny)
                throw kalm::Error(u"operator %1 may no longer work"_s.arg(z.op));
        });
        // Wired as the desk wires them: an announced change of parcels reads the list again
        // (at most about once a second), one of persons the directory a second later.
        QObject::connect(&zmiany, &kalm::ZmianyBazy::Paczki, &recepcja, &kalm::ListaRecepcji::Zglos);
        zegarOsob.setSingleShot(true);
        const auto osobyNieaktualne = [&](const QList<qint64>& ktore) {
            nieaktualneOsoby_.Zglos(ktore);
            if (!zegarOsob.isActive())
                zegarOsob.start(kalm::ListaRecepcji::OdstepOdczytow);
        };
        QObject::connect(&zmiany, &kalm::ZmianyBazy::Osoby, &zegarOsob, osobyNieaktualne);
        QObject::connect(&kalm::OgloszeniaZmian::Dla(baza), &kalm::OgloszeniaZmian::Zmiana, &zegarOsob,
                         [&](kalm::Tabela t, const QList<qint64>& ktore) {
                             if (t == kalm::Tabela::Osoby)
                                 osobyNieaktualne(ktore);
                         });
        QObject::connect(&zegarOsob, &QTimer::timeout, &zegarOsob, [&] { czytajOsoby(); });
        QObject::connect(&recepcja, &kalm::ListaRecepcji::Odczytywana, &recepcja,
                         [this] { odczytOd_ = terazNs(); });
        QObject::connect(&recepcja, &kalm::ListaRecepcji::Zmieniona, &recepcja, [this] { poOdczycie(); });
        QObject::connect(&recepcja, &kalm::ListaRecepcji::NieOdczytana, &recepcja, [this](const QString& p) {
            z.pomiary.append({u"lista"_s, 0, Blad, p, QDateTime::currentMSecsSinceEpoch()});
        });
        czytajOsoby();
        krok(u"lista"_s, [&] { recepcja.Otworz(); });
        zmiany.Uruchom();
        QElapsedTimer zegar;
        zegar.start();
        qint64 importOd = 0;
        while (zegar.elapsed() < u_.ms) {
            czekaj(rng_.bounded(101u));
            const quint32 los = rng_.bounded(100u);
            if (u_.nr <= 2 && zegar.elapsed() - importOd >= 2000) {
                importOd = zegar.elapsed();
                importuj(int(importOd / 2000));
            } else if (los < 12)
                dostawa();
            else if (los < 55)
                wydanie();
            else if (los < 70)
                edycja();
            else if (los < 90)
                rejestr();
            else
                haslo();
        }
        skonczyl = true;
        widocznosc.skonczyl();
        // Live to the end: the others' last writes are still to show here.
        for (;;) {
            widocznosc.nowe(u_.nr, kursor_, czekajace_);
            const qint64 koniecPracy = widocznosc.koniecPracy;
            if (koniecPracy != 0 &&
                (czekajace_.empty() || (terazNs() - koniecPracy) / 1000000 > czekanieNaWidok))
                break;
            czekaj(20);
        }
        z.niewidziane = int(czekajace_.size());
        z.sposob = sposob(zmiany.Jak());
        z.ponowienia = baza.transactionRetries();
    }

    Zapis z;

private:
    static QString sposob(kalm::ZmianyBazy::Sposob jak)
    {
        switch (jak) {
        case kalm::ZmianyBazy::Sposob::WersjaDanych:
            return u"data_version"_s;
        case kalm::ZmianyBazy::Sposob::Nasluch:
            return u"LISTEN"_s;
        case kalm::ZmianyBazy::Sposob::Znacznik:
            return u"write counts"_s;
        case kalm::ZmianyBazy::Sposob::Brak:
            break;
        }
        return u"none"_s;
    }

    // The pause between the clerk's actions: the desk's event loop runs, as in the program.
    static void czekaj(quint32 ms)
    {
        QEventLoop petla;
        QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, &petla, &QEventLoop::quit);
        petla.exec();
    }

    // After each read of the list: its time (unless a step times it as its own), and the other
    // desks' writes it shows.
    void poOdczycie()
    {
        if (!recepcja_->Otwarta())
            return;
        const qint64 teraz = terazNs();
        if (!odczytWKroku_)
            z.pomiary.append({u"lista"_s, double(teraz - odczytOd_) / 1e6, Zapisano, QString(),
                              QDateTime::currentMSecsSinceEpoch()});
        widocznosc.nowe(u_.nr, kursor_, czekajace_);
        if (czekajace_.empty())
            return;
        // The list is in the order of ID: a parcel is looked for by halves, nothing copied.
        const db::DataSet& ds = recepcja_->Dane();
        const int fId = ds.fieldIndex(u"ID"_s);
        const int fOpis = ds.fieldIndex(u"Opis"_s);
        const auto wiersz = [&](qint64 id) {
            int a = 0, b = ds.recordCount();
            while (a < b) {
                const int m = a + (b - a) / 2;
                if (ds.number(m, fId) < id)
                    a = m + 1;
                else
                    b = m;
            }
            return a < ds.recordCount() && ds.number(a, fId) == id ? a : -1;
        };
        std::erase_if(czekajace_, [&](const Proba& p) {
            bool widac = false;
            if (p.rodzaj == u"dostawa"_s)
                widac = std::any_of(p.kody.cbegin(), p.kody.cend(),
                                    [&](const QString& k) { return recepcja_->Czeka(k); });
            else if (p.rodzaj == u"wydanie"_s)
                widac = std::none_of(p.paczki.cbegin(), p.paczki.cend(),
                                     [&](qint64 id) { return wiersz(id) >= 0; });
            else if (const int r = wiersz(p.paczki.value(0)); r >= 0)
                widac = ds.text(r, fOpis) == p.opis;
            // A read begun after the write was saved shows it or what came after it: the
            // parcels handed out or edited again meanwhile.
            if (!widac && odczytOd_ < p.koniec)
                return false;
            z.widoki.append(
                {p.rodzaj, double(std::max<qint64>(0, teraz - p.koniec)) / 1e6, !widac, !wKroku_});
            return true;
        });
    }

    // The persons directory read again, as the desk does after persons changed: only the
    // persons named when every change named its persons, else whole.
    void czytajOsoby()
    {
        const QSet<qint64> ktore = nieaktualneOsoby_.Wez();
        const bool nazwani = !ktore.isEmpty() && katalogCaly_;
        krok(u"osoby"_s, [&] {
            KatalogOsob nowy;
            db::DataSet ds(baza_);
            if (nazwani)
                osoby_->UstawOsobyKatalogu(ds, QList<qint64>(ktore.cbegin(), ktore.cend()));
            else
                osoby_->UstawKatalog(ds);
            ds.open();
            wypelnijKatalog(ds, nowy);
            if (nazwani) {
                katalog_.Podmien(ktore, std::move(nowy));
                katalog_.Przygotuj();
            } else {
                katalog_ = std::move(nowy);
                katalogCaly_ = true;
            }
        });
    }

    // Times `praca`; returns its outcome, an error's text kept with the step. A write through
    // the reception list (`doOdczytu`) is timed to where the list is read again after it,
    // which is timed as a read of the list.
    qint32 krok(const QString& rodzaj, const std::function<qint32()>& praca, bool doOdczytu = false)
    {
        const qint64 od = terazNs();
        const QScopedValueRollback wKroku(wKroku_, true);
        Pomiar p{rodzaj, 0, Zapisano, QString()};
        try {
            p.wynik = praca();
        } catch (const MagazynPaczek::ZapisNiepewny& e) {
            p.wynik = Niepewny;
            p.blad = kalm::errorText(e);
        } catch (const db::CommitLost& e) {
            // A store that does not look for its work afterwards: kept or not, nobody knows.
            p.wynik = Niepewny;
            p.blad = kalm::errorText(e);
        } catch (const std::exception& e) {
            p.wynik = Blad;
            p.blad = kalm::errorText(e);
        }
        const qint64 koniec = doOdczytu && odczytOd_ >= od ? odczytOd_ : terazNs();
        koniecKroku_ = koniec;
        p.ms = double(koniec - od) / 1e6;
        p.koniec = QDateTime::currentMSecsSinceEpoch();
        z.pomiary.append(p);
        return p.wynik;
    }
    // A step whose own read of the list is its work, not another read of the list.
    void krok(const QString& rodzaj, const std::function<void()>& praca)
    {
        const QScopedValueRollback wKroku(odczytWKroku_, true);
        krok(rodzaj, std::function<qint32()>([&] {
                 praca();
                 return qint32(Zapisano);
             }));
    }
    // A failed read of the list after a write is the list's error, not the write's.
    void bladListy(const QString& blad)
    {
        if (!blad.isEmpty())
            z.pomiary.append({u"lista"_s, 0, Blad, blad, QDateTime::currentMSecsSinceEpoch()});
    }

    QDateTime teraz() { return poczatek.addMSecs(qint64(++seq_) * 1000 + u_.nr); }
    int osoba() { return 1 + int(rng_.bounded(quint32(osobPoczatkowo))); }
    // Most parcels go to the regular addressees, so that a person collects several at once.
    int adresat() { return rng_.bounded(4u) == 0 ? osoba() : 61 + int(rng_.bounded(400u)); }

    void dostawa()
    {
        Dostawa d;
        d.op = z.op;
        d.kiedy = teraz();
        QList<MagazynPaczek::NowaPaczka> nowe;
        const int ile = 1 + int(rng_.bounded(20u));
        for (int i = 0; i < ile; ++i) {
            d.kody.append(u"B%1-%2-%3"_s.arg(u_.nr).arg(seq_).arg(i));
            d.adresaci.append(adresat());
            d.opisy.append(i % 3 == 0 ? u"Karton"_s : QString());
            nowe.append({d.kody.last(), d.adresaci.last(), d.opisy.last()});
        }
        QString blad;
        d.wynik = krok(u"dostawa"_s, std::function<qint32()>([&] {
                           // Each code scanned is looked up in the list, as the delivery window does.
                           for (const QString& kod : std::as_const(d.kody))
                               if (recepcja_->Czeka(kod))
                                   throw kalm::Error(u"parcel %1 waits already"_s.arg(kod));
                           recepcja_->ZapiszDostawe(nowe, d.op, d.kiedy, {}, blad);
                           return qint32(Zapisano);
                       }),
                       true);
        bladListy(blad);
        if (d.wynik == Zapisano)
            widocznosc.dodaj({u"dostawa"_s, u_.nr, koniecKroku_, d.kody, {}, QString()});
        z.dostawy.append(d);
    }

    // A parcel near the front of the main list, as the person first in the queue has.
    std::optional<int> zPrzodu()
    {
        const db::DataSet& lista = recepcja_->Dane();
        if (!lista.isActive() || lista.recordCount() == 0)
            return std::nullopt;
        return int(rng_.bounded(quint32(std::min(lista.recordCount(), 12))));
    }

    void wydanie()
    {
        const std::optional<int> wiersz = zPrzodu();
        if (!wiersz) {
            ++z.nicDoZrobienia;
            return;
        }
        const qint64 adresat = recepcja_->Dane().value(*wiersz, u"AdresatID"_s).toLongLong();
        // The person chosen: the handout window reads the list again and lists his parcels.
        QList<kalm::ListaRecepcji::Paczka> jego;
        krok(u"lista wydania"_s, [&] {
            recepcja_->OdswiezDla(adresat);
            jego = recepcja_->CzekajaceDla(adresat);
        });
        if (jego.isEmpty()) {
            ++z.nicDoZrobienia;
            return;
        }
        Wydanie w;
        w.odbiorca = int(adresat);
        w.op = z.op;
        // Usually all of them; now and then the person takes only some.
        const bool czesc = rng_.bounded(4u) == 0;
        for (qsizetype i = 0; i < jego.size(); ++i)
            if (i == 0 || !czesc || rng_.bounded(2u) != 0)
                w.paczki.append(jego.at(i).id);
        // The clerk scans the codes and the card meanwhile.
        czekaj(rng_.bounded(30u));
        w.kiedy = teraz();
        // Each parcel with the addressee it was listed under: the person who came for it.
        QList<MagazynPaczek::DoWydania> doWydania;
        for (const qint64 id : std::as_const(w.paczki))
            doWydania.append({id, adresat});
        QString blad;
        w.wynik = krok(u"wydanie"_s, std::function<qint32()>([&] {
                           const MagazynPaczek::WynikWydania r =
                               recepcja_->Wydaj(doWydania, w.op, w.odbiorca, w.kiedy, blad);
                           w.gdzieIndziej = r.wydaneGdzieIndziej;
                           for (const auto& z : r.zmienionyAdresat)
                               w.zmienionyAdresat.append(z.first);
                           return r.zapisane ? qint32(Zapisano) : qint32(Odmowa);
                       }),
                       true);
        bladListy(blad);
        if (w.wynik == Zapisano)
            widocznosc.dodaj({u"wydanie"_s, u_.nr, koniecKroku_, {}, w.paczki, QString()});
        z.wydania.append(w);
    }

    void edycja()
    {
        const std::optional<int> wiersz = zPrzodu();
        if (!wiersz) {
            ++z.nicDoZrobienia;
            return;
        }
        Edycja e;
        e.id = recepcja_->Dane().value(*wiersz, u"ID"_s).toLongLong();
        e.adresat = osoba();
        e.opis = u"E%1-%2"_s.arg(u_.nr).arg(++seq_);
        QString blad;
        e.wynik = krok(u"edycja"_s, std::function<qint32()>([&] {
                           return recepcja_->ZmienCzekajaca(e.id, e.adresat, e.opis, blad) ? qint32(Zapisano)
                                                                                           : qint32(Odmowa);
                       }),
                       true);
        bladListy(blad);
        if (e.wynik == Zapisano)
            widocznosc.dodaj({u"edycja"_s, u_.nr, koniecKroku_, {}, {e.id}, e.opis});
        z.edycje.append(e);
    }

    void rejestr()
    {
        WarunkiFiltru w;
        switch (rng_.bounded(4u)) {
        case 0:
            w.kod = u"JJD10%1"_s.arg(rng_.bounded(60u));
            w.dopasowanie = DopasowanieKodu::DopasujPoczatek;
            break;
        case 1:
            w.tylkoNiewydane = true;
            break;
        case 2:
            w.adresat = QList<int>{osoba(), osoba(), osoba()};
            break;
        default:
            w.wgDatyDostawy = true;
            w.dostawaOd = historia.date().addDays(int(rng_.bounded(3u)));
            w.dostawaDo = w.dostawaOd;
            w.operDostawy = QList<int>{1};
            break;
        }
        db::DataSet ds(baza_);
        paczki_->UstawRejestr(ds, w);
        krok(u"rejestr"_s, [&] { ds.open(); });
    }

    void haslo()
    {
        const QString skrot = u"h%1-%2"_s.arg(u_.nr).arg(++seq_);
        z.hasla.append(skrot);
        const qint32 wynik =
            krok(u"haslo"_s, std::function<qint32()>([&] {
                     return osoby_->ZmienHaslo(z.op, skrot) ? qint32(Zapisano) : qint32(Odmowa);
                 }));
        if (wynik == Zapisano) {
            z.haslo = skrot;
            z.niepewneHasla.clear();
        } else if (wynik == Niepewny)
            z.niepewneHasla.append(skrot);
    }

    // The file of time slot `imp`: desks 1 and 2 import the same one about the same time.
    void importuj(int imp)
    {
        Import im;
        QRandomGenerator plik(quint32(imp) * 31 + u_.seed);
        const int wierszy = 200 + int(plik.bounded(201u));
        struct Wiersz {
            QByteArray adres;
            QByteArray pola[ZapisOsob::Pol];
        };
        std::vector<Wiersz> wiersze;
        for (int r = 0; r < wierszy; ++r) {
            Wiersz w;
            if (r % 2 == 0) {
                const int k = int(plik.bounded(quint32(osobPoczatkowo)));
                w.adres = email(k).toUtf8();
                w.pola[ZapisOsob::Imie] = "Imie" + QByteArray::number(k);
                w.pola[ZapisOsob::Nazwisko] = "Nazwisko" + QByteArray::number(k);
            } else {
                const QString a = u"nowa%1-%2@example.com"_s.arg(imp).arg(r);
                w.adres = a.toUtf8();
                im.nowe.append(a);
                w.pola[ZapisOsob::Imie] = "Nowa" + QByteArray::number(r);
                w.pola[ZapisOsob::Nazwisko] =
                    "Import" + QByteArray::number(u_.nr) + "-" + QByteArray::number(imp);
            }
            w.pola[ZapisOsob::Telefon] = QByteArray::number(500000000 + imp * 1000 + r);
            w.pola[ZapisOsob::NrRFID] = "";
            wiersze.push_back(std::move(w));
        }
        im.wierszy = wierszy;
        // As the import window does it: the plan shown, then saved. A plan made before another
        // desk's import of the same file was saved is refused at the save, and the clerk saves
        // again, which plans anew: each try is a step of its own.
        WierszeImportu doImportu;
        doImportu.wierszy = wierszy;
        doImportu.kolumny.fill(true);
        doImportu.wiersz = [&](int r, QString& adres, std::array<QString, ZapisOsob::Pol>& pola) {
            adres = QString::fromUtf8(wiersze[std::size_t(r)].adres);
            for (int p = 0; p < ZapisOsob::Pol; ++p)
                pola[std::size_t(p)] = QString::fromUtf8(wiersze[std::size_t(r)].pola[p]);
        };
        for (int proba = 0; proba < 3; ++proba) {
            im.wynik = krok(u"import"_s, std::function<qint32()>([&] {
                                try {
                                    const ZapisOsob::Wynik wynik = ZapisOsob::Zapisz(
                                        *baza_, ZapisOsob::Planuj(*baza_, doImportu, false), {});
                                    im.noweWg = wynik.nowe;
                                } catch (const ZapisOsob::PlanNieaktualny&) {
                                    return qint32(Odmowa);
                                }
                                return qint32(Zapisano);
                            }));
            if (im.wynik != Odmowa)
                break;
        }
        z.importy.append(im);
    }

    Ustawienia u_;
    QRandomGenerator rng_;
    int seq_ = 0;
    db::Database* baza_ = nullptr;
    std::unique_ptr<MagazynPaczek> paczki_;
    std::unique_ptr<MagazynOsob> osoby_;
    kalm::ListaRecepcji* recepcja_ = nullptr;
    KatalogOsob katalog_;
    bool katalogCaly_ = false;
    kalm::OsobyNieaktualne nieaktualneOsoby_;
    qint64 odczytOd_ = 0;       // when the list's last read began (terazNs)
    bool odczytWKroku_ = false; // a step times the list's read as its own
    bool wKroku_ = false;       // a step runs: a read now is not one an announcement made
    qint64 koniecKroku_ = 0;    // when the last step's timed work ended
    // The other desks' writes: how far this desk has taken them, and those it does not show yet.
    std::size_t kursor_ = 0;
    std::vector<Proba> czekajace_;
};

// ---- the check ------------------------------------------------------------------------------

struct Wiersz {
    QString kod;
    qint64 operDost = 0, operWyd = 0, adresat = 0, odbiorca = 0;
    QDateTime dostawa, wydanie;
    QString opis;
    bool wydana = false;
};

// A parcel's addressee and description as delivered.
struct Stan {
    qint64 adresat = 0;
    QString opis;
};

// Every parcel's addressee and description now.
QHash<qint64, Stan> stanPaczek(db::Database& baza)
{
    db::DataSet ds(&baza);
    ds.setSql({u"select ID, AdresatID, Opis from Paczki"_s});
    ds.open();
    QHash<qint64, Stan> stan;
    for (int i = 0; i < ds.recordCount(); ++i)
        stan.insert(ds.value(i, u"ID"_s).toLongLong(),
                    {ds.value(i, u"AdresatID"_s).toLongLong(), ds.value(i, u"Opis"_s).toString()});
    return stan;
}

class Sprawdzenie
{
public:
    QStringList bledy;
    // Work a desk was told was saved and is not there, kept apart: after the loss of a primary
    // whose standby was not waited for it is what the failover cost, not a fault of the program.
    QStringList utracone;
    int czekajace = 0; // parcels waiting at the end

    void utracony(const QString& tekst)
    {
        if (utracone.size() < 30)
            utracone.append(tekst);
        else if (utracone.size() == 30)
            utracone.append(u"..."_s);
        ++ileUtraconych;
    }
    int ileUtraconych = 0;

    void zle(const QString& tekst)
    {
        if (bledy.size() < 30)
            bledy.append(tekst);
        else if (bledy.size() == 30)
            bledy.append(u"..."_s);
    }

    // `poczatkowe`: the addressee and description of every parcel there before the run.
    void sprawdz(db::Database& baza, const QList<Zapis>& biurka, const QHash<qint64, Stan>& poczatkowe)
    {
        // Statements of the check only: the desks' own work went through the stores.
        db::DataSet ds(&baza);
        ds.setSql(
            {u"select ID, PKod, OperDostID, OperWydID, AdresatID, OdbiorcaID, DTDostawy, DTWydania, Opis"_s,
             u"from Paczki"_s});
        ds.open();
        QHash<qint64, Wiersz> paczki;
        QHash<QString, QList<qint64>> poKodzie;
        for (int i = 0; i < ds.recordCount(); ++i) {
            Wiersz w;
            const qint64 id = ds.value(i, u"ID"_s).toLongLong();
            w.kod = ds.value(i, u"PKod"_s).toString();
            w.operDost = ds.value(i, u"OperDostID"_s).toLongLong();
            w.operWyd = ds.value(i, u"OperWydID"_s).toLongLong();
            w.adresat = ds.value(i, u"AdresatID"_s).toLongLong();
            w.odbiorca = ds.value(i, u"OdbiorcaID"_s).toLongLong();
            w.wydana = !ds.value(i, u"OdbiorcaID"_s).isNull();
            w.dostawa = ds.value(i, u"DTDostawy"_s).toDateTime();
            w.wydanie = ds.value(i, u"DTWydania"_s).toDateTime();
            w.opis = ds.value(i, u"Opis"_s).toString();
            if (w.wydana != !ds.value(i, u"OperWydID"_s).isNull() ||
                w.wydana != !ds.value(i, u"DTWydania"_s).isNull())
                zle(u"parcel %1: recipient, operator and time of its handout not all set or all empty"_s.arg(
                    id));
            poKodzie[w.kod].append(id);
            paczki.insert(id, w);
        }
        ds.close();

        // Deliveries.
        qint64 dostarczone = 0;
        for (const Zapis& b : biurka)
            for (const Dostawa& d : b.dostawy)
                for (qsizetype i = 0; i < d.kody.size(); ++i) {
                    const QList<qint64> ids = poKodzie.value(d.kody.at(i));
                    if (d.wynik == Blad || d.wynik == Odmowa) {
                        if (!ids.isEmpty())
                            zle(u"desk %1: parcel %2 of a delivery that failed is stored"_s.arg(b.nr).arg(
                                d.kody.at(i)));
                        continue;
                    }
                    if (ids.isEmpty() && d.wynik == Niepewny)
                        continue;
                    if (ids.isEmpty()) {
                        utracony(u"desk %1: parcel %2 of a saved delivery is not stored"_s.arg(b.nr).arg(
                            d.kody.at(i)));
                        continue;
                    }
                    ++dostarczone;
                    if (ids.size() != 1) {
                        zle(u"desk %1: parcel %2 of a saved delivery stored %3 times"_s.arg(b.nr)
                                .arg(d.kody.at(i))
                                .arg(ids.size()));
                        continue;
                    }
                    const Wiersz& w = paczki[ids.first()];
                    if (w.dostawa != d.kiedy || w.operDost != d.op)
                        zle(u"desk %1: parcel %2 stored with time %3 and operator %4, told %5 and %6"_s
                                .arg(b.nr)
                                .arg(d.kody.at(i), w.dostawa.toString(Qt::ISODateWithMs))
                                .arg(w.operDost)
                                .arg(d.kiedy.toString(Qt::ISODateWithMs))
                                .arg(d.op));
                }
        czekajace = 0;
        for (const Wiersz& w : std::as_const(paczki))
            czekajace += !w.wydana;
        if (paczki.size() != wydanychPoczatkowo + czekajacychPoczatkowo + dostarczone)
            zle(u"%1 parcels in the table, %2 expected"_s.arg(paczki.size())
                    .arg(wydanychPoczatkowo + czekajacychPoczatkowo + dostarczone));

        // Handouts: each parcel of a saved one carries it; no parcel in two saved ones.
        QHash<qint64, int> wydanaPrzez;
        QSet<QPair<qint64, QDateTime>> stemple;
        for (const Zapis& b : biurka)
            for (const Wydanie& w : b.wydania) {
                if (w.wynik == Zapisano || w.wynik == Niepewny)
                    stemple.insert({w.op, w.kiedy});
                for (const qint64 id : w.paczki) {
                    const Wiersz& p = paczki[id];
                    const bool ten = p.wydana && p.operWyd == w.op && p.wydanie == w.kiedy;
                    if (w.wynik == Zapisano && !p.wydana)
                        utracony(u"desk %1: parcel %2 of a saved handout is waiting"_s.arg(b.nr).arg(id));
                    else if (w.wynik == Zapisano || (w.wynik == Niepewny && ten)) {
                        if (wydanaPrzez.contains(id))
                            zle(u"parcel %1 handed out twice: desks %2 and %3"_s.arg(id)
                                    .arg(wydanaPrzez[id])
                                    .arg(b.nr));
                        wydanaPrzez.insert(id, b.nr);
                        if (!ten || p.odbiorca != w.odbiorca)
                            zle(u"desk %1: parcel %2 of a saved handout has recipient %3, operator %4, time %5"_s
                                    .arg(b.nr)
                                    .arg(id)
                                    .arg(p.odbiorca)
                                    .arg(p.operWyd)
                                    .arg(p.wydanie.toString(Qt::ISODateWithMs)));
                        // The desk handed out to the addressee it listed: a parcel given another
                        // addressee meanwhile must not have gone with them.
                        else if (p.adresat != w.odbiorca)
                            zle(u"desk %1: parcel %2 handed out to %3, addressed to %4"_s.arg(b.nr)
                                    .arg(id)
                                    .arg(p.odbiorca)
                                    .arg(p.adresat));
                    } else if (ten) {
                        zle(u"desk %1: parcel %2 of a handout not saved carries it"_s.arg(b.nr).arg(id));
                    }
                }
                if (w.wynik == Odmowa) {
                    if (w.gdzieIndziej.isEmpty() && w.zmienionyAdresat.isEmpty())
                        zle(u"desk %1: a handout refused without naming the parcels taken or "
                            "re-addressed"_s.arg(b.nr));
                    for (const qint64 id : w.gdzieIndziej)
                        if (!paczki[id].wydana)
                            zle(u"desk %1: parcel %2 said handed out elsewhere is waiting"_s.arg(b.nr).arg(
                                id));
                }
            }
        // No handout of the run that no desk was told was saved.
        for (auto it = paczki.cbegin(); it != paczki.cend(); ++it)
            if (it->wydana && it->wydanie >= poczatek && !stemple.contains({it->operWyd, it->wydanie}))
                zle(u"parcel %1 handed out by operator %2 at %3, which no desk was told"_s.arg(it.key())
                        .arg(it->operWyd)
                        .arg(it->wydanie.toString(Qt::ISODateWithMs)));

        // Edits: a refused one was of a parcel handed out meanwhile; a description left by an
        // edit came with that edit's addressee; none of a failed edit is left.
        QHash<QString, const Edycja*> edycje;
        for (const Zapis& b : biurka)
            for (const Edycja& e : b.edycje) {
                edycje.insert(e.opis, &e);
                if (e.wynik == Odmowa && paczki.contains(e.id) && !paczki[e.id].wydana)
                    zle(u"desk %1: the edit of parcel %2 refused, yet it is waiting"_s.arg(b.nr).arg(e.id));
            }
        for (auto it = paczki.cbegin(); it != paczki.cend(); ++it) {
            if (!it->opis.startsWith(u'E'))
                continue;
            const Edycja* e = edycje.value(it->opis);
            if (!e || (e->wynik != Zapisano && e->wynik != Niepewny) || e->id != it.key() ||
                e->adresat != it->adresat)
                zle(u"parcel %1 has description %2 and addressee %3 of no saved edit"_s.arg(it.key())
                        .arg(it->opis)
                        .arg(it->adresat));
        }
        // The other way round: a parcel with a saved edit carries one of its saved edits (an edit
        // reported saved and lost shows here); one never edited carries what its delivery gave it.
        // An uncertain edit may be the one a parcel carries; it alone does not oblige it to.
        QHash<qint64, QList<const Edycja*>> zapisaneEdycje;
        QSet<qint64> zZapisanaEdycja;
        for (const Zapis& b : biurka)
            for (const Edycja& e : b.edycje)
                if (e.wynik == Zapisano || e.wynik == Niepewny) {
                    zapisaneEdycje[e.id].append(&e);
                    if (e.wynik == Zapisano)
                        zZapisanaEdycja.insert(e.id);
                }
        QHash<qint64, Stan> jakDostarczone = poczatkowe;
        for (const Zapis& b : biurka)
            for (const Dostawa& d : b.dostawy)
                for (qsizetype i = 0; (d.wynik == Zapisano || d.wynik == Niepewny) && i < d.kody.size(); ++i)
                    if (const QList<qint64> ids = poKodzie.value(d.kody.at(i)); ids.size() == 1)
                        jakDostarczone.insert(ids.first(), {d.adresaci.at(i), d.opisy.value(i)});
        for (auto it = paczki.cbegin(); it != paczki.cend(); ++it) {
            if (const auto e = zapisaneEdycje.constFind(it.key()); zZapisanaEdycja.contains(it.key())) {
                if (std::none_of(e->cbegin(), e->cend(), [&](const Edycja* z) {
                        return z->opis == it->opis && z->adresat == it->adresat;
                    }))
                    utracony(
                        u"parcel %1 has description \"%2\" and addressee %3, none of its %4 saved edits': an edit lost"_s
                            .arg(it.key())
                            .arg(it->opis)
                            .arg(it->adresat)
                            .arg(e->size()));
            } else if (e != zapisaneEdycje.cend() && it->opis.startsWith(u'E')) {
                // Left by an uncertain edit, whose addressee the loop above has compared.
            } else if (const auto d = jakDostarczone.constFind(it.key()); d == jakDostarczone.cend()) {
                zle(u"parcel %1 (%2) is of no delivery"_s.arg(it.key()).arg(it->kod));
            } else if (d->adresat != it->adresat || d->opis != it->opis) {
                zle(u"parcel %1, never edited, has addressee %2 and description \"%3\"; delivered to %4 with \"%5\""_s
                        .arg(it.key())
                        .arg(it->adresat)
                        .arg(it->opis)
                        .arg(d->adresat)
                        .arg(d->opis));
            }
        }

        // Persons: imports.
        QHash<QString, int> adresy;
        QSet<QPair<QString, QString>> nazwy;
        ds.setSql({u"select ID, Imie, Nazwisko, EMail, Haslo from Osoby"_s});
        ds.open();
        QHash<qint64, QString> hasla;
        for (int i = 0; i < ds.recordCount(); ++i) {
            ++adresy[ds.value(i, u"EMail"_s).toString()];
            const QPair<QString, QString> n{ds.value(i, u"Imie"_s).toString(),
                                            ds.value(i, u"Nazwisko"_s).toString()};
            if (nazwy.contains(n))
                zle(u"two persons named %1 %2"_s.arg(n.first, n.second));
            nazwy.insert(n);
            hasla.insert(ds.value(i, u"ID"_s).toLongLong(), ds.value(i, u"Haslo"_s).toString());
        }
        const int osob = ds.recordCount();
        ds.close();
        for (auto it = adresy.cbegin(); it != adresy.cend(); ++it)
            if (it.value() > 1)
                zle(u"%1 persons with address %2"_s.arg(it.value()).arg(it.key()));
        // The same file imported at two desks: its new persons are added by one import, once.
        // An uncertain import's persons may be there or not; the persons then are those of the
        // imports' new addresses that are there, each once.
        int noweOsoby = 0;
        bool niepewnyImport = false;
        QSet<QString> noweAdresy;
        for (const Zapis& b : biurka)
            for (const Import& im : b.importy) {
                if (im.wynik == Zapisano)
                    noweOsoby += im.noweWg;
                niepewnyImport = niepewnyImport || im.wynik == Niepewny;
                for (const QString& a : im.nowe) {
                    if (im.wynik == Zapisano && adresy.value(a) == 0)
                        utracony(u"desk %1: address %2 of a saved import is not there"_s.arg(b.nr).arg(a));
                    else if (im.wynik == Zapisano && adresy.value(a) != 1)
                        zle(u"desk %1: address %2 of a saved import is there %3 times"_s.arg(b.nr).arg(a).arg(
                            adresy.value(a)));
                    if (im.wynik == Zapisano || im.wynik == Niepewny)
                        noweAdresy.insert(a);
                }
            }
        if (niepewnyImport) {
            noweOsoby = 0;
            for (const QString& a : std::as_const(noweAdresy))
                noweOsoby += adresy.contains(a);
        }
        if (osob != osobPoczatkowo + noweOsoby && ileUtraconych == 0)
            zle(u"%1 persons, %2 expected"_s.arg(osob).arg(osobPoczatkowo + noweOsoby));

        // Passwords: the last one saved; one that failed is not there.
        for (const Zapis& b : biurka) {
            const QString jest = hasla.value(b.op);
            const QString ma = b.haslo.isNull() ? u"poczatkowe"_s : b.haslo;
            if (jest != ma && !b.niepewneHasla.contains(jest))
                utracony(u"desk %1: operator's password %2, the last saved was %3"_s.arg(b.nr).arg(jest, ma));
        }
    }
};

// ---- the figures ----------------------------------------------------------------------------

double centyl(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

QString obciazenie()
{
    QFile f(u"/proc/loadavg"_s);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2) : u"?"_s;
}

// Prints the figures; `p95` gets each step's.
void wypisz(const QString& tytul, const QList<Zapis>& biurka, double sekundy, QMap<QString, double>& p95)
{
    QMap<QString, std::vector<double>> czasy;
    QMap<QString, int> odmowy;
    QMap<QString, QMap<QString, int>> bledy, niepewne;
    int ponowienia = 0;
    for (const Zapis& b : biurka) {
        ponowienia += b.ponowienia;
        for (const Pomiar& p : b.pomiary) {
            czasy[p.rodzaj].push_back(p.ms);
            if (p.wynik == Odmowa)
                ++odmowy[p.rodzaj];
            if (p.wynik == Blad)
                ++bledy[p.rodzaj][p.blad.section(u'\n', 0, 1).simplified()];
            if (p.wynik == Niepewny)
                ++niepewne[p.rodzaj][p.blad.section(u'\n', 0, 1).simplified()];
        }
    }
    std::printf("\n%s (%.0f s, load average %s)\n", qPrintable(tytul), sekundy, qPrintable(obciazenie()));
    std::printf("  %-14s %7s %8s %7s %9s %9s %9s\n", "step", "count", "refused", "errors", "p50 ms", "p95 ms",
                "p99 ms");
    int kroki = 0;
    for (auto it = czasy.cbegin(); it != czasy.cend(); ++it) {
        int b = 0;
        for (const int n : bledy.value(it.key()))
            b += n;
        kroki += int(it->size());
        p95.insert(it.key(), centyl(*it, 0.95));
        std::printf("  %-14s %7zu %8d %7d %9.1f %9.1f %9.1f\n", qPrintable(it.key()), it->size(),
                    odmowy.value(it.key()), b, centyl(*it, 0.5), p95.value(it.key()), centyl(*it, 0.99));
    }
    std::printf("  %d steps, %.0f a second; transactions run again after a deadlock or serialization "
                "failure: %d\n",
                kroki, kroki / sekundy, ponowienia);
    for (auto it = bledy.cbegin(); it != bledy.cend(); ++it)
        for (auto e = it->cbegin(); e != it->cend(); ++e)
            std::printf("  error in %s (%d): %s\n", qPrintable(it.key()), e.value(), qPrintable(e.key()));
    for (auto it = niepewne.cbegin(); it != niepewne.cend(); ++it)
        for (auto e = it->cbegin(); e != it->cend(); ++e)
            std::printf("  uncertain save in %s (%d): %s\n", qPrintable(it.key()), e.value(),
                        qPrintable(e.key()));
}

// Prints how long the desks' writes took to show at the other desks; returns the p95 over all
// of them in ms, or a negative number when none was measured. `niewidziane` gets the writes
// a desk never showed.
double wypiszWidocznosc(const QList<Zapis>& biurka, int& niewidziane)
{
    QMap<QString, std::vector<double>> czasy;
    QMap<QString, int> pozniejsze;
    std::vector<double> wszystkie, zeZgloszen;
    QMap<QString, int> sposoby;
    niewidziane = 0;
    for (const Zapis& b : biurka) {
        niewidziane += b.niewidziane;
        ++sposoby[b.sposob];
        for (const Widok& w : b.widoki) {
            czasy[w.rodzaj].push_back(w.ms);
            wszystkie.push_back(w.ms);
            if (w.zgloszenie)
                zeZgloszen.push_back(w.ms);
            pozniejsze[w.rodzaj] += w.pozniejszy;
        }
    }
    QStringList jak;
    for (auto it = sposoby.cbegin(); it != sposoby.cend(); ++it)
        jak << u"%1 by %2"_s.arg(it.value()).arg(it.key());
    std::printf("  changes learnt at the desks: %s\n", qPrintable(jak.join(u", "_s)));
    if (wszystkie.empty() && niewidziane == 0) {
        std::printf("  a write shown at the other desks: not measured (%s)\n",
                    biurka.size() < 2 ? "one desk" : "the desks are processes of their own");
        return -1;
    }
    std::printf("  a write shown at the other desks' lists, ms from its desk's answer to the read:\n");
    std::printf("  %-14s %7s %9s %9s %9s %9s\n", "write", "seen", "later", "p50 ms", "p95 ms", "max ms");
    const auto linia = [](const char* co, const std::vector<double>& v, int pozniej) {
        std::printf("  %-14s %7zu %9d %9.0f %9.0f %9.0f\n", co, v.size(), pozniej, centyl(v, 0.5),
                    centyl(v, 0.95), v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
    };
    int razem = 0;
    for (auto it = czasy.cbegin(); it != czasy.cend(); ++it) {
        linia(qPrintable(it.key()), *it, pozniejsze.value(it.key()));
        razem += pozniejsze.value(it.key());
    }
    linia("all", wszystkie, razem);
    std::printf("  (later: the read showed a later state, the parcels handed out or edited again)\n");
    std::printf("  of them shown by a read an announcement made (not the desk's own step): %zu, p50 %.0f ms, "
                "p95 %.0f ms\n",
                zeZgloszen.size(), centyl(zeZgloszen, 0.5), centyl(zeZgloszen, 0.95));
    if (niewidziane > 0)
        std::printf("  writes some desk never showed: %d\n", niewidziane);
    return centyl(wszystkie, 0.95);
}

// The failover run: the primary frozen, the standby promoted, the primary killed while the
// desks work; times in ms since the epoch.
struct Przelaczenie {
    QString katalog; // the pair's folder (tools/pg-server)
    bool synchronicznie = false;
    int port = 0, zapasowy = 0;
    qint64 zamrozenie = 0; // the primary stopped answering
    qint64 awaria = 0;     // killed, the standby promoted before
    QString blad;          // the failover itself did not happen
};

bool zapisujacy(const QString& rodzaj)
{
    return rodzaj == u"dostawa"_s || rodzaj == u"wydanie"_s || rodzaj == u"edycja"_s ||
           rodzaj == u"haslo"_s || rodzaj == u"import"_s;
}

// When the desk first saved something after the primary was killed; 0 when it never did.
qint64 pierwszyZapisPo(const Zapis& b, qint64 od)
{
    for (const Pomiar& p : b.pomiary)
        if (p.wynik == Zapisano && p.koniec >= od && zapisujacy(p.rodzaj))
            return p.koniec;
    return 0;
}

// Errors and uncertain saves that count against the run: in the failover run not those that
// ended while the desk was cut off (from the freeze until its first save after the kill).
int bledyBiurek(const QList<Zapis>& biurka, const Przelaczenie* prz)
{
    int n = 0;
    for (const Zapis& b : biurka) {
        const qint64 wrocil = prz ? pierwszyZapisPo(b, prz->awaria) : 0;
        for (const Pomiar& p : b.pomiary)
            if (p.wynik == Blad || p.wynik == Niepewny)
                n += !prz || p.koniec < prz->zamrozenie || (wrocil > 0 && p.koniec > wrocil);
    }
    return n;
}

// ---- what the server spent ------------------------------------------------------------------

// The fields of /proc/PID/stat after the process's name (its state first); empty when the
// process is gone. The server runs on this machine, so its processes can be looked at.
QList<QByteArray> statProcesu(qint64 pid)
{
    QFile f(pid ? u"/proc/%1/stat"_s.arg(pid) : u"/proc/self/stat"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray t = f.readAll();
    const QList<QByteArray> pola = t.mid(t.lastIndexOf(')') + 2).split(' ');
    return pola.size() < 13 ? QList<QByteArray>() : pola;
}

// A process's CPU time so far in seconds (user and system), negative when it is gone; 0: this one.
double cpuProcesu(qint64 pid)
{
    const QList<QByteArray> pola = statProcesu(pid);
    if (pola.isEmpty())
        return -1;
    return double(pola.at(11).toLongLong() + pola.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

bool czynnosc(const QString& rodzaj)
{
    return rodzaj == u"dostawa"_s || rodzaj == u"wydanie"_s || rodzaj == u"edycja"_s ||
           rodzaj == u"haslo"_s || rodzaj == u"rejestr"_s || rodzaj == u"import"_s;
}

// What a PostgreSQL run cost the server: each statement's figures from pg_stat_statements
// (reset when the desks start), commits, and the CPU time of the server's processes by kind
// (a desk's connection, a listening one, the server's own), looked at every quarter of a
// second while the desks work.
class KosztSerwera
{
public:
    ~KosztSerwera() { zatrzymaj(); }

    // Before the desks connect to `baza`. False, said why, when the server keeps no statement
    // figures (started without pg_stat_statements).
    bool zacznij(const QString& baza)
    {
        baza_ = baza;
        try {
            PolaczenieAdmina c(u"kalm-obciazenie-koszt"_s);
            c.wiersze(u"set client_min_messages = warning"_s);
            c.wiersze(u"create extension if not exists pg_stat_statements"_s);
            c.wiersze(u"select pg_stat_statements_reset()"_s);
            commity_ = commity(c);
            probkuj(c);
        } catch (const std::exception& e) {
            std::printf("  the server's cost not measured: %s\n",
                        qPrintable(kalm::errorText(e).section(u'\n', 0, 0)));
            return false;
        }
        cpuKlienta_ = cpuProcesu(0);
        watek_ = std::thread([this] {
            try {
                PolaczenieAdmina c(u"kalm-obciazenie-probki"_s);
                while (!stop_) {
                    probkuj(c);
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
            } catch (const std::exception& e) {
                bladProbek_ = kalm::errorText(e);
            }
        });
        return true;
    }

    // After the desks: the figures taken before anything else runs on the database.
    void zakoncz()
    {
        zatrzymaj();
        cpuKlienta_ = cpuProcesu(0) - cpuKlienta_;
        PolaczenieAdmina c(u"kalm-obciazenie-koszt"_s);
        commity_ = commity(c) - commity_;
        // One line per statement as the stores write it: not per connection's name of its
        // prepared statement, nor per length of a list of parameters.
        static const QRegularExpression przygotowana(u"^PREPARE \\S+ AS "_s);
        static const QRegularExpression lista(u"\\(\\$\\d+(,\\s*\\$\\d+)*\\)"_s);
        QMap<QString, QVariantList> wg;
        for (const QVariantList& w :
             c.wiersze(u"select s.calls, s.total_exec_time, s.rows, s.query "
                       "from pg_stat_statements s join pg_database d on d.oid = s.dbid "
                       "where d.datname = '%1'"_s.arg(baza_))) {
            const QString tekst =
                w.at(3).toString().simplified().remove(przygotowana).replace(lista, u"(...)"_s);
            QVariantList& r = wg[tekst];
            if (r.isEmpty())
                r = {qint64(0), 0.0, qint64(0), tekst};
            r[0] = r.at(0).toLongLong() + w.at(0).toLongLong();
            r[1] = r.at(1).toDouble() + w.at(1).toDouble();
            r[2] = r.at(2).toLongLong() + w.at(2).toLongLong();
        }
        instrukcje_ = wg.values();
        std::sort(instrukcje_.begin(), instrukcje_.end(), [](const QVariantList& a, const QVariantList& b) {
            return a.at(1).toDouble() > b.at(1).toDouble();
        });
    }

    // `sekundy`: the desks' working time; `czynnosci`: the clerk's actions they made, `zapisy`
    // the writes among them that committed.
    void wypisz(int biurek, double sekundy, int czynnosci, int zapisy) const
    {
        qint64 wywolan = 0, powiadomien = 0;
        double razem = 0;
        for (const QVariantList& w : instrukcje_) {
            wywolan += w.at(0).toLongLong();
            razem += w.at(1).toDouble();
            if (w.at(3).toString().contains(u"pg_notify"_s))
                powiadomien += w.at(0).toLongLong();
        }
        std::printf(
            "  the server, from pg_stat_statements: %lld statements run (%zu kinds), %.0f ms in all\n",
            wywolan, std::size_t(instrukcje_.size()), razem);
        std::printf("  %9s %9s %10s %10s  %s\n", "calls", "mean ms", "rows", "total ms", "statement");
        for (qsizetype i = 0; i < instrukcje_.size() && i < 16; ++i) {
            const QVariantList& w = instrukcje_.at(i);
            QString tekst = w.at(3).toString().simplified();
            if (tekst.size() > 90)
                tekst = tekst.left(87) + u"..."_s;
            const qint64 n = w.at(0).toLongLong();
            std::printf("  %9lld %9.3f %10lld %10.0f  %s\n", n, n ? w.at(1).toDouble() / double(n) : 0.0,
                        w.at(2).toLongLong(), w.at(1).toDouble(), qPrintable(tekst));
        }
        if (instrukcje_.size() > 16)
            std::printf("  (%zu kinds more)\n", std::size_t(instrukcje_.size() - 16));
        double cpu[4] = {0, 0, 0, 0};
        int ile[4] = {0, 0, 0, 0};
        for (const auto& [pid, p] : procesy_) {
            cpu[p.rodzaj] += std::max(0.0, p.cpu - p.od);
            ++ile[p.rodzaj];
        }
        const double serwer = cpu[Biurko] + cpu[Nasluch] + cpu[Serwer];
        std::printf("  the server's CPU: %.2f s on %d desks' connections, %.2f s on %d listening ones "
                    "(%.2f ms a second each), %.2f s in its own processes; the desks (this program) %.2f s\n",
                    cpu[Biurko], ile[Biurko], cpu[Nasluch], ile[Nasluch],
                    ile[Nasluch] ? cpu[Nasluch] * 1000 / ile[Nasluch] / sekundy : 0.0, cpu[Serwer],
                    cpuKlienta_);
        std::printf(
            "  commits %lld (%.0f a second), of them writes %d (%.0f a second, each a flush of the log "
            "where fsync is on; it is off here); notifications sent %lld, each to %d listening "
            "connections (%.0f us of their CPU per notification and listener)\n",
            commity_, double(commity_) / sekundy, zapisy, double(zapisy) / sekundy, powiadomien, ile[Nasluch],
            powiadomien && ile[Nasluch] ? cpu[Nasluch] * 1e6 / double(powiadomien) / ile[Nasluch] : 0.0);
        if (!bladProbek_.isEmpty())
            std::printf("  (the server's processes were not looked at to the end: %s)\n",
                        qPrintable(bladProbek_.section(u'\n', 0, 0)));
        // On paper: the server time one desk takes at this run's pace, and how many such
        // desks 8 cores kept at 70% would carry.
        const double naBiurko = serwer * 1000 / biurek / sekundy;
        if (naBiurko > 0 && czynnosci > 0)
            std::printf(
                "  one desk at this run's pace (%.1f actions a second, %.1f ms of server CPU each, the "
                "lists read again included) takes %.1f ms of server CPU a second: an 8-core server at "
                "70%% carries about %.0f such desks (%d connections)\n",
                double(czynnosci) / biurek / sekundy, serwer * 1000 / czynnosci, naBiurko, 8 * 700 / naBiurko,
                int(8 * 700 / naBiurko) * 2);
    }

private:
    enum Rodzaj { Biurko, Nasluch, Serwer, Inne };
    struct Proces {
        Rodzaj rodzaj = Inne;
        double od = 0; // its CPU time when the run began (0 for one started since)
        double cpu = 0;
    };

    qint64 commity(PolaczenieAdmina& c) const
    {
        return c.wiersze(u"select xact_commit from pg_stat_database where datname = '%1'"_s.arg(baza_))
            .value(0)
            .value(0)
            .toLongLong();
    }

    void zatrzymaj()
    {
        stop_ = true;
        if (watek_.joinable())
            watek_.join();
    }

    void probkuj(PolaczenieAdmina& c)
    {
        const QList<QVariantList> w =
            c.wiersze(u"select pid, backend_type, coalesce(datname, ''), coalesce(query, '') "
                      "from pg_stat_activity where pid <> pg_backend_pid()"_s);
        const auto zobacz = [&](qint64 pid, Rodzaj rodzaj) {
            const double cpu = cpuProcesu(pid);
            const auto [it, nowy] = procesy_.try_emplace(pid);
            if (nowy) {
                it->second.rodzaj = rodzaj;
                it->second.od = pierwsza_ ? std::max(0.0, cpu) : 0;
            } else if (rodzaj == Nasluch || it->second.rodzaj == Inne) {
                // A listening connection shows it only once it has run the watcher's statements.
                it->second.rodzaj = rodzaj;
            }
            if (cpu >= 0)
                it->second.cpu = cpu;
        };
        for (const QVariantList& r : w) {
            const qint64 pid = r.at(0).toLongLong();
            const QString zapytanie = r.at(3).toString();
            if (r.at(1).toString() != u"client backend"_s)
                zobacz(pid, Serwer);
            else if (r.at(2).toString() != baza_)
                zobacz(pid, Inne);
            else if (zapytanie.contains(u"pg_stat_all_tables"_s) ||
                     zapytanie.startsWith(u"listen"_s, Qt::CaseInsensitive))
                zobacz(pid, Nasluch);
            else
                zobacz(pid, Biurko);
            // The postmaster, which starts a process for each connection.
            if (postmaster_ == 0)
                postmaster_ = statProcesu(pid).value(1).toLongLong();
        }
        if (postmaster_ != 0)
            zobacz(postmaster_, Serwer);
        pierwsza_ = false;
    }

    QString baza_;
    std::thread watek_;
    std::atomic<bool> stop_{false};
    std::map<qint64, Proces> procesy_; // by process ID; the sampling thread's until it is joined
    qint64 postmaster_ = 0;
    bool pierwsza_ = true;
    qint64 commity_ = 0;
    double cpuKlienta_ = 0;
    QList<QVariantList> instrukcje_;
    QString bladProbek_;
};

// ---- the runs -------------------------------------------------------------------------------

// The goal of an interactive step's p95 at `biurek` desks, in ms; 0 for none set.
double celKroku(int biurek)
{
    return biurek <= 20 ? 100 : biurek <= 50 ? 150 : 0;
}
constexpr double celImportu = 1000;     // ms, a batch of a few hundred persons
constexpr double celWidocznosci = 2000; // ms, p95 of a write shown at the other desks

// Checks and prints one run; false when a desk was shown an error or a check failed, when the
// run did too little to prove anything, or when the full form missed a goal.
bool ocen(const QString& tytul, const db::ConnectionParams& params, const QList<Zapis>& biurka,
          double sekundy, int biurek, const QHash<qint64, Stan>& poczatkowe, bool krotko,
          const Przelaczenie* prz = nullptr)
{
    QMap<QString, double> p95;
    wypisz(tytul, biurka, sekundy, p95);
    int niewidziane = 0;
    const double widac95 = wypiszWidocznosc(biurka, niewidziane);
    Sprawdzenie s;
    db::Database baza;
    baza.open(params);
    s.sprawdz(baza, biurka, poczatkowe);
    baza.close();
    // A write no other desk's list ever came to show is a change lost on the way: the desks
    // waited long after the last write for it. Not when the server died under them.
    if (niewidziane > 0 && !prz)
        s.zle(u"%1 writes never shown at some other desk, %2 s after the last desk stopped"_s.arg(niewidziane)
                  .arg(czekanieNaWidok / 1000));
    // The least work that makes the checks mean something: deliveries, handouts and edits
    // saved, and with five desks or more a handout refused because another desk was first.
    int dostaw = 0, wydan = 0, edycji = 0, odmow = 0, nic = 0;
    for (const Zapis& b : biurka) {
        nic += b.nicDoZrobienia;
        for (const Dostawa& d : b.dostawy)
            dostaw += d.wynik == Zapisano;
        for (const Wydanie& w : b.wydania) {
            wydan += w.wynik == Zapisano;
            odmow += w.wynik == Odmowa && !w.gdzieIndziej.isEmpty();
        }
        for (const Edycja& e : b.edycje)
            edycji += e.wynik == Zapisano;
    }
    std::printf(
        "  saved: %d deliveries, %d handouts, %d edits; %d handouts refused as another desk was first; "
        "%d handouts or edits found nothing waiting\n",
        dostaw, wydan, edycji, odmow, nic);
    if (dostaw == 0 || wydan == 0 || edycji == 0)
        s.zle(
            u"the run saved %1 deliveries, %2 handouts and %3 edits: a step that saved nothing proved nothing"_s
                .arg(dostaw)
                .arg(wydan)
                .arg(edycji));
    if (biurek >= 5 && odmow == 0)
        s.zle(u"%1 desks and no handout refused because another desk was first: no contention shown"_s.arg(
            biurek));
    const int bledy = bledyBiurek(biurka, prz);
    // Saves lost with the primary: none may be when it waited for the standby at each commit.
    const bool utrataToBlad = !prz || prz->synchronicznie;
    if (prz) {
        if (!prz->blad.isEmpty())
            s.zle(u"the failover did not happen: "_s + prz->blad);
        std::vector<double> powroty;
        int bezPowrotu = 0, wOkienku = 0;
        for (const Zapis& b : biurka) {
            const qint64 wrocil = pierwszyZapisPo(b, prz->awaria);
            if (wrocil == 0)
                ++bezPowrotu;
            else
                powroty.push_back(double(wrocil - prz->awaria));
            for (const Pomiar& p : b.pomiary)
                wOkienku += (p.wynik == Blad || p.wynik == Niepewny) && p.koniec >= prz->zamrozenie &&
                            (wrocil == 0 || p.koniec <= wrocil);
        }
        std::printf(
            "  failover (%s replication): primary frozen, standby promoted in %.1f s, primary killed; "
            "%d errors and uncertain saves while cut off\n",
            prz->synchronicznie ? "synchronous" : "asynchronous",
            double(prz->awaria - prz->zamrozenie) / 1000.0, wOkienku);
        std::printf("  from the kill to each desk's first save: median %.0f ms, largest %.0f ms "
                    "(every desk writes again)\n",
                    centyl(powroty, 0.5),
                    powroty.empty() ? 0.0 : *std::max_element(powroty.begin(), powroty.end()));
        if (bezPowrotu > 0)
            s.zle(u"%1 desks saved nothing after the primary was killed"_s.arg(bezPowrotu));
        std::printf("  saves reported and missing from the new primary: %d%s\n", s.ileUtraconych,
                    utrataToBlad ? "" : " (asynchronous replication: reported only)");
    }
    if (utrataToBlad)
        for (const QString& u : std::as_const(s.utracone))
            s.zle(u);
    else
        for (const QString& u : std::as_const(s.utracone))
            std::printf("  lost with the primary: %s\n", qPrintable(u));
    for (const QString& b : std::as_const(s.bledy))
        std::printf("  CHECK FAILED: %s\n", qPrintable(b));
    std::printf("  %d parcels waiting at the end (%d at the start)\n", s.czekajace, czekajacychPoczatkowo);
    if (s.bledy.isEmpty())
        std::printf("  checks: %s, nothing handed out twice, nothing half-written\n",
                    s.utracone.isEmpty() ? "nothing lost" : "nothing lost but with the primary");
    // Goals: a short form and the failover run only report them.
    const bool tylkoRaport = krotko || prz;
    if (prz)
        std::printf("  (the failover run only reports its goals)\n");
    bool cele = true;
    const auto cel = [&](const QString& co, double wartosc, double granica) {
        cele = kalm::bench::cel(qPrintable(u"%1 desks, %2"_s.arg(biurek).arg(co)), wartosc, granica, 0, " ms",
                                tylkoRaport) &&
               cele;
    };
    for (auto it = p95.cbegin(); it != p95.cend(); ++it) {
        if (it.key() == u"import"_s)
            cel(u"import p95"_s, it.value(), celImportu);
        else if (it.key() != u"polaczenie"_s && celKroku(biurek) > 0)
            cel(it.key() + u" p95"_s, it.value(), celKroku(biurek));
    }
    if (widac95 >= 0)
        cel(u"a write shown at the other desks, p95"_s, widac95, celWidocznosci);
    return s.bledy.isEmpty() && bledy == 0 && cele;
}

const QString pgServer = QStringLiteral(KALM_SOURCE_DIR "/tools/pg-server");

// tools/pg-server `co` on the pair's folder: true when it did so.
bool polecenie(const Przelaczenie& prz, const QString& co)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(pgServer, {co, prz.katalog});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// With `prz`, halfway through the run the primary is frozen, the standby promoted and the primary
// killed; the database is dropped on the new primary afterwards.
bool biegPG(int biurek, qint64 ms, quint32 seed, bool krotko, Przelaczenie* prz = nullptr)
{
    const QString nazwa = u"kalm_obciazenie"_s;
    pgAdmin(u"set client_min_messages = warning; drop database if exists %1 with (force)"_s.arg(nazwa));
    pgAdmin(u"create database %1"_s.arg(nazwa));
    // The standby is listed first: libpq tries the next host when a server is read-only, not
    // when it lacks the database, so the database must be there before a desk connects.
    for (int proba = 0; prz && proba < 300; ++proba) {
        if (pgAdmin(u"select count(*) from pg_database where datname = '%1'"_s.arg(nazwa), prz->zapasowy)
                .toInt() == 1)
            break;
        QThread::msleep(100);
    }
    const db::ConnectionParams params = parametryPG(nazwa);
    QHash<qint64, Stan> poczatkowe;
    {
        db::Database baza;
        baza.open(params);
        wypelnij(baza);
        poczatkowe = stanPaczek(baza);
    }
    std::vector<std::unique_ptr<Biurko>> biurka;
    for (int i = 1; i <= biurek; ++i)
        biurka.push_back(std::make_unique<Biurko>(Ustawienia{params, i, seed, ms}));
    KosztSerwera koszt;
    const bool kosztMierzony = !prz && koszt.zacznij(nazwa);
    widocznosc.zacznij(biurek);
    const qint64 od = terazNs();
    // Threads of Qt's own: each desk's event loop serves its timers and its watcher's signals.
    std::vector<std::unique_ptr<QThread>> watki;
    for (auto& b : biurka) {
        watki.emplace_back(QThread::create([&b] {
            try {
                b->pracuj();
            } catch (const std::exception& e) {
                b->z.pomiary.append({u"polaczenie"_s, 0, Blad, kalm::errorText(e)});
            }
        }));
        watki.back()->start();
    }
    std::thread przelacznik;
    if (prz)
        przelacznik = std::thread([prz, ms] {
            QThread::msleep(quint64(ms / 2));
            // Frozen first, so that it answers no commit any more, and killed only once the
            // standby is promoted, as in a failover an administrator makes.
            prz->zamrozenie = QDateTime::currentMSecsSinceEpoch();
            if (!polecenie(*prz, u"freeze"_s) || !polecenie(*prz, u"promote"_s) ||
                !polecenie(*prz, u"crash"_s))
                prz->blad = u"tools/pg-server freeze, promote or crash failed"_s;
            prz->awaria = QDateTime::currentMSecsSinceEpoch();
        });
    for (auto& w : watki)
        w->wait();
    if (przelacznik.joinable())
        przelacznik.join();
    // The desks' working time, not the wait for the last writes to show.
    const double sekundy = double(widocznosc.koniecPracy - od) / 1e9;
    if (kosztMierzony)
        koszt.zakoncz();
    QList<Zapis> zapisy;
    int czynnosci = 0, zapisow = 0;
    for (auto& b : biurka) {
        zapisy.append(b->z);
        for (const Pomiar& p : b->z.pomiary) {
            czynnosci += czynnosc(p.rodzaj);
            zapisow += zapisujacy(p.rodzaj) && p.wynik == Zapisano;
        }
    }
    // From now on the standby is the primary.
    if (prz)
        qputenv("KALM_PG_PORT", QByteArray::number(prz->zapasowy));
    const QString tytul =
        u"PostgreSQL, %1 desks (threads, each with its connection and a listening one)"_s.arg(biurek);
    const bool ok = ocen(prz ? tytul + u", failover halfway"_s : tytul, params, zapisy, sekundy, biurek,
                         poczatkowe, krotko, prz);
    if (kosztMierzony)
        koszt.wypisz(biurek, sekundy, czynnosci, zapisow);
    pgAdmin(u"drop database %1 with (force)"_s.arg(nazwa));
    return ok;
}

// `biurek` desks on one SQLite file: as processes of their own (this program started again),
// or, when `procesy` is false, as threads of this one.
bool biegSQLite(int biurek, qint64 ms, quint32 seed, bool procesy, bool krotko)
{
    QTemporaryDir dir;
    const db::ConnectionParams params{db::Kind::SQLite, QString(), dir.filePath(u"kalm.sqlite"_s),
                                      QString(),        QString(), QString()};
    QFile(params.name).open(QIODevice::WriteOnly);
    QHash<qint64, Stan> poczatkowe;
    {
        db::Database baza;
        baza.open(params);
        wypelnij(baza);
        poczatkowe = stanPaczek(baza);
    }
    QList<Zapis> zapisy;
    QElapsedTimer t;
    t.start();
    double sekundy = 0;
    if (procesy) {
        std::vector<std::unique_ptr<QProcess>> dzieci;
        for (int i = 1; i <= biurek; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedChannels);
            p->start(QCoreApplication::applicationFilePath(),
                     {u"--biurko"_s, params.name, QString::number(i), QString::number(seed),
                      QString::number(ms), dir.filePath(u"biurko%1.dat"_s.arg(i))});
            dzieci.push_back(std::move(p));
        }
        for (int i = 1; i <= biurek; ++i) {
            QProcess& p = *dzieci[std::size_t(i - 1)];
            if (!p.waitForFinished(int(ms) + 120000) || p.exitCode() != 0)
                throw kalm::Error(u"desk process %1 failed"_s.arg(i));
            QFile f(dir.filePath(u"biurko%1.dat"_s.arg(i)));
            if (!f.open(QIODevice::ReadOnly))
                throw kalm::Error(u"desk process %1 left no record"_s.arg(i));
            QDataStream s(&f);
            Zapis z;
            s >> z;
            zapisy.append(z);
        }
        sekundy = double(t.elapsed()) / 1000.0;
    } else {
        std::vector<std::unique_ptr<Biurko>> biurka;
        for (int i = 1; i <= biurek; ++i)
            biurka.push_back(std::make_unique<Biurko>(Ustawienia{params, i, seed, ms}));
        widocznosc.zacznij(biurek);
        const qint64 od = terazNs();
        std::vector<std::unique_ptr<QThread>> watki;
        for (auto& b : biurka) {
            watki.emplace_back(QThread::create([&b] { b->pracuj(); }));
            watki.back()->start();
        }
        for (auto& w : watki)
            w->wait();
        for (auto& b : biurka)
            zapisy.append(b->z);
        sekundy = double(widocznosc.koniecPracy - od) / 1e9;
    }
    return ocen(
        u"SQLite, %1 desks on one file (%2)"_s.arg(biurek).arg(procesy ? u"processes"_s : u"threads"_s),
        params, zapisy, sekundy, biurek, poczatkowe, krotko);
}

int biurkoDziecko(const QStringList& a)
{
    Biurko b(Ustawienia{
        db::ConnectionParams{db::Kind::SQLite, QString(), a.at(0), QString(), QString(), QString()},
        a.at(1).toInt(), a.at(2).toUInt(), a.at(3).toLongLong()});
    widocznosc.zacznij(1);
    try {
        b.pracuj();
    } catch (const std::exception& e) {
        b.z.pomiary.append({u"polaczenie"_s, 0, Blad, kalm::errorText(e)});
    }
    QFile f(a.at(4));
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    QDataStream s(&f);
    s << b.z;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    db::pinSystemTimeZone();
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.value(0) == u"--biurko"_s)
            return biurkoDziecko(args.mid(1));
        const bool krotko = args.contains(u"--short"_s);
        const quint32 seed = 20261213;
        qint64 ms = krotko ? 15000 : 18000;
        QList<int> biurek = krotko ? QList<int>{5} : QList<int>{1, 5, 20, 50};
        bool tylkoSQLite = args.contains(u"--sqlite"_s);
        if (const qsizetype i = args.indexOf(u"--sekundy"_s); i >= 0)
            ms = qint64(args.value(i + 1).toDouble() * 1000);
        if (const qsizetype i = args.indexOf(u"--biurka"_s); i >= 0) {
            biurek.clear();
            for (const QString& n : args.value(i + 1).split(u','))
                biurek.append(n.toInt());
        }
        bool ok = true;
        if (args.contains(u"--przelaczenie"_s)) {
            // A pair of its own: a primary and its standby, stopped however the run ends.
            Przelaczenie prz;
            prz.synchronicznie = args.contains(u"--synchronicznie"_s);
            QTemporaryDir katalog;
            prz.katalog = katalog.path();
            const auto zatrzymaj = qScopeGuard([&] { polecenie(prz, u"stop"_s); });
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(pgServer, prz.synchronicznie ? QStringList{u"pair"_s, prz.katalog, u"sync"_s}
                                                 : QStringList{u"pair"_s, prz.katalog});
            if (!p.waitForFinished(120000) || p.exitCode() != 0)
                throw kalm::Error(u"tools/pg-server pair failed"_s);
            for (const QString& s : QString::fromUtf8(p.readAllStandardOutput()).split(u' ')) {
                if (s.startsWith(u"KALM_PG_PORT="_s))
                    prz.port = s.mid(13).trimmed().toInt();
                if (s.startsWith(u"KALM_PG_STANDBY_PORT="_s))
                    prz.zapasowy = s.mid(21).trimmed().toInt();
            }
            if (prz.port == 0 || prz.zapasowy == 0)
                throw kalm::Error(u"tools/pg-server pair gave no ports"_s);
            qputenv("KALM_PG_HOST", "127.0.0.1");
            qputenv("KALM_PG_PORT", QByteArray::number(prz.port));
            qputenv("KALM_PG_USER", "kalm");
            qputenv("KALM_PG_PASSWORD", "kalm");
            hostyPG = u"127.0.0.1:%1,127.0.0.1:%2"_s.arg(prz.zapasowy).arg(prz.port);
            ok = biegPG(args.contains(u"--biurka"_s) ? biurek.value(0) : 20, ms, seed, false, &prz);
            std::printf("\n%s\n", ok ? "all checks passed" : "FAILED");
            return ok ? 0 : 1;
        }
        if (mamyPG() && !tylkoSQLite) {
            for (const int n : biurek)
                ok = biegPG(n, ms, seed, krotko) && ok;
        } else if (!tylkoSQLite) {
            ok = kalm::bench::bezPostgres("bench_obciazenie", kalm::bench::bezSerwera);
        }
        if (krotko && (!mamyPG() || tylkoSQLite))
            ok = biegSQLite(5, ms, seed, false, krotko) && ok;
        if (!krotko)
            ok = biegSQLite(2, ms, seed, true, krotko) && ok;
        std::printf("\n%s\n", ok ? "all checks passed" : "FAILED");
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_obciazenie: %s\n", qPrintable(kalm::errorText(e)));
        return 2;
    }
}
