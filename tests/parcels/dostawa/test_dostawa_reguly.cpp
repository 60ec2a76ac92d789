#include "Recepcja.h"

#include "parcels/Dostawa.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;
using kalm::Dostawa;

namespace {

QString dluga(int n)
{
    return QString(n, u'7');
}

// A row as "number|code|addressee's ID|addressee"; the ID empty while none is given.
QStringList wiersze(const Dostawa& d)
{
    QStringList wynik;
    for (const Dostawa::Wiersz& w : d.Wiersze())
        wynik << u"%1|%2|%3|%4"_s.arg(w.lp).arg(w.kod, w.adresat ? QString::number(*w.adresat) : QString(),
                                                w.nazwaAdresata);
    return wynik;
}

} // namespace

// The delivery's rules without its window: which codes join the rows, how rows are added,
// numbered and removed, and what a save stores and says, on a real SQLite file and PostgreSQL.
class TestDostawaReguly : public QObject
{
    Q_OBJECT

    std::unique_ptr<Recepcja> r;

    // The desk, without its windows, on a database of `rodzaj`; `brak` says why it is not ready.
    Recepcja& biurko(int rodzaj = int(kalm::db::Kind::SQLite))
    {
        r = std::make_unique<Recepcja>(kalm::db::Kind(rodzaj), false);
        return *r;
    }

private Q_SLOTS:
    void cleanup()
    {
        if (r && r->env)
            r->env->ui().verifyDone();
        r.reset();
    }

    void codeChecked_data()
    {
        QTest::addColumn<int>("rodzaj");
        QTest::addColumn<QString>("kod");
        QTest::addColumn<int>("odmowa"); // -1: taken
        QTest::addColumn<QString>("powod");
        QTest::addColumn<int>("wiersz");
        const QString naLiscie = u"Taki kod jest już na liście."_s;
        const QString czeka = u"Taki kod paczki znajduje się na liście paczek na recepcji."_s;
        const QString zaDlugi = u"Kod paczki może mieć najwyżej 32 znaki."_s;
        for (const int rodzaj : {int(kalm::db::Kind::SQLite), int(kalm::db::Kind::PostgreSQL)}) {
            const QByteArray baza = rodzaj == int(kalm::db::Kind::SQLite) ? "SQLite: " : "PostgreSQL: ";
            QTest::newRow(baza + "new") << rodzaj << u"A-3"_s << -1 << QString() << -1;
            QTest::newRow(baza + "in the second row, other letter case")
                << rodzaj << u"a-2"_s << int(Dostawa::Odmowa::NaLiscie) << naLiscie << 1;
            QTest::newRow(baza + "waiting at the reception")
                << rodzaj << u"CZEKA-1"_s << int(Dostawa::Odmowa::Czeka) << czeka << -1;
            QTest::newRow(baza + "handed out earlier") << rodzaj << u"WYDANA-1"_s << -1 << QString() << -1;
            QTest::newRow(baza + "as long as the column") << rodzaj << dluga(32) << -1 << QString() << -1;
            QTest::newRow(baza + "longer than the column")
                << rodzaj << dluga(33) << int(Dostawa::Odmowa::ZaDlugi) << zaDlugi << -1;
        }
    }

    void codeChecked()
    {
        QFETCH(int, rodzaj);
        QFETCH(QString, kod);
        QFETCH(int, odmowa);
        QFETCH(QString, powod);
        QFETCH(int, wiersz);
        KALM_WYMAGAJ_PG(biurko(rodzaj).brak.isEmpty(), r->brak);
        r->paczka(u"CZEKA-1"_s, Recepcja::Anna);
        r->paczka(u"WYDANA-1"_s, Recepcja::Anna, QString(), Recepcja::Jan);
        r->glowne().OdswiezListe();
        Dostawa d(r->stan());
        d.Dodaj(u"A-1"_s, true, 0);
        d.Dodaj(u"A-2"_s, true, 0);
        d.Numeruj();

        const std::optional<Dostawa::Odmowa> o = d.Sprawdz(kod);
        QCOMPARE(o.has_value(), odmowa >= 0);
        if (o) {
            QCOMPARE(int(o->rodzaj), odmowa);
            QCOMPARE(o->powod, powod);
            QCOMPARE(o->wiersz, wiersz);
        }
        // Asking changes no row.
        QCOMPARE(wiersze(d), (QStringList{u"1|A-1||"_s, u"2|A-2||"_s}));
    }

    // A reception list that cannot be read is read at the check: a code is refused, saying why,
    // rather than let through unchecked.
    void codeNotTakenUnchecked()
    {
        QCOMPARE(biurko().brak, QString());
        r->glowne().OdswiezListe();
        r->baza().execute({u"alter table Paczki rename to PaczkiNaChwile"_s});
        QVERIFY_THROWS_EXCEPTION(std::exception, r->glowne().OdswiezListe());
        Dostawa d(r->stan());
        const std::optional<Dostawa::Odmowa> o = d.Sprawdz(u"N-1"_s);
        QVERIFY(o);
        QCOMPARE(o->rodzaj, Dostawa::Odmowa::Niesprawdzony);
        QVERIFY2(o->powod.startsWith(
                     u"Nie można sprawdzić, czy paczka z tym kodem nie czeka już na recepcji:\n"_s) &&
                     o->powod.contains(u"Paczki"_s, Qt::CaseInsensitive),
                 qPrintable(o->powod));
        r->baza().execute({u"alter table PaczkiNaChwile rename to Paczki"_s});
        QVERIFY(!d.Sprawdz(u"N-1"_s));
    }

    void rowsAddedNumberedAndRemoved_data()
    {
        QTest::addColumn<bool>("powtarzaj");
        QTest::newRow("addressee repeated") << true;
        QTest::newRow("not repeated") << false;
    }

    // The first code fills the blank row, later ones are appended; the addressee repeated is the
    // last added parcel's, wherever the current row is. Numbers lag after a removal until the
    // next numbering; the only row left is blanked.
    void rowsAddedNumberedAndRemoved()
    {
        QFETCH(bool, powtarzaj);
        QCOMPARE(biurko().brak, QString());
        Dostawa d(r->stan());
        QCOMPARE(wiersze(d), QStringList{u"0|||"_s});
        QCOMPARE(d.OstatniWiersz(), -1);
        QVERIFY(!d.Kompletna());

        QCOMPARE(d.Dodaj(u"B-1"_s, powtarzaj, 0), 0);
        d.UstawAdresata(0, Recepcja::Anna, u"Kowalska Anna"_s);
        QCOMPARE(d.Dodaj(u"B-2"_s, powtarzaj, 0), 1);
        QCOMPARE(d[1].adresat.has_value(), powtarzaj);
        d.UstawAdresata(1, Recepcja::Jan, u"Nowak Jan"_s);
        // The current row is the first: the addressee still comes from the last one added.
        QCOMPARE(d.Dodaj(u"B-3"_s, powtarzaj, 0), 2);
        const QString jan = powtarzaj ? u"3|Nowak Jan"_s : u"|"_s;
        QCOMPARE(wiersze(d),
                 (QStringList{u"1|B-1|2|Kowalska Anna"_s, u"2|B-2|3|Nowak Jan"_s, u"3|B-3|"_s + jan}));
        QCOMPARE(d.OstatniWiersz(), 2);
        QVERIFY(d.Kompletna());

        d.Usun(1);
        QCOMPARE(wiersze(d), (QStringList{u"1|B-1|2|Kowalska Anna"_s, u"3|B-3|"_s + jan}));
        QCOMPARE(d.Dodaj(u"B-4"_s, powtarzaj, 1), 2);
        QCOMPARE(wiersze(d), (QStringList{u"1|B-1|2|Kowalska Anna"_s, u"2|B-3|"_s + jan, u"3|B-4|"_s + jan}));

        // A code made blank in its cell keeps its row but the delivery cannot be saved.
        d.UstawKod(1, u"  "_s);
        QVERIFY(!d.Kompletna());
        d.UstawKod(1, u"B-3"_s);
        QVERIFY(d.Kompletna());

        for (int i = 0; i < 3; ++i)
            d.Usun(0);
        QCOMPARE(wiersze(d), QStringList{u"0|||"_s});
        QCOMPARE(d.OstatniWiersz(), -1);
        // Removing from an empty delivery, or a row that is not there, changes nothing.
        d.Usun(0);
        d.Usun(5);
        QCOMPARE(wiersze(d), QStringList{u"0|||"_s});
    }

    // Rows without an addressee: none given yet, or given as nobody; a person is an addressee
    // whether or not they have an address.
    void rowsWithoutAddressee()
    {
        QCOMPARE(biurko().brak, QString());
        Dostawa d(r->stan());
        for (const QString& kod : {u"E-1"_s, u"E-2"_s, u"E-3"_s, u"E-4"_s})
            d.Dodaj(kod, false, d.Liczba() - 1);
        d.UstawAdresata(0, Recepcja::Anna, u"Kowalska Anna"_s);
        d.UstawAdresata(2, 0, QString());
        d.UstawAdresata(3, Recepcja::Ewa, u"Bezadresu Ewa"_s);
        QCOMPARE(d.BezAdresata(), (QList<int>{1, 2}));
    }

    void saved_data()
    {
        QTest::addColumn<int>("rodzaj");
        QTest::addColumn<bool>("listaNieczytelna");
        QTest::newRow("SQLite") << int(kalm::db::Kind::SQLite) << false;
        QTest::newRow("SQLite, the list unread after") << int(kalm::db::Kind::SQLite) << true;
        QTest::newRow("PostgreSQL") << int(kalm::db::Kind::PostgreSQL) << false;
        QTest::newRow("PostgreSQL, the list unread after") << int(kalm::db::Kind::PostgreSQL) << true;
    }

    // Every row with the one time and the operator, AdresatID 0 without an addressee, the
    // description's line breaks as stored; one address per addressee (whatever its letter case)
    // in the order of their first rows. A list that cannot be read after it is only said.
    void saved()
    {
        QFETCH(int, rodzaj);
        QFETCH(bool, listaNieczytelna);
        KALM_WYMAGAJ_PG(biurko(rodzaj).brak.isEmpty(), r->brak);
        r->osoba(u"Anna"_s, u"Druga"_s, u"ANNA@FIRMA.PL"_s);
        r->stan().WczytajOsoby();
        const int druga = r->stan().IdOsoby(u"Druga Anna"_s).toInt();
        QVERIFY(druga > 0);
        r->glowne().OdswiezListe();
        Dostawa d(r->stan());
        for (const QString& kod : {u"S-1"_s, u"S-2"_s, u"S-3"_s, u"S-4"_s, u"S-5"_s, u"S-6"_s})
            d.Dodaj(kod, false, d.Liczba() - 1);
        d.UstawAdresata(0, Recepcja::Jan, u"Nowak Jan"_s);
        d.UstawAdresata(1, druga, u"Druga Anna"_s);
        d.UstawAdresata(2, Recepcja::Anna, u"Kowalska Anna"_s);
        d.UstawAdresata(3, Recepcja::Ewa, u"Bezadresu Ewa"_s);
        d.UstawAdresata(4, 0, QString());
        d.UstawOpis(0, u"kruche\nna górę"_s);
        bool zawiedz = listaNieczytelna;
        r->u->przedOdswiezeniem = [&] {
            if (!zawiedz)
                return;
            zawiedz = false;
            r->baza().execute({u"alter table Paczki rename to PaczkiNaChwile"_s});
        };

        const Dostawa::WynikZapisu w = d.Zapisz();
        if (listaNieczytelna)
            r->baza().execute({u"alter table PaczkiNaChwile rename to Paczki"_s});
        QVERIFY2(w.zapisano, qPrintable(w.blad));
        QCOMPARE(w.blad, QString());
        QCOMPARE(w.adresy, (QStringList{u"JAN@firma.pl"_s, u"ANNA@FIRMA.PL"_s}));
        if (listaNieczytelna)
            QVERIFY2(w.uwaga.startsWith(
                         u"Dostawę zapisano, ale nie udało się odczytać listy paczek na recepcji:\n"_s) &&
                         w.uwaga.contains(u"Paczki"_s, Qt::CaseInsensitive),
                     qPrintable(w.uwaga));
        else
            QCOMPARE(w.uwaga, QString());
        QCOMPARE(r->wiersze(u"select PKod, AdresatID, OperDostID, Opis from Paczki order by ID"_s),
                 (QStringList{u"S-1|3|1|kruche\r\nna górę"_s, u"S-2|%1|1|"_s.arg(druga), u"S-3|2|1|"_s,
                              u"S-4|4|1|"_s, u"S-5|0|1|"_s, u"S-6|0|1|"_s}));
        QCOMPARE(r->wiersze(u"select count(distinct DTDostawy) from Paczki"_s), QStringList{u"1"_s});
        r->glowne().OdswiezListe();
        QCOMPARE(r->kodyNaLiscie(),
                 (QStringList{u"S-1"_s, u"S-2"_s, u"S-3"_s, u"S-4"_s, u"S-5"_s, u"S-6"_s}));
    }

    // A save that fails stores nothing, says why and that the list could not be read either;
    // the rows stay, and a save once the database is back stores each of them once.
    void refusedSaveStoresNothing()
    {
        QCOMPARE(biurko().brak, QString());
        r->glowne().OdswiezListe();
        Dostawa d(r->stan());
        d.Dodaj(u"R-1"_s, false, 0);
        d.Dodaj(u"R-2"_s, false, 0);
        d.UstawAdresata(0, Recepcja::Anna, u"Kowalska Anna"_s);
        r->baza().execute({u"alter table Paczki rename to PaczkiNaChwile"_s});
        const Dostawa::WynikZapisu w = d.Zapisz();
        r->baza().execute({u"alter table PaczkiNaChwile rename to Paczki"_s});
        QVERIFY(!w.zapisano);
        QVERIFY2(w.blad.startsWith(u"Błąd:\n"_s), qPrintable(w.blad));
        QVERIFY(w.adresy.isEmpty());
        QVERIFY2(!w.uwaga.isEmpty() && w.uwaga.contains(u"Paczki"_s, Qt::CaseInsensitive),
                 qPrintable(w.uwaga));
        QCOMPARE(r->wiersze(u"select count(*) from Paczki"_s), QStringList{u"0"_s});
        QCOMPARE(wiersze(d), (QStringList{u"1|R-1|2|Kowalska Anna"_s, u"2|R-2||"_s}));

        const Dostawa::WynikZapisu znowu = d.Zapisz();
        QVERIFY2(znowu.zapisano, qPrintable(znowu.blad));
        QCOMPARE(znowu.uwaga, QString());
        QCOMPARE(znowu.adresy, QStringList{u"anna@firma.pl"_s});
        QCOMPARE(r->wiersze(u"select PKod, AdresatID from Paczki order by ID"_s),
                 (QStringList{u"R-1|2"_s, u"R-2|0"_s}));
    }
};

QTEST_MAIN(TestDostawaReguly)
#include "test_dostawa_reguly.moc"
