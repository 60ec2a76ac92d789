/*
 * Checks the receipt helpers without a database: the file name an automatic receipt PDF gets in a
 * folder, the table rows the templates read, and the report parameters of both templates. Each
 * case starts from one handout built by `wydanie`, with only the recipient or the parcels varied.
 */
#include "parcels/PotwierdzenieWydania.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm;

namespace {

kalm::PotwierdzenieWydania wydanie(const QString& odbiorca)
{
    // A fixed time with seconds: the file names show them as 10-15-30, while the report's Czas
    // parameter stops at minutes (10:15).
    return {odbiorca, u"Nowak Adam"_s, QDateTime(QDate(2026, 3, 2), QTime(10, 15, 30)), u"******6354"_s, {}};
}

} // namespace

class TestPotwierdzenieWydania : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileNameOfAnAutomaticReceipt_data()
    {
        QTest::addColumn<QString>("odbiorca");
        QTest::addColumn<QStringList>("istniejace");
        QTest::addColumn<QString>("plik");
        QTest::newRow("a name") << u"Zielińska Anna"_s << QStringList()
                                << u"Potwierdzenie 2026-03-02 10-15-30 Zielińska Anna.pdf"_s;
        // Each of / : " < > ? * | and backslash becomes an underscore and spaces stay, so
        // "<1>?*|\" gives "_1_____".
        QTest::newRow("characters no file name holds")
            << u"Biuro A/B: \"Kadry\" <1>?*|\\"_s << QStringList()
            << u"Potwierdzenie 2026-03-02 10-15-30 Biuro A_B_ _Kadry_ _1_____.pdf"_s;
        // A name of blanks only drops the name part and the space before it.
        QTest::newRow("no name") << u"  "_s << QStringList() << u"Potwierdzenie 2026-03-02 10-15-30.pdf"_s;
        // With the plain name and "(2)" already taken, the first free suffix, "(3)", is chosen.
        QTest::newRow("the name taken twice")
            << u"Nowak Ewa"_s
            << QStringList{u"Potwierdzenie 2026-03-02 10-15-30 Nowak Ewa.pdf"_s,
                           u"Potwierdzenie 2026-03-02 10-15-30 Nowak Ewa (2).pdf"_s}
            << u"Potwierdzenie 2026-03-02 10-15-30 Nowak Ewa (3).pdf"_s;
    }

    // Two handouts in one second, or a name with a slash, never overwrite a receipt or leave
    // the folder.
    void fileNameOfAnAutomaticReceipt()
    {
        QFETCH(QString, odbiorca);
        QFETCH(QStringList, istniejace);
        QFETCH(QString, plik);
        // A fresh folder for each row, so the only files already there are those the row lists.
        QTemporaryDir dir;
        for (const QString& nazwa : istniejace) {
            // Opening for writing creates an empty file, which is enough to take the name.
            QFile f(dir.filePath(nazwa));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QCOMPARE(kalm::PlikPotwierdzenia(dir.path(), wydanie(odbiorca)), dir.filePath(plik));
    }

    // The rows as the templates read them; a parcel whose delivery time is unknown prints none.
    void rowsAndParameters()
    {
        kalm::PotwierdzenieWydania w = wydanie(u"Zielińska Anna"_s);
        // The second parcel has no carrier and an invalid delivery time, to show that empty fields
        // print as empty text.
        w.paczki = {{u"AA473124829GB"_s, u"Poczta zagraniczna"_s, QDateTime(QDate(2026, 2, 27), QTime(8, 5))},
                    {u"X-1"_s, QString(), QDateTime()}};
        const kalm::report::TableRows wiersze = kalm::WierszePotwierdzenia(w);
        QCOMPARE(wiersze.rowCount(), 2);
        // _Lp counts rows from 1; the other fields come from each parcel.
        const QStringList pola{u"_Lp"_s, u"PKod"_s, u"Przewoznik"_s, u"DTDostawy"_s};
        const QList<QStringList> oczekiwane{
            {u"1"_s, u"AA473124829GB"_s, u"Poczta zagraniczna"_s, u"27-02-2026 08:05"_s},
            {u"2"_s, u"X-1"_s, QString(), QString()}};
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < pola.size(); ++k)
                QCOMPARE(wiersze.text(r, pola[k]), oczekiwane[r][k]);

        // The real templates from the source tree, so the report's name and parameters come from
        // the shipped files.
        const QString folder = QStringLiteral(KALM_SOURCE_DIR "/templates/");
        for (const auto szablon : {kalm::UstawieniaPotwierdzenia::Szablon::A4DwieKopie,
                                   kalm::UstawieniaPotwierdzenia::Szablon::Waski80mm}) {
            kalm::report::Report r = kalm::RaportPotwierdzenia(folder, szablon, w);
            QCOMPARE(r.name, kalm::NazwaRaportuPotwierdzenia(szablon));
            QCOMPARE(r.parameter(u"Odbiorca"_s), u"Zielińska Anna"_s);
            QCOMPARE(r.parameter(u"Czas"_s), u"02-03-2026 10:15"_s);
            QCOMPARE(r.parameter(u"Operator"_s), u"Nowak Adam"_s);
            QCOMPARE(r.parameter(u"Ilosc"_s), u"2"_s);
            QCOMPARE(r.parameter(u"Potwierdzenie"_s),
                     u"Odbiorca potwierdził odbiór kartą RFID nr ******6354."_s);
        }
        // Without a card nothing is said about one.
        w.kartaZamaskowana.clear();
        QCOMPARE(kalm::RaportPotwierdzenia(folder, kalm::UstawieniaPotwierdzenia::Szablon::A4DwieKopie, w)
                     .parameter(u"Potwierdzenie"_s),
                 QString());
    }
};

QTEST_MAIN(TestPotwierdzenieWydania)
#include "test_potwierdzeniewydania.moc"
