#include "core/Przewoznik.h"
#include "platform/error/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using kalm::Przewoznicy;

// The carrier told from a parcel code's shape, with the check digits of the postal S10 form and
// of UPS, and the administrator's table it comes from.
class TestPrzewoznik : public QObject
{
    Q_OBJECT

    static QByteArray tabelaWzorcowa()
    {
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
        QTest::newRow("standard's example, sum 200") << u"47312482"_s << 9;
        QTest::newRow("sum 204") << u"12345678"_s << 5;
        QTest::newRow("remainder 1 gives 0") << u"10100000"_s << 0;
        QTest::newRow("remainder 0 gives 5") << u"00000000"_s << 5;
        QTest::newRow("sum 21 gives 1") << u"00000003"_s << 1;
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
        QTest::newRow("S10 as printed") << u"aa 47312482 9 gb"_s << u"Poczta zagraniczna"_s << false;
        QTest::newRow("S10 abroad, wrong digit") << u"AA473124828GB"_s << u"Poczta zagraniczna"_s << true;
        QTest::newRow("Polish post registered") << u"RR123456785PL"_s << u"Poczta Polska"_s << false;
        QTest::newRow("Polish post, digit 0") << u"EE101000000PL"_s << u"Poczta Polska"_s << false;
        QTest::newRow("Polish post, digit 5") << u"EE000000005PL"_s << u"Poczta Polska"_s << false;
        QTest::newRow("Polish post, wrong digit") << u"RR123456784PL"_s << u"Poczta Polska"_s << true;
        QTest::newRow("Polish post domestic") << u"00659007734567890123"_s << u"Poczta Polska"_s << false;
        QTest::newRow("UPS") << u"1Z999AA10123456784"_s << u"UPS"_s << false;
        QTest::newRow("UPS, wrong digit") << u"1Z999AA10123456785"_s << u"UPS"_s << true;
        QTest::newRow("InPost") << u"520000012345678901234567"_s << u"InPost"_s << false;
        QTest::newRow("DPD") << u"0000123456789U"_s << u"DPD"_s << false;
        QTest::newRow("DHL Express JJD") << u"JJD000000000000012345"_s << u"DHL Express"_s << false;
        QTest::newRow("unknown") << u"PKG-123"_s << QString() << false;
        QTest::newRow("empty") << QString() << QString() << false;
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
        tabela.Wczytaj("\xEF\xBB\xBFNazwa;Wzorzec;Kontrola\r\n# komentarz\r\n"
                       "Poczta;[A-Z]{2}[0-9]{9}[A-Z]{2};S10\r\nKurier X;KX[0-9]{9}PL\r\n",
                       u"t.csv"_s);
        QCOMPARE(tabela.Reguly().size(), 2);
        QCOMPARE(tabela.Rozpoznaj(u"KX123456785PL"_s).przewoznik, u"Poczta"_s);
        const kalm::Rozpoznanie r = tabela.Rozpoznaj(u"KX123456784PL"_s);
        QCOMPARE(r.przewoznik, u"Kurier X"_s);
        QVERIFY(!r.zlaCyfraKontrolna);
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
    }

    void badLines()
    {
        QFETCH(QByteArray, wiersz);
        QFETCH(QString, powod);
        Przewoznicy tabela;
        tabela.Wczytaj("Stary;S[0-9]+;\n", u"stara.csv"_s);
        try {
            tabela.Wczytaj("# nowa\nNazwa;Wzorzec;Kontrola\n" + wiersz + "\n", u"nowa.csv"_s);
            QFAIL("the line was taken");
        } catch (const kalm::Error& e) {
            QVERIFY2(e.text().startsWith(u"Tabela przewoźników \"nowa.csv\", wiersz 3: "_s),
                     qPrintable(e.text()));
            QVERIFY2(e.text().contains(powod), qPrintable(e.text()));
        }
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
        QCOMPARE(Przewoznicy::PlikTabeli(bin), QString());
        QFile obok(d.filePath(u"bin/przewoznicy.csv"_s));
        QVERIFY(obok.open(QIODevice::WriteOnly));
        obok.close();
        QCOMPARE(Przewoznicy::PlikTabeli(bin), obok.fileName());
        QFile zainstalowana(d.filePath(u"share/kalm/przewoznicy.csv"_s));
        QVERIFY(zainstalowana.open(QIODevice::WriteOnly));
        zainstalowana.close();
        QCOMPARE(Przewoznicy::PlikTabeli(bin), zainstalowana.fileName());

        // No table beside the test program: the built-in copy is the shipped one.
        QCOMPARE(Przewoznicy::PlikTabeli(QCoreApplication::applicationDirPath()), QString());
        Przewoznicy wzorcowa;
        wzorcowa.Wczytaj(tabelaWzorcowa(), u"przewoznicy.csv"_s);
        const Przewoznicy& programu = Przewoznicy::Programu();
        QCOMPARE(Przewoznicy::BladWczytania(), QString());
        QCOMPARE(programu.Reguly().size(), wzorcowa.Reguly().size());
        for (qsizetype i = 0; i < wzorcowa.Reguly().size(); ++i) {
            QCOMPARE(programu.Reguly().at(i).nazwa, wzorcowa.Reguly().at(i).nazwa);
            QCOMPARE(programu.Reguly().at(i).wzorzec.pattern(), wzorcowa.Reguly().at(i).wzorzec.pattern());
        }
        QCOMPARE(programu.Przewoznik(u"AA473124829GB"_s), u"Poczta zagraniczna"_s);
    }
};

QTEST_GUILESS_MAIN(TestPrzewoznik)
#include "test_przewoznik.moc"
