#include "BazyTestowe.h"
#include "Srodowisko.h"
#include "Uslugi.h"

#include "core/ListaRecepcji.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "parcels/ListaWydania.h"
#include "platform/db/DataSet.h"
#include "platform/error/Error.h"
#include "stores/MagazynPaczek.h"
#include "stores/MagazynUpowaznien.h"

#include <QTest>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;
using kalm::ListaWydania;

namespace {

// IDs follow the order of insertion on every kind of database.
enum { Nowak = 1, Kowalski = 2, Zielinska = 3 };
enum { K1 = 1, K2 = 2, K3 = 3, K4 = 4, K9 = 5 };

const QDateTime dostawa(QDate(2026, 3, 2), QTime(9, 0));
const QDateTime teraz(QDate(2026, 3, 3), QTime(12, 30));

void wypelnij(kalm::db::Database& baza)
{
    for (const auto& [imie, nazwisko] : {std::pair{u"Adam"_s, u"Nowak"_s}, std::pair{u"Jan"_s, u"Kowalski"_s},
                                         std::pair{u"Anna"_s, u"Zielińska"_s}})
        baza.execute(
            {u"insert into Osoby (Imie, Nazwisko, Operator, Aktywny) values (:Imie, :Nazwisko, 1, 1)"_s},
            {{u"Imie"_s, imie}, {u"Nazwisko"_s, nazwisko}});
    const auto paczka = [&](const QString& kod, int adresat) {
        baza.execute({u"insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy, Opis)"_s,
                      u"values (:PKod, 1, :AdresatID, :DTDostawy, :Opis)"_s},
                     {{u"PKod"_s, kod},
                      {u"AdresatID"_s, adresat == 0 ? QVariant() : QVariant(adresat)},
                      {u"DTDostawy"_s, dostawa.addSecs(60 * kod.right(1).toInt())},
                      {u"Opis"_s, u"opis "_s + kod}});
    };
    paczka(u"K-1"_s, Kowalski);
    paczka(u"K-2"_s, Kowalski);
    paczka(u"K-3"_s, Zielinska);
    paczka(u"K-4"_s, 0);
    paczka(u"K-9"_s, Kowalski);
    // K-9 was handed out to Nowak.
    baza.execute(
        {u"update Paczki set OdbiorcaID = 1, OperWydID = 1, DTWydania = :DTWydania where PKod = 'K-9'"_s},
        {{u"DTWydania"_s, QDateTime(QDate(2026, 3, 1), QTime(15, 20))}});
}

// One listed parcel as the grid would show it: "K-1 Kowalski Jan", a mark as " *".
QStringList wiersze(const ListaWydania& lista)
{
    QStringList wynik;
    for (const ListaWydania::Paczka& p : lista.Paczki())
        wynik << (p.kod + u' ' + p.nazwaAdresata).trimmed() + (p.zaznaczona ? u" *"_s : QString());
    return wynik;
}

} // namespace

// The handout's rules without its window: listing, marking, refusals, other desks' changes and
// the save, on a real database (SQLite, and the private PostgreSQL server where it is there).
class TestListaWydania : public QObject
{
    Q_OBJECT

    std::unique_ptr<Srodowisko> env;
    std::unique_ptr<BazaPG> pg;
    std::unique_ptr<Uslugi> u;
    std::unique_ptr<ListaWydania> lista;
    kalm::db::ConnectionParams params;

    // Opens this case's database: SQLite, or one of the private server with `postgres`; false
    // when the case cannot go on (it has failed or been skipped then).
    bool otworz(bool postgres)
    {
        params = env->parametryBazy();
        if (postgres) {
            pg = std::make_unique<BazaPG>(u"listawydania"_s);
            if (!pg->gotowa) {
                [&] { KALM_WYMAGAJ_PG(pg->gotowa, pg->blad); }();
                return false;
            }
            params = pg->params();
        } else {
            env->utworzBaze();
        }
        u = std::make_unique<Uslugi>();
        u->stan.Polaczenie()->open(params);
        wypelnij(*u->stan.Polaczenie());
        u->stan.WczytajOsoby();
        u->stan.Zaloguj(Nowak);
        lista = std::make_unique<ListaWydania>(u->stan);
        return true;
    }

    static void bazy()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<Srodowisko>();
        kalm::UstawZegar([] { return teraz; });
    }

    void cleanup()
    {
        lista.reset();
        u.reset();
        pg.reset();
        env.reset();
        kalm::UstawZegar({});
    }

    void listingKeepsTheMarkedOnTop_data() { bazy(); }
    void listingKeepsTheMarkedOnTop()
    {
        QFETCH(bool, postgres);
        if (!otworz(postgres))
            return;
        lista->Wypisz(std::nullopt, true);
        QCOMPARE(wiersze(*lista), (QStringList{u"K-1 Kowalski Jan"_s, u"K-2 Kowalski Jan"_s,
                                               u"K-3 Zielińska Anna"_s, u"K-4"_s}));
        const ListaWydania::Paczka& k3 = lista->Paczki().at(2);
        QCOMPARE(k3.id, qint64(K3));
        QCOMPARE(k3.opis, u"opis K-3"_s);
        QCOMPARE(k3.dostawa, dostawa.addSecs(180));
        QCOMPARE(k3.adresat.toInt(), int(Zielinska));
        QVERIFY(lista->Paczki().at(3).adresat.isNull());

        QCOMPARE(lista->ZaznaczKod(u"k-3"_s), 2);
        QCOMPARE(lista->ZaznaczKod(u"K-4"_s), 3);
        lista->Wypisz(qint64(Kowalski), true);
        QCOMPARE(wiersze(*lista), (QStringList{u"K-3 Zielińska Anna *"_s, u"K-4 *"_s, u"K-1 Kowalski Jan"_s,
                                               u"K-2 Kowalski Jan"_s}));
        QCOMPARE(lista->DoWydania(), 2);
        QCOMPARE(lista->AdresaciZaznaczonych(), (QList<qint64>{Zielinska, 0}));
        // Unmarked, a parcel goes at the next listing of somebody else.
        lista->Odznacz(1);
        lista->Wypisz(qint64(Nowak), true);
        QCOMPARE(wiersze(*lista), QStringList{u"K-3 Zielińska Anna *"_s});
        QCOMPARE(lista->Wiersz(K3), 0);
        QCOMPARE(lista->Wiersz(K1), -1);
    }

    void markingByScan_data()
    {
        QTest::addColumn<QString>("kod");
        QTest::addColumn<int>("wiersz");
        QTest::newRow("its code") << u"K-2"_s << 1;
        QTest::newRow("any letter case") << u"k-2"_s << 1;
        QTest::newRow("not listed") << u"K-9"_s << -1;
        QTest::newRow("unknown") << u"NIE-MA"_s << -1;
        QTest::newRow("empty") << QString() << -1;
    }
    void markingByScan()
    {
        QFETCH(QString, kod);
        QFETCH(int, wiersz);
        if (!otworz(false))
            return;
        lista->Wypisz(qint64(Kowalski), true);
        QCOMPARE(lista->ZaznaczKod(kod), wiersz);
        QCOMPARE(lista->DoWydania(), wiersz < 0 ? 0 : 1);
        QCOMPARE(lista->Zaznaczona(1), wiersz == 1);
    }

    void markingByHandOnlyWhereAllowed()
    {
        if (!otworz(false))
            return;
        lista->Wypisz(std::nullopt, true);
        QVERIFY(lista->MoznaZaznaczyc(0));
        lista->Zaznacz(0);
        QVERIFY(!lista->MoznaZaznaczyc(0));
        QVERIFY(!lista->MoznaZaznaczyc(-1));
        QVERIFY(!lista->MoznaZaznaczyc(lista->Ilosc()));
        u->stan.Ustawienia().UstawWydanieDodaj(false);
        QVERIFY(!lista->MoznaZaznaczyc(1));
        // A scan marks whatever the setting says.
        QCOMPARE(lista->ZaznaczKod(u"K-2"_s), 1);
    }

    void refusalSaysWhy_data()
    {
        QTest::addColumn<QString>("kod");
        QTest::addColumn<bool>("wybieralny");
        QTest::addColumn<QString>("powod");
        QTest::addColumn<QString>("przelaczNa");
        QTest::newRow("another addressee, in the list")
            << u"K-3"_s << true << u"paczka adresata Zielińska Anna — F7: pokaż paczki tej osoby"_s
            << u"Zielińska Anna"_s;
        QTest::newRow("another addressee, not in the list")
            << u"K-3"_s << false << u"paczka adresata Zielińska Anna — F7: pokaż wszystkie paczki"_s
            << QString();
        QTest::newRow("no addressee")
            << u"K-4"_s << true << u"paczka bez adresata — F7: pokaż wszystkie paczki"_s << QString();
        QTest::newRow("handed out") << u"K-9"_s << true << u"wydana 01-03-2026 Nowak Adam"_s << u"-"_s;
        QTest::newRow("unknown") << u"NIE-MA"_s << true << u"nie ma na liście do wydania"_s << u"-"_s;
    }
    // A scanned code that marks nothing, with Nowak's (empty) list shown.
    void refusalSaysWhy()
    {
        QFETCH(QString, kod);
        QFETCH(bool, wybieralny);
        QFETCH(QString, powod);
        QFETCH(QString, przelaczNa);
        if (!otworz(false))
            return;
        lista->Wypisz(qint64(Nowak), true);
        QCOMPARE(lista->ZaznaczKod(kod), -1);
        QCOMPARE(lista->PowodOdmowy(kod, u"F7"_s, [&](const QString&) { return wybieralny; }), powod);
        // The switch remembers the parcel and whose parcels it lists; "-": none.
        if (przelaczNa == u"-"_s) {
            QVERIFY(!lista->Przelacz());
        } else {
            QVERIFY(lista->Przelacz());
            QCOMPARE(lista->Przelacz()->kod, kod);
            QCOMPARE(lista->Przelacz()->adresat, przelaczNa);
            lista->ZapomnijPrzelaczenie();
            QVERIFY(!lista->Przelacz());
        }
    }

    void changesFromAnotherDesk_data() { bazy(); }
    // Another desk hands out one marked parcel and gives two others a new addressee: the one
    // handed out loses its mark with a note, the marked one re-addressed stays under the
    // addressee it was marked under, the unmarked one shows its new addressee.
    void changesFromAnotherDesk()
    {
        QFETCH(bool, postgres);
        if (!otworz(postgres))
            return;
        // What the list said to each change of the reception list, as the window asks it.
        QList<std::optional<QStringList>> odpowiedzi;
        connect(u->stan.Recepcja(), &kalm::ListaRecepcji::Zmieniona, this,
                [&](const kalm::ZmianyRecepcji& zmiany) {
                    odpowiedzi << lista->Zmieniona(zmiany, std::nullopt);
                });
        lista->Wypisz(std::nullopt, true);
        QCOMPARE(lista->ZaznaczKod(u"K-1"_s), 0);
        QCOMPARE(lista->ZaznaczKod(u"K-2"_s), 1);
        kalm::db::Database inneStanowisko;
        inneStanowisko.open(params);
        kalm::MagazynPaczek inne(inneStanowisko);
        // A change read by the list's own listing is listed there, not followed again.
        QVERIFY(inne.ZmienCzekajaca(int(K4), int(Nowak), std::nullopt));
        odpowiedzi.clear();
        lista->Wypisz(std::nullopt, true);
        QCOMPARE(odpowiedzi.size(), 1);
        QVERIFY(!odpowiedzi.at(0));
        QCOMPARE(wiersze(*lista).at(3), u"K-4 Nowak Adam"_s);
        odpowiedzi.clear();

        QVERIFY(inne.Wydaj({{K2, int(Kowalski)}}, Zielinska, int(Kowalski),
                           QDateTime(QDate(2026, 3, 3), QTime(8, 5)))
                    .zapisane);
        QVERIFY(inne.ZmienCzekajaca(int(K1), int(Zielinska), std::nullopt));
        QVERIFY(inne.ZmienCzekajaca(int(K3), int(Kowalski), std::nullopt));
        inneStanowisko.close();
        u->stan.Recepcja()->Odswiez();
        QCOMPARE(odpowiedzi.size(), 1);
        QVERIFY(odpowiedzi.at(0));
        QCOMPARE(*odpowiedzi.at(0),
                 QStringList{u"K-2: wydana na innym stanowisku 03-03-2026 08:05 Kowalski Jan"_s});
        QCOMPARE(wiersze(*lista),
                 (QStringList{u"K-1 Kowalski Jan *"_s, u"K-3 Kowalski Jan"_s, u"K-4 Nowak Adam"_s}));
        QCOMPARE(lista->DoWydania(), 1);
    }

    void savingHandsOutTheMarked_data() { bazy(); }
    // Zielińska collects her parcel and one of Kowalski's: both stored with her, the operator
    // and the time; the receipt names them, the carriers and deliveries, and the card masked.
    void savingHandsOutTheMarked()
    {
        QFETCH(bool, postgres);
        if (!otworz(postgres))
            return;
        lista->Wypisz(std::nullopt, true);
        lista->ZaznaczKod(u"K-3"_s);
        lista->ZaznaczKod(u"K-1"_s);
        const kalm::PotwierdzenieWydania w = lista->Wydaj(Zielinska, u"9081726354"_s);
        QCOMPARE(w.odbiorca, u"Zielińska Anna"_s);
        QCOMPARE(w.operatorWydania, u"Nowak Adam"_s);
        QCOMPARE(w.kiedy, teraz);
        QCOMPARE(w.kartaZamaskowana, u"******6354"_s);
        QCOMPARE(w.wImieniu, QStringList{u"Kowalski Jan"_s});
        QCOMPARE(w.paczki.size(), 2);
        QCOMPARE(w.paczki.at(0).kod, u"K-1"_s);
        QCOMPARE(w.paczki.at(0).dostawa, dostawa.addSecs(60));
        QCOMPARE(w.paczki.at(1).kod, u"K-3"_s);

        kalm::db::DataSet ds(u->stan.Polaczenie());
        ds.setSql({u"select PKod, OperWydID, DTWydania from Paczki where OdbiorcaID = 3 order by PKod"_s});
        ds.open();
        QCOMPARE(ds.recordCount(), 2);
        for (int r = 0; r < 2; ++r) {
            QCOMPARE(ds.value(r, u"PKod"_s).toString(), r == 0 ? u"K-1"_s : u"K-3"_s);
            QCOMPARE(ds.value(r, u"OperWydID"_s).toInt(), int(Nowak));
            QCOMPARE(ds.value(r, u"DTWydania"_s).toDateTime(), teraz);
        }
    }

    void saveRefusedForAnotherDesksChange_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<bool>("wydana");
        QTest::addColumn<QString>("blad");
        for (const bool postgres : {false, true}) {
            const char* baza = postgres ? "PostgreSQL" : "SQLite";
            QTest::addRow("%s, taken", baza)
                << postgres << true << u"Paczki wydane już na innym stanowisku: K-2."_s;
            QTest::addRow("%s, re-addressed", baza)
                << postgres << false
                << u"Paczki, którym na innym stanowisku zmieniono adresata: K-2 (teraz: Zielińska Anna)."_s;
        }
    }
    // The other desk's change is not read yet: the save finds it, stores nothing, names the
    // parcel and takes its mark; the other mark stays.
    void saveRefusedForAnotherDesksChange()
    {
        QFETCH(bool, postgres);
        QFETCH(bool, wydana);
        QFETCH(QString, blad);
        if (!otworz(postgres))
            return;
        lista->Wypisz(qint64(Kowalski), true);
        lista->ZaznaczKod(u"K-1"_s);
        lista->ZaznaczKod(u"K-2"_s);
        {
            kalm::db::Database inneStanowisko;
            inneStanowisko.open(params);
            kalm::MagazynPaczek inne(inneStanowisko);
            if (wydana)
                QVERIFY(
                    inne.Wydaj({{K2, int(Kowalski)}}, Zielinska, int(Kowalski), teraz.addSecs(-60)).zapisane);
            else
                QVERIFY(inne.ZmienCzekajaca(int(K2), int(Zielinska), std::nullopt));
            inneStanowisko.close();
        }
        try {
            lista->Wydaj(Nowak, u"AD01"_s);
            QFAIL("the handout was stored");
        } catch (const kalm::Error& e) {
            QCOMPARE(e.text(), blad);
        }
        QCOMPARE(wiersze(*lista), (QStringList{u"K-1 Kowalski Jan *"_s, u"K-2 Kowalski Jan"_s}));
        kalm::db::DataSet ds(u->stan.Polaczenie());
        ds.setSql({u"select count(*) from Paczki where PKod = 'K-1' and OdbiorcaID is null"_s});
        ds.open();
        QCOMPARE(ds.value(0, 0).toInt(), 1);
    }

    void authorisationsListTheirParcels_data() { bazy(); }
    // Kowalski authorised Zielińska: her card lists his parcels too, named so, each once.
    void authorisationsListTheirParcels()
    {
        QFETCH(bool, postgres);
        if (!otworz(postgres))
            return;
        kalm::MagazynUpowaznien(*u->stan.Polaczenie())
            .Dodaj(Kowalski, Zielinska, teraz.addDays(-1), teraz.addDays(1), Nowak, teraz.addDays(-1));
        lista->Wypisz(qint64(Zielinska), true);
        QCOMPARE(lista->DopiszUpowaznien(0), QStringList());
        for (int raz = 0; raz < 2; ++raz)
            QCOMPARE(lista->DopiszUpowaznien(Zielinska), QStringList{u"Kowalski Jan"_s});
        QCOMPARE(wiersze(*lista), (QStringList{u"K-3 Zielińska Anna"_s, u"K-1 Kowalski Jan (upoważnienie)"_s,
                                               u"K-2 Kowalski Jan (upoważnienie)"_s}));
        // Listed under Kowalski: the handout holds while the parcel stays his.
        QCOMPARE(lista->Paczki().at(1).adresat.toInt(), int(Kowalski));
        QCOMPARE(lista->Paczki().at(1).dostawa, dostawa.addSecs(60));
        // Nobody authorised Kowalski.
        QCOMPARE(lista->DopiszUpowaznien(Kowalski), QStringList());
        // A database of the version before has no authorisations: nothing more is listed.
        u->stan.Polaczenie()->execute({u"drop table Upowaznienia"_s});
        QCOMPARE(lista->DopiszUpowaznien(Zielinska), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestListaWydania)
#include "test_listawydania.moc"
