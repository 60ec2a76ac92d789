/*
 * Checks the choice among three Polish noun forms after a number: Liczba puts the number and a
 * space before the chosen form, while Odmiana gives the form alone.
 */
#include "core/Odmiana.h"

#include <QTest>
#include <tuple>

using namespace Qt::StringLiterals;
using namespace kalm;

// The Polish forms of a noun after a number.
class TestOdmiana : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plurals_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("osoby");
        QTest::addColumn<QString>("kolumny");
        // 1 takes the first form; numbers ending in 2 to 4 take the second, but not 12 to 14, so
        // 112 and 114 take the third while 122 takes the second; everything else, 0 included,
        // takes the third.
        const QList<std::tuple<int, const char*, const char*>> przypadki = {
            {1, "osoba", "kolumna"}, {2, "osoby", "kolumny"},   {3, "osoby", "kolumny"},
            {4, "osoby", "kolumny"}, {5, "osób", "kolumn"},     {9, "osób", "kolumn"},
            {10, "osób", "kolumn"},  {11, "osób", "kolumn"},    {12, "osób", "kolumn"},
            {13, "osób", "kolumn"},  {14, "osób", "kolumn"},    {15, "osób", "kolumn"},
            {21, "osób", "kolumn"},  {22, "osoby", "kolumny"},  {24, "osoby", "kolumny"},
            {25, "osób", "kolumn"},  {32, "osoby", "kolumny"},  {112, "osób", "kolumn"},
            {114, "osób", "kolumn"}, {122, "osoby", "kolumny"}, {0, "osób", "kolumn"},
        };
        for (const auto& [n, o, k] : przypadki)
            QTest::addRow("%d", n) << n << QString::fromUtf8(o) << QString::fromUtf8(k);
    }

    void plurals()
    {
        QFETCH(int, n);
        QFETCH(QString, osoby);
        QFETCH(QString, kolumny);
        // Both functions get the same numbers, so their choice of form must agree.
        QCOMPARE(Liczba(n, u"osoba"_s, u"osoby"_s, u"osób"_s), QString::number(n) + u' ' + osoby);
        QCOMPARE(Odmiana(n, u"kolumna"_s, u"kolumny"_s, u"kolumn"_s), kolumny);
    }
};

QTEST_GUILESS_MAIN(TestOdmiana)
#include "test_odmiana.moc"
