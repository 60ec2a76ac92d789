// What a persons import would change, worked out from a file's rows and the persons stored,
// before anything is written.

#include "core/NumerKarty.h"
#include "stores/MagazynOsob.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm;
using kalm::OsobaImportu;
using kalm::PlanImportu;
using kalm::ZapisOsob;

using Wiersze = QList<QStringList>; // address, first name, surname, telephone, card

// A data-driven Qt test: plan_data gives each case its file rows, which fields have a column, the
// two flags and the expected plan, and plan runs PlanImportu::Oblicz against four fixed stored
// persons.
class TestPlanImportu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plan_data();
    void plan();
};

// Stored: Zofia (a phone typed by hand, a card with leading zeros), Jan, and Ola, an operator.
// Each person of the plan as "what: ID: address: first name|surname|telephone|card".
void TestPlanImportu::plan_data()
{
    // Cell 0 of each row is the address, cells 1 to 4 the fields in the order I N T K.
    QTest::addColumn<Wiersze>("wiersze");
    QTest::addColumn<QString>("kolumny"); // the fields with a column, by initial: I N T K
    // Whether an empty cell clears the stored field instead of keeping it.
    QTest::addColumn<bool>("pusteCzyszcza");
    // False: an operator's stored card stays, marked as kept and counted in the fourth figure.
    QTest::addColumn<bool>("kartyOperatorow");
    QTest::addColumn<QStringList>("osoby");
    QTest::addColumn<QString>("liczby"); // new, changed, unchanged, operators' cards kept

    const QString wszystkie = u"INTK"_s;
    const QString zofia = u"z@example.com"_s;
    // The card key puts 12345678 level with the stored 0012345678, and the empty telephone cell
    // keeps "601 100 200", so nothing differs: 0 0 1 0.
    QTest::newRow("empty cells keep what is stored, the card without its zeros is no change")
        << Wiersze{{zofia, u"Zofia"_s, u"Stara"_s, QString(), u"12345678"_s}} << wszystkie << false << true
        << QStringList{u"bez zmian:1:z@example.com:Zofia|Stara|601 100 200|0012345678"_s} << u"0 0 1 0"_s;
    QTest::newRow("blanks are an empty cell too")
        << Wiersze{{zofia, u"Zofia"_s, u"Stara"_s, u"  "_s, u"0012345678"_s}} << wszystkie << false << true
        << QStringList{u"bez zmian:1:z@example.com:Zofia|Stara|601 100 200|0012345678"_s} << u"0 0 1 0"_s;
    // With clearing on, the empty telephone and card cells empty Zofia's stored ones, so she
    // counts as changed.
    QTest::newRow("ticked, empty cells clear")
        << Wiersze{{zofia, u"Zofia"_s, u"Stara"_s, QString(), QString()}} << wszystkie << true << true
        << QStringList{u"zmieniona:1:z@example.com:Zofia|Stara||"_s} << u"0 1 0 0"_s;
    QTest::newRow("ticked, a field without a column stays")
        << Wiersze{{zofia, QString(), u"Stara"_s}} << u"IN"_s << true << true
        << QStringList{u"zmieniona:1:z@example.com:|Stara|601 100 200|0012345678"_s} << u"0 1 0 0"_s;
    QTest::newRow("a changed name and another card")
        << Wiersze{{zofia, u"Zosia"_s, u"Stara"_s, QString(), u"0012345679"_s}} << wszystkie << false << true
        << QStringList{u"zmieniona:1:z@example.com:Zosia|Stara|601 100 200|0012345679"_s} << u"0 1 0 0"_s;
    // A new person has ID 0; with no K column the card is empty.
    QTest::newRow("a new person, a missing field empty")
        << Wiersze{{u"ewa@example.com"_s, u"Ewa"_s, u"Nowa"_s, u"700"_s}} << u"INT"_s << false << true
        << QStringList{u"nowa:0:ewa@example.com:Ewa|Nowa|700|"_s} << u"1 0 0 0"_s;
    QTest::newRow("the address exactly as stored, letter case counting")
        << Wiersze{{u"Z@example.com"_s, u"Zofia"_s, u"Stara"_s}} << u"IN"_s << false << true
        << QStringList{u"nowa:0:Z@example.com:Zofia|Stara||"_s} << u"1 0 0 0"_s;
    // Ewa's two rows make one new person listed where she first appears: the later surname Nowsza
    // wins and its empty telephone keeps 700; Jan's 5 equals the stored one.
    QTest::newRow("rows of one address one after the other, an empty cell keeping the earlier")
        << Wiersze{{u"ewa@example.com"_s, u"Ewa"_s, u"Nowa"_s, u"700"_s},
                   {u"jan@example.com"_s, u"Jan"_s, u"Kowalski"_s, u"5"_s},
                   {u"ewa@example.com"_s, u"Ewa"_s, u"Nowsza"_s, QString()}}
        << u"INT"_s << false << true
        << QStringList{u"nowa:0:ewa@example.com:Ewa|Nowsza|700|"_s,
                       u"bez zmian:2:jan@example.com:Jan|Kowalski|5|"_s}
        << u"1 0 1 0"_s;
    // Ola is the stored operator: OP1 stays and nothing else differs, so she is unchanged with one
    // kept operator card, 0 0 1 1.
    QTest::newRow("an operator keeps the card when another operator imports")
        << Wiersze{{u"ola@example.com"_s, u"Ola"_s, u"Operatorka"_s, QString(), u"NOWA"_s}} << wszystkie
        << false << false << QStringList{u"bez zmian:3:ola@example.com:Ola|Operatorka||OP1 (zostawiona)"_s}
        << u"0 0 1 1"_s;
    // With kartyOperatorow true, NOWA replaces OP1 and Ola counts as changed.
    QTest::newRow("the administrator changes it")
        << Wiersze{{u"ola@example.com"_s, u"Ola"_s, u"Operatorka"_s, QString(), u"NOWA"_s}} << wszystkie
        << false << true << QStringList{u"zmieniona:3:ola@example.com:Ola|Operatorka||NOWA"_s}
        << u"0 1 0 0"_s;
    // A card another person holds is marked, with its holder.
    const QString jan = u"jan@example.com"_s;
    // Jan's 12345678 has the same key as Zofia's 0012345678, so it is marked with her as holder;
    // Jan had no card, so he still counts as changed.
    QTest::newRow("a stored person's card, leading zeros aside")
        << Wiersze{{jan, u"Jan"_s, u"Kowalski"_s, QString(), u"12345678"_s}} << wszystkie << false << true
        << QStringList{u"zmieniona:2:jan@example.com:Jan|Kowalski|5|12345678 (zajęta: Zofia Stara)"_s}
        << u"0 1 0 0"_s;
    // The first row moves Zofia to Z2, so when Jan's row asks for her old card it is no longer
    // held and gets no mark.
    QTest::newRow("a card an earlier row takes from its holder is free")
        << Wiersze{{zofia, u"Zofia"_s, u"Stara"_s, QString(), u"Z2"_s},
                   {jan, u"Jan"_s, u"Kowalski"_s, QString(), u"0012345678"_s}}
        << wszystkie << false << true
        << QStringList{u"zmieniona:1:z@example.com:Zofia|Stara|601 100 200|Z2"_s,
                       u"zmieniona:2:jan@example.com:Jan|Kowalski|5|0012345678"_s}
        << u"0 2 0 0"_s;
    // A card given by an earlier row in the same file counts as held: Jan's 077 has the same key
    // as new Ewa's 77.
    QTest::newRow("a card an earlier row gives")
        << Wiersze{{u"ewa@example.com"_s, u"Ewa"_s, u"Nowa"_s, QString(), u"77"_s},
                   {jan, u"Jan"_s, u"Kowalski"_s, QString(), u"077"_s}}
        << wszystkie << false << true
        << QStringList{u"nowa:0:ewa@example.com:Ewa|Nowa||77"_s,
                       u"zmieniona:2:jan@example.com:Jan|Kowalski|5|077 (zajęta: Ewa Nowa)"_s}
        << u"1 1 0 0"_s;
}

void TestPlanImportu::plan()
{
    QFETCH(Wiersze, wiersze);
    QFETCH(QString, kolumny);
    QFETCH(bool, pusteCzyszcza);
    QFETCH(bool, kartyOperatorow);
    QFETCH(QStringList, osoby);
    QFETCH(QString, liczby);

    // Each entry is ID, address, the fields I N T K and the operator flag, which only Ola has.
    const std::vector<OsobaImportu> zapisane{
        {1, u"z@example.com"_s, {u"Zofia"_s, u"Stara"_s, u"601 100 200"_s, u"0012345678"_s}, false},
        {2, u"jan@example.com"_s, {u"Jan"_s, u"Kowalski"_s, u"5"_s, QString()}, false},
        {3, u"ola@example.com"_s, {u"Ola"_s, u"Operatorka"_s, QString(), u"OP1"_s}, true},
        // A second person of Jan's address: the first in order of ID is the one changed.
        {4, u"jan@example.com"_s, {u"Janina"_s, u"Kowalska"_s, QString(), QString()}, false}};
    kalm::WierszeImportu w;
    w.wierszy = int(wiersze.size());
    const QString litery = u"INTK"_s;
    // A field has a column when its initial appears in kolumny: "IN" gives true, true, false,
    // false.
    for (int p = 0; p < ZapisOsob::Pol; ++p)
        w.kolumny[std::size_t(p)] = kolumny.contains(litery.at(p));
    // QStringList::value returns an empty string past the end of a row, so a short row reads as
    // empty cells for its missing fields.
    w.wiersz = [&](int r, QString& adres, std::array<QString, ZapisOsob::Pol>& pola) {
        adres = wiersze.at(r).value(0);
        for (int p = 0; p < ZapisOsob::Pol; ++p)
            pola[std::size_t(p)] = wiersze.at(r).value(1 + p);
    };
    kalm::KartyImportu karty;
    // The plan compares cards by this key, which is what makes 12345678 and 0012345678 the same
    // card.
    karty.klucz = [](QByteArrayView nr, std::string& klucz) { kalm::KluczKartyUtf8(nr, klucz); };
    karty.operatorow = kartyOperatorow;

    const PlanImportu plan = PlanImportu::Oblicz(zapisane, w, pusteCzyszcza, karty);
    QStringList wynik;
    for (const PlanImportu::Osoba& o : plan.osoby) {
        const char* rodzaj = o.rodzaj == PlanImportu::Rodzaj::Nowa        ? "nowa"
                             : o.rodzaj == PlanImportu::Rodzaj::Zmieniona ? "zmieniona"
                                                                          : "bez zmian";
        // The fields after the import, in I N T K order; the marks below go on the card, which is
        // the last of them.
        QStringList pola(o.po.begin(), o.po.end());
        if (o.kartaZostawiona)
            pola.last() += u" (zostawiona)"_s;
        if (o.posiadaczKarty)
            pola.last() += u" (zajęta: %1 %2)"_s.arg(o.posiadaczKarty->imie, o.posiadaczKarty->nazwisko);
        wynik << u"%1:%2:%3:%4"_s.arg(QLatin1String(rodzaj)).arg(o.id).arg(o.email, pola.join(u'|'));
        // What is shown as before is what is stored.
        if (o.id != 0) {
            const auto s =
                std::find_if(zapisane.begin(), zapisane.end(), [&](const auto& z) { return z.id == o.id; });
            QVERIFY(o.przed == s->pola);
        }
    }
    QCOMPARE(wynik, osoby);
    // kartyZajete must equal the number of persons given a holder.
    QCOMPARE(plan.kartyZajete, int(std::count_if(plan.osoby.begin(), plan.osoby.end(), [](const auto& o) {
                 return o.posiadaczKarty.has_value();
             })));
    // The figures in the order new, changed, unchanged, operators' cards kept, as liczby gives
    // them.
    QCOMPARE(u"%1 %2 %3 %4"_s.arg(plan.nowe).arg(plan.zmienione).arg(plan.bezZmian).arg(plan.kartyOperatorow),
             liczby);
}

QTEST_GUILESS_MAIN(TestPlanImportu)
#include "test_planimportu.moc"
