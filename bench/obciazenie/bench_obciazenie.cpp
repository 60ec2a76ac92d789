// Many desks on one database: N desks, each with its own connection and the program's own
// stores (MagazynPaczek, MagazynOsob, ZapisOsob: no statement of their own), work for a bounded
// time from a fixed seed, and the database is checked afterwards against what each desk was
// told. A desk's steps, drawn at random with a pause of 0-100 ms between them:
//
//   dostawa     a delivery of 1-20 parcels to random persons, three in four of them among
//               400 regular addressees (ZapiszDostawe)
//   lista       the main list of waiting parcels read again (after each own write, else
//               every second), as the desk's window does
//   wydanie     a parcel near the front of the desk's main list chosen, its addressee's parcels
//               read (UstawCzekajaceDoWydania), all of them (one time in four a random part)
//               handed out to him (Wydaj):
//               desks choose from the same front of the list, so they often pick the same ones
//   edycja      a waiting parcel of the desk's list given another addressee and description
//               (ZmienCzekajaca)
//   rejestr     the register with a random filter (UstawRejestr), read whole
//   haslo       the desk's operator's password changed (ZmienHaslo)
//   import      on desks 1 and 2, every 2 s: a persons import of 200-400 rows, half of them
//               persons already there (ZapisOsob::Importuj), the same file at both desks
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
// the edit of a parcel gone), errors by text, and p50/p95/p99 latency; transactions run again
// after a deadlock or serialization failure. Goal: p95 of every step, the import too, within
// 100 ms at 20 desks. The program fails on any error a desk was shown, on any failed check and,
// in the full form, on the goal missed (the short form only reports it).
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

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Script.h"
#include "platform/error/Error.h"
#include "stores/FiltrPaczek.h"
#include "stores/MagazynOsob.h"
#include "stores/MagazynPaczek.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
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
QDataStream& operator<<(QDataStream& s, const Zapis& z)
{
    return s << z.nr << z.op << z.dostawy << z.wydania << z.edycje << z.importy << z.haslo << z.hasla
             << z.niepewneHasla << z.pomiary << z.ponowienia << z.nicDoZrobienia;
}
QDataStream& operator>>(QDataStream& s, Zapis& z)
{
    return s >> z.nr >> z.op >> z.dostawy >> z.wydania >> z.edycje >> z.importy >> z.haslo >> z.hasla >>
           z.niepewneHasla >> z.pomiary >> z.ponowienia >> z.nicDoZrobienia;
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

// Runs `sql` on the maintenance database of the server (KALM_PG_PORT's unless `port` is given);
// returns the first value of its answer.
QVariant pgAdmin(const QString& sql, int port = 0)
{
    const QString nazwa = u"kalm-obciazenie-admin"_s;
    QString blad;
    QVariant wynik;
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(u"QPSQL"_s, nazwa);
        c.setHostName(qEnvironmentVariable("KALM_PG_HOST"));
        c.setPort(port ? port : qEnvironmentVariableIntValue("KALM_PG_PORT"));
        c.setUserName(qEnvironmentVariable("KALM_PG_USER"));
        c.setPassword(qEnvironmentVariable("KALM_PG_PASSWORD"));
        c.setDatabaseName(u"postgres"_s);
        if (!c.open())
            blad = c.lastError().text();
        else {
            QSqlQuery q(c);
            if (!q.exec(sql))
                blad = q.lastError().text();
            else if (q.next())
                wynik = q.value(0);
        }
    }
    QSqlDatabase::removeDatabase(nazwa);
    if (!blad.isEmpty())
        throw kalm::Error(sql + u": "_s + blad);
    return wynik;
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

    // Runs on the desk's own thread, which alone uses its connection.
    void pracuj()
    {
        db::Database baza;
        baza_ = &baza;
        const auto koniec = qScopeGuard([&] {
            lista_.reset();
            baza_ = nullptr;
        });
        baza.open(u_.params);
        paczki_ = std::make_unique<MagazynPaczek>(baza);
        osoby_ = std::make_unique<MagazynOsob>(baza);
        lista_ = std::make_unique<db::DataSet>(&baza);
        paczki_->UstawListeCzekajacych(*lista_);
        krok(u"lista"_s, [&] { MagazynPaczek::OdswiezListeCzekajacych(*lista_); });
        QElapsedTimer zegar;
        zegar.start();
        qint64 listaOd = 0, importOd = 0;
        while (zegar.elapsed() < u_.ms) {
            QThread::msleep(rng_.bounded(101u));
            const quint32 los = rng_.bounded(100u);
            bool zapis = true;
            if (u_.nr <= 2 && zegar.elapsed() - importOd >= 2000) {
                importOd = zegar.elapsed();
                importuj(int(importOd / 2000));
            } else if (los < 12)
                dostawa();
            else if (los < 55)
                wydanie();
            else if (los < 70)
                edycja();
            else if (los < 90) {
                rejestr();
                zapis = false;
            } else
                haslo();
            if (zapis || zegar.elapsed() - listaOd >= 1000) {
                listaOd = zegar.elapsed();
                krok(u"lista"_s, [&] { MagazynPaczek::OdswiezListeCzekajacych(*lista_); });
            }
        }
        z.ponowienia = baza.transactionRetries();
    }

    Zapis z;

private:
    // Times `praca`; returns its outcome, an error's text kept with the step.
    qint32 krok(const QString& rodzaj, const std::function<qint32()>& praca)
    {
        QElapsedTimer t;
        t.start();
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
        p.ms = double(t.nsecsElapsed()) / 1e6;
        p.koniec = QDateTime::currentMSecsSinceEpoch();
        z.pomiary.append(p);
        return p.wynik;
    }
    void krok(const QString& rodzaj, const std::function<void()>& praca)
    {
        krok(rodzaj, std::function<qint32()>([&] {
                 praca();
                 return qint32(Zapisano);
             }));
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
        d.wynik = krok(u"dostawa"_s, std::function<qint32()>([&] {
                           paczki_->ZapiszDostawe(nowe, d.op, d.kiedy);
                           return qint32(Zapisano);
                       }));
        z.dostawy.append(d);
    }

    // A parcel near the front of the main list, as the person first in the queue has.
    std::optional<int> zPrzodu()
    {
        if (!lista_->isActive() || lista_->recordCount() == 0)
            return std::nullopt;
        return int(rng_.bounded(quint32(std::min(lista_->recordCount(), 12))));
    }

    void wydanie()
    {
        const std::optional<int> wiersz = zPrzodu();
        if (!wiersz) {
            ++z.nicDoZrobienia;
            return;
        }
        const qint64 adresat = lista_->value(*wiersz, u"AdresatID"_s).toLongLong();
        db::DataSet jego(baza_);
        paczki_->UstawCzekajaceDoWydania(jego, adresat);
        krok(u"lista wydania"_s, [&] { jego.open(); });
        if (!jego.isActive() || jego.recordCount() == 0) {
            ++z.nicDoZrobienia;
            return;
        }
        Wydanie w;
        w.odbiorca = int(adresat);
        w.op = z.op;
        // Usually all of them; now and then the person takes only some.
        const bool czesc = rng_.bounded(4u) == 0;
        for (int i = 0; i < jego.recordCount(); ++i)
            if (i == 0 || !czesc || rng_.bounded(2u) != 0)
                w.paczki.append(jego.value(i, u"ID"_s).toLongLong());
        jego.close();
        // The clerk scans the codes and the card meanwhile.
        QThread::msleep(rng_.bounded(30u));
        w.kiedy = teraz();
        // Each parcel with the addressee it was listed under: the person who came for it.
        QList<MagazynPaczek::DoWydania> doWydania;
        for (const qint64 id : std::as_const(w.paczki))
            doWydania.append({id, adresat});
        w.wynik = krok(u"wydanie"_s, std::function<qint32()>([&] {
                           const MagazynPaczek::WynikWydania r =
                               paczki_->Wydaj(doWydania, w.op, w.odbiorca, w.kiedy);
                           w.gdzieIndziej = r.wydaneGdzieIndziej;
                           for (const auto& z : r.zmienionyAdresat)
                               w.zmienionyAdresat.append(z.first);
                           return r.zapisane ? qint32(Zapisano) : qint32(Odmowa);
                       }));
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
        e.id = lista_->value(*wiersz, u"ID"_s).toLongLong();
        e.adresat = osoba();
        e.opis = u"E%1-%2"_s.arg(u_.nr).arg(++seq_);
        e.wynik = krok(u"edycja"_s, std::function<qint32()>([&] {
                           return paczki_->ZmienCzekajaca(e.id, e.adresat, e.opis) ? qint32(Zapisano)
                                                                                   : qint32(Odmowa);
                       }));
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
        im.wynik = krok(u"import"_s, std::function<qint32()>([&] {
                            const ZapisOsob::Wynik wynik = ZapisOsob::Importuj(
                                *baza_, wierszy, [&](int r, QByteArray& adres, ZapisOsob::Pola& pola) {
                                    adres = wiersze[std::size_t(r)].adres;
                                    for (int p = 0; p < ZapisOsob::Pol; ++p)
                                        pola[p] = wiersze[std::size_t(r)].pola[p];
                                });
                            im.noweWg = wynik.nowe;
                            return qint32(Zapisano);
                        }));
        z.importy.append(im);
    }

    Ustawienia u_;
    QRandomGenerator rng_;
    int seq_ = 0;
    db::Database* baza_ = nullptr;
    std::unique_ptr<MagazynPaczek> paczki_;
    std::unique_ptr<MagazynOsob> osoby_;
    std::unique_ptr<db::DataSet> lista_;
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

// Prints the figures; true when every step met the goal (p95 within 100 ms), the import too.
bool wypisz(const QString& tytul, const QList<Zapis>& biurka, double sekundy, QStringList& chybione)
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
    bool cel = true;
    int kroki = 0;
    for (auto it = czasy.cbegin(); it != czasy.cend(); ++it) {
        int b = 0;
        for (const int n : bledy.value(it.key()))
            b += n;
        kroki += int(it->size());
        const double p95 = centyl(*it, 0.95);
        std::printf("  %-14s %7zu %8d %7d %9.1f %9.1f %9.1f\n", qPrintable(it.key()), it->size(),
                    odmowy.value(it.key()), b, centyl(*it, 0.5), p95, centyl(*it, 0.99));
        if (p95 > 100) {
            cel = false;
            chybione << it.key();
        }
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
    return cel;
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

// ---- the runs -------------------------------------------------------------------------------

// Checks and prints one run; false when a desk was shown an error or a check failed, when the
// run did too little to prove anything, or when the full form missed the goal at 20 desks.
bool ocen(const QString& tytul, const db::ConnectionParams& params, const QList<Zapis>& biurka,
          double sekundy, int biurek, const QHash<qint64, Stan>& poczatkowe, bool krotko,
          const Przelaczenie* prz = nullptr)
{
    QStringList chybione;
    const bool cel = wypisz(tytul, biurka, sekundy, chybione);
    Sprawdzenie s;
    db::Database baza;
    baza.open(params);
    s.sprawdz(baza, biurka, poczatkowe);
    baza.close();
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
    // The goal is set at 20 desks; a short form only reports.
    const bool liczy = biurek == 20 && !krotko && !prz;
    if (!cel)
        std::printf("  goal %s: p95 over 100 ms in %s%s\n", liczy ? "MISSED" : "missed",
                    qPrintable(chybione.join(u", "_s)),
                    biurek == 20 ? (krotko ? " (the short form only reports it)"
                                    : prz  ? " (the failover run only reports it)"
                                           : "")
                                 : " (the goal is set at 20 desks)");
    else if (biurek == 20)
        std::printf("  goal met: p95 of every step within 100 ms\n");
    return s.bledy.isEmpty() && bledy == 0 && (cel || !liczy);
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
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> watki;
    for (auto& b : biurka)
        watki.emplace_back([&b] {
            try {
                b->pracuj();
            } catch (const std::exception& e) {
                b->z.pomiary.append({u"polaczenie"_s, 0, Blad, kalm::errorText(e)});
            }
        });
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
    for (std::thread& w : watki)
        w.join();
    if (przelacznik.joinable())
        przelacznik.join();
    const double sekundy = double(t.elapsed()) / 1000.0;
    QList<Zapis> zapisy;
    for (auto& b : biurka)
        zapisy.append(b->z);
    // From now on the standby is the primary.
    if (prz)
        qputenv("KALM_PG_PORT", QByteArray::number(prz->zapasowy));
    const bool ok =
        ocen(prz ? u"PostgreSQL, %1 desks (threads, one connection each), failover halfway"_s.arg(biurek)
                 : u"PostgreSQL, %1 desks (threads, one connection each)"_s.arg(biurek),
             params, zapisy, sekundy, biurek, poczatkowe, krotko, prz);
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
    } else {
        std::vector<std::unique_ptr<Biurko>> biurka;
        for (int i = 1; i <= biurek; ++i)
            biurka.push_back(std::make_unique<Biurko>(Ustawienia{params, i, seed, ms}));
        std::vector<std::thread> watki;
        for (auto& b : biurka)
            watki.emplace_back([&b] { b->pracuj(); });
        for (std::thread& w : watki)
            w.join();
        for (auto& b : biurka)
            zapisy.append(b->z);
    }
    const double sekundy = double(t.elapsed()) / 1000.0;
    return ocen(
        u"SQLite, %1 desks on one file (%2)"_s.arg(biurek).arg(procesy ? u"processes"_s : u"threads"_s),
        params, zapisy, sekundy, biurek, poczatkowe, krotko);
}

int biurkoDziecko(const QStringList& a)
{
    Biurko b(Ustawienia{
        db::ConnectionParams{db::Kind::SQLite, QString(), a.at(0), QString(), QString(), QString()},
        a.at(1).toInt(), a.at(2).toUInt(), a.at(3).toLongLong()});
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
