/*
 * Checks how the carrier table turns a parcel code into a carrier name. The check-digit functions
 * for the postal S10 form and for UPS are tested on their own first. Tables are then loaded with
 * Wczytaj, from the shipped CSV or from text in the test, and queried through Rozpoznaj,
 * RozpoznajNumer and Przewoznik, including the position-by-position fast way and the cache. A bad
 * line must throw and keep the table read before; the program's own table is looked up on disk,
 * and otherwise the built-in copy is used.
 */
#include "core/Przewoznik.h"
#include "platform/error/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm;
using kalm::Przewoznicy;

// The carrier told from a parcel code's shape, with the check digits of the postal S10 form and
// of UPS, and the administrator's table it comes from.
class TestPrzewoznik : public QObject
{
    Q_OBJECT

    static QByteArray tabelaWzorcowa()
    {
        // The shipped table is read from the source tree, so these tests follow any edit of it;
        // qFatal stops the whole test run if the file is missing.
        QFile f(QStringLiteral(KALM_SOURCE_DIR "/templates/przewoznicy.csv"));
        if (!f.open(QIODevice::ReadOnly))
            qFatal("brak templates/przewoznicy.csv");
        return f.readAll();
    }

private Q_SLOTS:
    // Digits worked out by hand: the standard's own example, then each way the remainder ends.
    void checkDigitS10_data()
    {
        QTest::addColumn<QString>("cyfry");
        QTest::addColumn<int>("cyfra");
        // Weights 8,6,4,2,3,5,9,7 over 4,7,3,1,2,4,8,2 give 200; 200 mod 11 is 2, and 11 − 2 = 9.
        QTest::newRow("standard's example, sum 200") << u"47312482"_s << 9;
        QTest::newRow("sum 204") << u"12345678"_s << 5;
        // 10100000 gives 8 + 4 = 12, remainder 1, and 11 − 1 = 10, which is written as 0.
        QTest::newRow("remainder 1 gives 0") << u"10100000"_s << 0;
        // Remainder 0 would give 11, which is written as 5.
        QTest::newRow("remainder 0 gives 5") << u"00000000"_s << 5;
        // Only the last digit counts: 3 × 7 = 21, remainder 10, and 11 − 10 = 1.
        QTest::newRow("sum 21 gives 1") << u"00000003"_s << 1;
        // Anything other than exactly eight digits gives −1 instead of a digit.
        QTest::newRow("seven digits") << u"1234567"_s << -1;
        QTest::newRow("a letter") << u"1234567A"_s << -1;
    }

    void checkDigitS10()
    {
        QFETCH(QString, cyfry);
        QFETCH(int, cyfra);
        QCOMPARE(kalm::CyfraKontrolnaS10(cyfry), cyfra);
    }

    void checkDigitUps_data()
    {
        QTest::addColumn<QString>("znaki");
        QTest::addColumn<int>("cyfra");
        // 9,9,9,A=2,A=2,1,0,1,2,3,4,5,6,7,8: odd places 40, even places 28 twice; 96 -> 4.
        QTest::newRow("letters among digits") << u"999AA1012345678"_s << 4;
        // Fifteen zeros sum to 0 -> 0; I=0 and J=1 wrap round.
        QTest::newRow("zeros") << u"000000000000000"_s << 0;
        QTest::newRow("I and J") << u"IJ0000000000000"_s << 8;
        // Letters count only in upper case; lower case gives −1.
        QTest::newRow("lower case") << u"999aa1012345678"_s << -1;
    }

    void checkDigitUps()
    {
        QFETCH(QString, znaki);
        QFETCH(int, cyfra);
        QCOMPARE(kalm::CyfraKontrolnaUps(znaki), cyfra);
    }

    // The shipped table: each shape, a wrong digit flagged but still named, unknown codes.
    void shippedTable_data()
    {
        QTest::addColumn<QString>("kod");
        QTest::addColumn<QString>("przewoznik");
        QTest::addColumn<bool>("zlaCyfra");
        QTest::newRow("S10 abroad") << u"AA473124829GB"_s << u"Poczta zagraniczna"_s << false;
        // The same code with blanks and lower case is still recognised, so Rozpoznaj drops blanks
        // and compares in upper case before matching.
        QTest::newRow("S10 as printed") << u"aa 47312482 9 gb"_s << u"Poczta zagraniczna"_s << false;
        // A wrong check digit does not stop the match: the carrier is still named, and only the
        // flag is set.
        QTest::newRow("S10 abroad, wrong digit") << u"AA473124828GB"_s << u"Poczta zagraniczna"_s << true;
        QTest::newRow("Polish post registered") << u"RR123456785PL"_s << u"Poczta Polska"_s << false;
        // These serials reuse the hand-worked S10 rows: 10100000 gives 0 and 00000000 gives 5.
        QTest::newRow("Polish post, digit 0") << u"EE101000000PL"_s << u"Poczta Polska"_s << false;
        QTest::newRow("Polish post, digit 5") << u"EE000000005PL"_s << u"Poczta Polska"_s << false;
        QTest::newRow("Polish post, wrong digit") << u"RR123456784PL"_s << u"Poczta Polska"_s << true;
        QTest::newRow("Polish post domestic") << u"00659007734567890123"_s << u"Poczta Polska"_s << false;
        QTest::newRow("UPS") << u"1Z999AA10123456784"_s << u"UPS"_s << false;
        QTest::newRow("UPS, wrong digit") << u"1Z999AA10123456785"_s << u"UPS"_s << true;
        QTest::newRow("InPost") << u"520000012345678901234567"_s << u"InPost"_s << false;
        QTest::newRow("DPD") << u"0000123456789U"_s << u"DPD"_s << false;
        QTest::newRow("DPD, fourteen digits") << u"00007825920268U"_s << u"DPD"_s << false;
        QTest::newRow("DHL Express JJD") << u"JJD000000000000012345"_s << u"DHL Express"_s << false;
        QTest::newRow("unknown") << u"PKG-123"_s << QString() << false;
        QTest::newRow("empty") << QString() << QString() << false;
        // A letter in the serial fits no shape, so no carrier is named and no digit is flagged.
        QTest::newRow("S10 letters in the serial") << u"RR12345678XPL"_s << QString() << false;
    }

    void shippedTable()
    {
        QFETCH(QString, kod);
        QFETCH(QString, przewoznik);
        QFETCH(bool, zlaCyfra);
        Przewoznicy tabela;
        tabela.Wczytaj(tabelaWzorcowa(), u"przewoznicy.csv"_s);
        for (int raz = 0; raz < 2; ++raz) { // the second answer comes from the cache
            const kalm::Rozpoznanie r = tabela.Rozpoznaj(kod);
            QCOMPARE(r.przewoznik, przewoznik);
            QCOMPARE(r.zlaCyfraKontrolna, zlaCyfra);
        }
    }

    // The first fitting rule whose digit is right wins over an earlier one whose digit is wrong.
    void laterRuleWithRightDigitWins()
    {
        Przewoznicy tabela;
        // The byte-order mark, the header line and the # comment are skipped, as the count of two
        // rules shows.
        tabela.Wczytaj("\xEF\xBB\xBFNazwa;Wzorzec;Kontrola\r\n# komentarz\r\n"
                       "Poczta;[A-Z]{2}[0-9]{9}[A-Z]{2};S10\r\nKurier X;KX[0-9]{9}PL\r\n",
                       u"t.csv"_s);
        QCOMPARE(tabela.Reguly().size(), 2);
        // KX123456785PL fits both rules; the S10 digit of 12345678 is 5, so the first rule wins.
        QCOMPARE(tabela.Rozpoznaj(u"KX123456785PL"_s).przewoznik, u"Poczta"_s);
        // With digit 4 the first rule fits but fails its check, so the later rule is chosen, and
        // having no check it reports no wrong digit.
        const kalm::Rozpoznanie r = tabela.Rozpoznaj(u"KX123456784PL"_s);
        QCOMPARE(r.przewoznik, u"Kurier X"_s);
        QVERIFY(!r.zlaCyfraKontrolna);
    }

    // The fast way (plain shapes matched position by position, rules picked by the code's
    // length, UTF-8 read as it is) gives what the expressions give, in the table's order, for
    // shapes that are plain and ones that are not, and for codes it leaves to the expressions.
    void fastWayAgreesWithExpressions_data()
    {
        QTest::addColumn<QString>("kod");
        QTest::addColumn<QString>("przewoznik");
        QTest::addColumn<bool>("zlaCyfra");
        QTest::newRow("plain S10") << u"rr 123456785 pl"_s << u"Poczta"_s << false;
        QTest::newRow("plain S10, wrong digit") << u"RR123456784PL"_s << u"Poczta"_s << true;
        QTest::newRow("not plain, before a plain one") << u"K12345"_s << u"Kurier K"_s << false;
        QTest::newRow("escapes and a class with a range") << u"B-123.x"_s << u"Biuro"_s << false;
        // Codes are compared in upper case, so x fits through X, while the a-c range in the class
        // can never be met.
        QTest::newRow("a lower-case letter in a pattern never fits") << u"B-123.a"_s << QString() << false;
        QTest::newRow("one short") << u"B-12.x"_s << QString() << false;
        // Tab, carriage return and line feed are dropped like spaces, leaving K1.
        QTest::newRow("tab and line end are blanks") << u"\tK1\r\n"_s << u"Kurier K"_s << false;
        // Eighty-one characters are more than the fast way handles, so the expressions must give
        // the same carrier.
        QTest::newRow("longer than the fast way") << (u"K"_s + QString(80, u'7')) << u"Kurier K"_s << false;
        QTest::newRow("beyond ASCII") << u"ŻÓŁW-1"_s << u"Żółw"_s << false;
        // The non-breaking space is dropped too, leaving K12, but only by the general way.
        QTest::newRow("a blank beyond ASCII goes the general way")
            << u"K1\u00A02"_s << u"Kurier K"_s << false;
        QTest::newRow("nothing fits") << u"Q1"_s << QString() << false;
    }

    void fastWayAgreesWithExpressions()
    {
        QFETCH(QString, kod);
        QFETCH(QString, przewoznik);
        QFETCH(bool, zlaCyfra);
        Przewoznicy tabela;
        // Rules in order: a plain S10-like shape, a repeated shape that is not plain, a plain one
        // that K12345 also fits, one with escapes and a class, and one whose name and pattern are
        // UTF-8 beyond ASCII.
        tabela.Wczytaj("Poczta;[A-Z]{2}[0-9]{9}PL;S10\n"
                       "Kurier K;K[0-9]+\n"
                       "Kurier L;K12345\n"
                       "Biuro;B\\-\\d{3}\\.[a-cX]\n"
                       "\xC5\xBB\xC3\xB3\xC5\x82w;\xC5\xBB\xC3\x93\xC5\x81W-[0-9]\n",
                       u"t.csv"_s);
        QCOMPARE(tabela.Nazwy(),
                 (QStringList{u"Poczta"_s, u"Kurier K"_s, u"Kurier L"_s, u"Biuro"_s, u"Żółw"_s}));
        // Plain shapes are kept position by position; the others only as expressions.
        QCOMPARE(tabela.Reguly().at(0).pozycje.size(), std::size_t(13));
        QVERIFY(tabela.Reguly().at(1).pozycje.empty());
        QCOMPARE(tabela.Reguly().at(3).pozycje.size(), std::size_t(7));
        // A negative index means no rule fitted; otherwise it indexes Nazwy, which keeps the
        // table's order.
        const auto nazwa = [&](const Przewoznicy::Numer& n) {
            return n.przewoznik < 0 ? QString() : tabela.Nazwy().at(n.przewoznik);
        };
        // The same code is judged as UTF-16 text and as UTF-8 bytes, and both must agree with each
        // other and with Rozpoznaj.
        const Przewoznicy::Numer zTekstu = tabela.RozpoznajNumer(QStringView(kod));
        const QByteArray utf8 = kod.toUtf8();
        const Przewoznicy::Numer zBajtow =
            tabela.RozpoznajNumer(std::string_view(utf8.constData(), std::size_t(utf8.size())));
        QCOMPARE(nazwa(zTekstu), przewoznik);
        QCOMPARE(nazwa(zBajtow), przewoznik);
        QCOMPARE(zTekstu.zlaCyfraKontrolna, zlaCyfra);
        QCOMPARE(zBajtow.zlaCyfraKontrolna, zlaCyfra);
        QCOMPARE(tabela.Rozpoznaj(kod).przewoznik, przewoznik);
    }

    // A line the program cannot use is named with its number and why; the table read before stays.
    void badLines_data()
    {
        QTest::addColumn<QByteArray>("wiersz");
        QTest::addColumn<QString>("powod");
        QTest::newRow("one field") << QByteArray("Kurier") << u"oczekiwano pól"_s;
        QTest::newRow("four fields") << QByteArray("Kurier;K[0-9]+;;x") << u"oczekiwano pól"_s;
        QTest::newRow("no name") << QByteArray(";K[0-9]+;") << u"brak nazwy"_s;
        QTest::newRow("no pattern") << QByteArray("Kurier; ;") << u"brak wzorca"_s;
        QTest::newRow("bad pattern") << QByteArray("Kurier;K[0-9;") << u"błędny wzorzec \"K[0-9\""_s;
        QTest::newRow("unknown rule") << QByteArray("Kurier;K[0-9]+;LUHN") << u"nieznana kontrola \"LUHN\""_s;
        // A rule that backtracks without end on some code would hold every register.
        QTest::newRow("nested repetitions")
            << QByteArray("Kurier;(A+)+B;") << u"wzorzec \"(A+)+B\" sprawdza kod zbyt długo (ponad 2 ms"_s;
        // The time limit must catch nested repetition even when a fixed prefix comes first.
        QTest::newRow("nested repetitions after a prefix")
            << QByteArray("Kurier;1Z([0-9]+)*X;") << u"wzorzec \"1Z([0-9]+)*X\" sprawdza kod zbyt długo"_s;
        // \d and [0-9] match the same digits, so each digit can be taken two ways, and the tries
        // grow with the code's length.
        QTest::newRow("alternatives that overlap")
            << QByteArray("Kurier;K(\\d|[0-9])*Z;") << u"sprawdza kod zbyt długo"_s;
        QTest::newRow("runs of two characters")
            << QByteArray("Kurier;((AB)+)+C;") << u"sprawdza kod zbyt długo"_s;
    }

    void badLines()
    {
        QFETCH(QByteArray, wiersz);
        QFETCH(QString, powod);
        Przewoznicy tabela;
        // A good table is loaded first, so the test can tell that a failed load leaves it in
        // place.
        tabela.Wczytaj("Stary;S[0-9]+;\n", u"stara.csv"_s);
        try {
            tabela.Wczytaj("# nowa\nNazwa;Wzorzec;Kontrola\n" + wiersz + "\n", u"nowa.csv"_s);
            QFAIL("the line was taken");
        } catch (const kalm::Error& e) {
            QVERIFY2(e.text().startsWith(u"Tabela przewoźników \"nowa.csv\", wiersz 3: "_s),
                     qPrintable(e.text()));
            QVERIFY2(e.text().contains(powod), qPrintable(e.text()));
        }
        // S12 fits only the old table's rule, so getting this name back shows the earlier table
        // survived.
        QCOMPARE(tabela.Przewoznik(u"S12"_s), u"Stary"_s);
    }

    // The program's table: share/kalm beside its folder first, then its own folder, else built in.
    void programTableIsFoundAndBuiltIn()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDir d(dir.path());
        QVERIFY(d.mkpath(u"bin"_s) && d.mkpath(u"share/kalm"_s));
        const QString bin = d.filePath(u"bin"_s);
        // With neither folder holding the file, no table path is found.
        QCOMPARE(Przewoznicy::PlikTabeli(bin), QString());
        QFile obok(d.filePath(u"bin/przewoznicy.csv"_s));
        QVERIFY(obok.open(QIODevice::WriteOnly));
        obok.close();
        // A file in bin is used while share/kalm has none.
        QCOMPARE(Przewoznicy::PlikTabeli(bin), obok.fileName());
        QFile zainstalowana(d.filePath(u"share/kalm/przewoznicy.csv"_s));
        QVERIFY(zainstalowana.open(QIODevice::WriteOnly));
        zainstalowana.close();
        // Once share/kalm/przewoznicy.csv exists beside bin, it is preferred over the copy in bin.
        QCOMPARE(Przewoznicy::PlikTabeli(bin), zainstalowana.fileName());

        // No table beside the test program: the built-in copy is the shipped one.
        QCOMPARE(Przewoznicy::PlikTabeli(QCoreApplication::applicationDirPath()), QString());
        Przewoznicy wzorcowa;
        wzorcowa.Wczytaj(tabelaWzorcowa(), u"przewoznicy.csv"_s);
        const Przewoznicy& programu = Przewoznicy::Programu();
        // An empty BladWczytania shows the built-in copy was read without an error.
        QCOMPARE(Przewoznicy::BladWczytania(), QString());
        QCOMPARE(programu.Reguly().size(), wzorcowa.Reguly().size());
        // Rules are compared one by one in order, by name and by pattern text, since the
        // expressions themselves are compared through pattern().
        for (qsizetype i = 0; i < wzorcowa.Reguly().size(); ++i) {
            QCOMPARE(programu.Reguly().at(i).nazwa, wzorcowa.Reguly().at(i).nazwa);
            QCOMPARE(programu.Reguly().at(i).wzorzec.pattern(), wzorcowa.Reguly().at(i).wzorzec.pattern());
        }
        QCOMPARE(programu.Przewoznik(u"AA473124829GB"_s), u"Poczta zagraniczna"_s);
    }
};

QTEST_GUILESS_MAIN(TestPrzewoznik)
#include "test_przewoznik.moc"
