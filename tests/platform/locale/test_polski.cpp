/*
 * Tests kalm's Polish ordering and search folding, and its switch to the Polish locale, while the
 * machine runs another locale. comparePolish and lessPolish must agree in both directions.
 * foldForSearch must keep the length of the text, and startsWithFolded and containsFolded are
 * checked against a folded search key.
 */
#include "platform/locale/Polski.h"

#include <QDate>
#include <QTest>

using namespace Qt::StringLiterals;

// Polish order and Polish dates on a machine whose language is another (the tests run with
// the environment's C locale).
class TestPolski : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesInPolishOrder_data()
    {
        QTest::addColumn<QString>("mniejsza");
        QTest::addColumn<QString>("wieksza");
        QTest::newRow("ó after o, before r") << u"Górski"_s << u"Grabowska"_s;
        QTest::newRow("ó before r in the middle") << u"Wójcik"_s << u"Wróbel"_s;
        QTest::newRow("ł after l") << u"Lis"_s << u"Łęcka"_s;
        QTest::newRow("ł before m") << u"Łęcka"_s << u"Maj"_s;
        QTest::newRow("ż after z") << u"Zięba"_s << u"Żak"_s;
        QTest::newRow("ż after ź") << u"Źrebiec"_s << u"Żak"_s;
        QTest::newRow("ą after a") << u"Azja"_s << u"Ąbc"_s;
        // Letters decide before case: E comes before Z even though the first name starts with a
        // lower-case n.
        QTest::newRow("case only after letters") << u"nowak Ewa"_s << u"Nowak Zofia"_s;
        QTest::newRow("shorter first") << u"Nowak"_s << u"Nowakowska"_s;
        // Case only breaks ties between equal letters, with lower case first.
        QTest::newRow("case decides between equal letters") << u"nowak"_s << u"Nowak"_s;
    }

    void namesInPolishOrder()
    {
        QFETCH(QString, mniejsza);
        QFETCH(QString, wieksza);
        QVERIFY(kalm::comparePolish(mniejsza, wieksza) < 0);
        QVERIFY(kalm::comparePolish(wieksza, mniejsza) > 0);
        QVERIFY(kalm::lessPolish(mniejsza, wieksza));
        QVERIFY(!kalm::lessPolish(wieksza, mniejsza));
    }

    void onlyTheSameTextIsEqual()
    {
        QCOMPARE(kalm::comparePolish(u"Łęcka", u"Łęcka"), 0);
        // Equal to the collation (a decomposed ó), yet ordered one way.
        const QString zlozone = u"Go\u0301rski"_s;
        QVERIFY(kalm::comparePolish(zlozone, u"Górski") != 0);
        // The two forms compare unequal, and the order must be the same whichever side each one is
        // on.
        QCOMPARE(kalm::comparePolish(zlozone, u"Górski") < 0, kalm::comparePolish(u"Górski", zlozone) > 0);
    }

    // What a clerk types finds the name whatever its case and its Polish letters; other
    // letters still count.
    void searchIgnoresCaseAndDiacritics_data()
    {
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<QString>("wpisane");
        QTest::addColumn<bool>("poczatek");
        QTest::addColumn<bool>("wsrodku");
        QTest::newRow("ś as s") << u"Wiśniewska Anna"_s << u"wisn"_s << true << true;
        QTest::newRow("Ż as z") << u"Żak Jan"_s << u"Zak"_s << true << true;
        QTest::newRow("Ł as l") << u"Łęcka Ewa"_s << u"LECKA"_s << true << true;
        QTest::newRow("typed with the letters") << u"Zając Piotr"_s << u"zając"_s << true << true;
        QTest::newRow("inside") << u"Nowak Zdzisław"_s << u"zdzislaw"_s << false << true;
        QTest::newRow("another letter") << u"Zając Piotr"_s << u"zak"_s << false << false;
        QTest::newRow("longer than the text") << u"Lis"_s << u"lisek"_s << false << false;
    }

    void searchIgnoresCaseAndDiacritics()
    {
        QFETCH(QString, tekst);
        QFETCH(QString, wpisane);
        QFETCH(bool, poczatek);
        QFETCH(bool, wsrodku);
        const QString klucz = kalm::foldForSearch(wpisane);
        // Folding keeps one character per character: "zając" has five before folding and five
        // after.
        QCOMPARE(klucz.size(), wpisane.size());
        QCOMPARE(kalm::startsWithFolded(tekst, klucz), poczatek);
        QCOMPARE(kalm::containsFolded(tekst, klucz), wsrodku);
        // containsFolded must agree with folding the whole text and searching it with
        // QString::contains.
        QCOMPARE(kalm::foldForSearch(tekst).contains(klucz), wsrodku);
    }

    void polishDatesWhateverTheMachine()
    {
        // Starting from the C locale proves that the Polish output below comes from
        // usePolishLocale and not from the machine.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(QLocale().toString(QDate(2026, 12, 1), u"d MMM yyyy"_s), u"1 Dec 2026"_s);
        kalm::usePolishLocale();
        QCOMPARE(QLocale().language(), QLocale::Polish);
        QCOMPARE(QLocale().toString(QDate(2026, 12, 1), QLocale::ShortFormat), u"1.12.2026"_s);
        QCOMPARE(QLocale().toString(QDate(2026, 12, 1), u"d MMM yyyy"_s), u"1 gru 2026"_s);
        QCOMPARE(QLocale().standaloneMonthName(12), u"grudzień"_s);
        QCOMPARE(QLocale().firstDayOfWeek(), Qt::Monday);
        // The Polish decimal separator is a comma, and this number comes out without any group
        // separator.
        QCOMPARE(QLocale().toString(1234.5, 'f', 2), u"1234,50"_s);
    }
};

QTEST_GUILESS_MAIN(TestPolski)
#include "test_polski.moc"
