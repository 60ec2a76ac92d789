// The figures window on a workstation connected to a test database: the clock stands on
// 2026-12-10 at noon, so that the last 30 days are 2026-11-11 to 2026-12-10.

#include "Dostepnosc.h"
#include "Pliki.h"
#include "Srodowisko.h"
#include "Uslugi.h"

#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "platform/db/Database.h"
#include "registers/Unit_Statystyki.h"

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;

namespace {

// The fixed "now" handed to UstawZegar, so every period and age is counted from 2026-12-10 at
// noon.
QDateTime teraz()
{
    return QDateTime(QDate(2026, 12, 10), QTime(12, 0));
}

// A timestamp in 2026; the minute defaults to 0.
QDateTime t(int miesiac, int dzien, int h, int m = 0)
{
    return QDateTime(QDate(2026, miesiac, dzien), QTime(h, m));
}

} // namespace

class TestStatystyki : public QObject
{
    Q_OBJECT

    std::unique_ptr<Srodowisko> env;
    std::unique_ptr<Uslugi> uslugi;
    std::unique_ptr<TForm_Statystyki> okno;
    std::unique_ptr<QTemporaryDir> dir;

    // Writes a parcel row straight into the database. Without a handout time, the recipient,
    // handout operator and handout time stay null. The null time is given a QDateTime type so the
    // parameter still binds as a date-time.
    void paczka(const QString& kod, const QDateTime& dostawa, const std::optional<QDateTime>& wydanie)
    {
        env->baza().execute(
            {u"insert into Paczki (PKod, OperDostID, AdresatID, OdbiorcaID, OperWydID, DTDostawy, DTWydania)"_s,
             u"values (:PKod, 1, 1, :OdbiorcaID, :OperWydID, :DTDostawy, :DTWydania)"_s},
            {{u"PKod"_s, kod},
             {u"OdbiorcaID"_s, wydanie ? QVariant(1) : QVariant()},
             {u"OperWydID"_s, wydanie ? QVariant(1) : QVariant()},
             {u"DTDostawy"_s, dostawa},
             {u"DTWydania"_s, wydanie ? QVariant(*wydanie) : QVariant(QMetaType(QMetaType::QDateTime))}});
    }
    QPushButton* przycisk(const QString& nazwa) { return okno->findChild<QPushButton*>(nazwa); }
    // The days of the chart of deliveries and handouts that are not all zeros.
    QStringList dniZPaczkami()
    {
        QStringList dni;
        // Each row is date, delivered, handed out, joined with "|", for example "2026-12-01|1|1".
        for (const QStringList& w : okno->TabelaWykresu(TForm_Statystyki::Dni).wiersze)
            if (w.at(1) != u"0"_s || w.at(2) != u"0"_s)
                dni << w.join(u'|');
        return dni;
    }

private Q_SLOTS:
    // The clock is set before the window exists, and the database is filled before Uslugi
    // connects, so the window reads these rows in its first refresh.
    void init()
    {
        kalm::UstawZegar(&teraz);
        dir = std::make_unique<QTemporaryDir>();
        env = std::make_unique<Srodowisko>();
        env->utworzBaze();
        env->dodajOsobe({u"Adam"_s, u"Admin"_s, u"admin"_s, u"tajne"_s, true});
        // Waiting since 12-09. The next two rows are handed out 2 and 1.5 hours after delivery.
        // ABC falls before the 30 days, and XYZ-1 arrives on the fixed day.
        paczka(u"RR473124829PL"_s, t(12, 9, 10), std::nullopt);
        paczka(u"1234567890123A"_s, t(12, 1, 8), t(12, 1, 10));
        paczka(u"1234567890124B"_s, t(12, 8, 8), t(12, 8, 9, 30));
        paczka(u"ABC"_s, t(11, 1, 8), std::nullopt);
        paczka(u"XYZ-1"_s, t(12, 10, 7), std::nullopt);
        uslugi = std::make_unique<Uslugi>();
        uslugi->stan.Polaczenie()->open(env->parametryBazy());
        uslugi->stan.Zaloguj(1);
        okno = std::make_unique<TForm_Statystyki>(uslugi->stan);
        okno->show();
        QVERIFY(QTest::qWaitForWindowExposed(okno.get()));
    }

    // Objects are torn down in reverse order. The real clock is restored last, so nothing that
    // runs later sees the fixed time.
    void cleanup()
    {
        env->ui().verifyDone();
        okno.reset();
        uslugi.reset();
        env.reset();
        dir.reset();
        kalm::UstawZegar({});
    }

    // The window opens on the last 30 days with four charts drawn from the database's figures,
    // the carriers told by the program from the codes of the period.
    void opensOnTheLast30DaysWithFourCharts()
    {
        // 11-11 to 12-10 inclusive is 20 + 10 = 30 days.
        QCOMPARE(okno->dtpOd->date(), QDate(2026, 11, 11));
        QCOMPARE(okno->dtpDo->date(), QDate(2026, 12, 10));
        QCOMPARE(okno->TabelaWykresu(TForm_Statystyki::Dni).wiersze.size(), qsizetype(30));
        // ABC, delivered on 11-01, lies outside the period and never appears.
        QCOMPARE(dniZPaczkami(), (QStringList{u"2026-12-01|1|1"_s, u"2026-12-08|1|1"_s, u"2026-12-09|1|0"_s,
                                              u"2026-12-10|1|0"_s}));
        // These are the ages of parcels not yet handed out, counted from the fixed day: XYZ-1 is
        // "dziś", RR… (1 day) is "1–3 dni". ABC (39 days) is "starsze" even though it was
        // delivered before the period.
        QCOMPARE(okno->TabelaWykresu(TForm_Statystyki::Wiek).wiersze,
                 (QList<QStringList>{{u"dziś"_s, u"1"_s},
                                     {u"1–3 dni"_s, u"1"_s},
                                     {u"4–7 dni"_s, u"0"_s},
                                     {u"starsze"_s, u"1"_s}}));
        // Weeks start on Monday. 12-01 is a Tuesday, so it belongs to the week from 11-30, and
        // 12-08 to the week from 12-07. The medians of 2 and 1.5 hours are shown with a decimal
        // comma.
        QCOMPARE(
            okno->TabelaWykresu(TForm_Statystyki::Mediana).wiersze,
            (QList<QStringList>{{u"2026-11-30"_s, u"1"_s, u"2,0"_s}, {u"2026-12-07"_s, u"1"_s, u"1,5"_s}}));
        // There are four deliveries in the period. The two 14-character codes count as DPD, RR…PL
        // as Poczta Polska, and XYZ-1 as unrecognised. The largest count comes first.
        QCOMPARE(okno->TabelaWykresu(TForm_Statystyki::Przewoznicy).wiersze,
                 (QList<QStringList>{
                     {u"DPD"_s, u"2"_s}, {u"Nierozpoznany"_s, u"1"_s}, {u"Poczta Polska"_s, u"1"_s}}));

        // What the charts draw is those numbers.
        for (int w = 0; w < TForm_Statystyki::IleWykresow; ++w) {
            // Wykres turns the loop index back into the chart enum.
            QChart* c = okno->Widok(TForm_Statystyki::Wykres(w))->chart();
            QVERIFY(c);
            QVERIFY(!c->title().isEmpty());
            QVERIFY(!c->series().isEmpty());
        }
        auto* wiek = qobject_cast<QBarSeries*>(okno->Widok(TForm_Statystyki::Wiek)->chart()->series().at(0));
        QVERIFY(wiek);
        QList<qreal> slupki;
        for (int i = 0; i < wiek->barSets().at(0)->count(); ++i)
            slupki << wiek->barSets().at(0)->at(i);
        // The bars carry the same counts as the "Wiek" table.
        QCOMPARE(slupki, (QList<qreal>{1, 1, 0, 1}));
        auto* przewoznicy =
            qobject_cast<QPieSeries*>(okno->Widok(TForm_Statystyki::Przewoznicy)->chart()->series().at(0));
        QVERIFY(przewoznicy);
        // The legend names the carriers with their counts, the slices carry their shares.
        QStringList kawalki, opisy;
        for (const QPieSlice* k : przewoznicy->slices()) {
            kawalki << k->label();
            QVERIFY(k->isLabelVisible());
        }
        for (const QLegendMarker* m : przewoznicy->chart()->legend()->markers(przewoznicy))
            opisy << m->label();
        QCOMPARE(opisy, (QStringList{u"DPD: 2"_s, u"Nierozpoznany: 1"_s, u"Poczta Polska: 1"_s}));
        // Each share is the carrier's count out of the 4 deliveries: 2/4 gives 50%, 1/4 gives 25%.
        QCOMPARE(kawalki, (QStringList{u"50%"_s, u"25%"_s, u"25%"_s}));

        int sprawdzone = 0;
        // A nonzero count shows the check looked at something, so the empty list is not vacuous.
        QCOMPARE(brakiDostepnosci(okno.get(), {}, &sprawdzone), QStringList());
        QVERIFY(sprawdzone > 0);
    }

    // Many carriers with a parcel or two beside one with many: the thin slices, side by side,
    // carry no labels to overlap; the legend names every carrier with its count.
    void thinSlicesNamedInTheLegend()
    {
        // 40 unrecognised codes on 12-02, plus XYZ-1, give 41.
        for (int i = 0; i < 40; ++i)
            paczka(u"X-%1"_s.arg(i), t(12, 2, 8), std::nullopt);
        for (const QString& k :
             {u"1234567890"_s, u"12345678901"_s, u"123456789012"_s, u"123456789012345678901234"_s})
            paczka(k, t(12, 3, 8), std::nullopt);
        // The new rows are only read once the window refreshes.
        okno->Odswiez();
        QChart* c = okno->Widok(TForm_Statystyki::Przewoznicy)->chart();
        auto* seria = qobject_cast<QPieSeries*>(c->series().at(0));
        QStringList opisane, wLegendzie;
        for (const QPieSlice* k : seria->slices())
            if (k->isLabelVisible())
                opisane << k->label();
        // 41 of 48 deliveries is about 85%. Every other slice is too thin to carry a label.
        QCOMPARE(opisane, QStringList{u"85%"_s});
        QVERIFY(c->legend()->isVisible());
        for (const QLegendMarker* m : c->legend()->markers(seria))
            wLegendzie << m->label();
        QCOMPARE(wLegendzie.size(), seria->count());
        QCOMPARE(wLegendzie.first(), u"Nierozpoznany: 41"_s);
        QVERIFY(wLegendzie.contains(u"FedEx: 1"_s));
    }

    void csvOfEachChart_data()
    {
        QTest::addColumn<QString>("nazwa");
        QTest::addColumn<QByteArray>("poczatek"); // the file's start, its byte-order mark included
        QTest::addColumn<int>("linii");           // the header's included
        // 30 days plus the header make 31 CR LF line ends. The first day, 11-11, is all zeros.
        QTest::newRow("days") << u"btnDniCsv"_s
                              << QByteArray("\xEF\xBB\xBF"
                                            "Dzień,Dostarczone,Wydane\r\n2026-11-11,0,0\r\n")
                              << 31;
        QTest::newRow("age") << u"btnWiekCsv"_s
                             << QByteArray("\xEF\xBB\xBF"
                                           "Wiek,Paczki\r\ndziś,1\r\n1–3 dni,1\r\n4–7 dni,0\r\nstarsze,1\r\n")
                             << 5;
        // The median field is quoted because its decimal comma would otherwise split the field at
        // the CSV separator.
        QTest::newRow("median, the hours with a decimal comma quoted")
            << u"btnMedianaCsv"_s
            << QByteArray(
                   "\xEF\xBB\xBF"
                   "Tydzień od,Wydane,Mediana (godz.)\r\n2026-11-30,1,\"2,0\"\r\n2026-12-07,1,\"1,5\"\r\n")
            << 3;
        QTest::newRow("carriers")
            << u"btnPrzewoznicyCsv"_s
            << QByteArray("\xEF\xBB\xBF"
                          "Przewoźnik,Dostawy\r\nDPD,2\r\nNierozpoznany,1\r\nPoczta Polska,1\r\n")
            << 4;
    }

    // Each chart's numbers as the program's other CSV files: UTF-8 with its mark, commas,
    // CR LF; the status line names the file.
    void csvOfEachChart()
    {
        QFETCH(QString, nazwa);
        QFETCH(QByteArray, poczatek);
        QFETCH(int, linii);
        // The name can repeat across rows because init makes a new temporary folder for each row.
        const QString plik = dir->filePath(u"wykres.csv"_s);
        env->ui().answerFile(plik);
        QTest::mouseClick(przycisk(nazwa), Qt::LeftButton);
        const QByteArray bajty = czytajPlik(plik);
        QVERIFY2(bajty.startsWith(poczatek), bajty.constData());
        // Every line, the last included, ends in CR LF, so counting CR LF counts the lines.
        QCOMPARE(bajty.count("\r\n"), qsizetype(linii));
        QVERIFY(bajty.endsWith("\r\n"));
        QCOMPARE(okno->lblUwaga->text(), u"Zapisano plik CSV: "_s + QDir::toNativeSeparators(plik));
    }

    void pngOfAChart_data()
    {
        QTest::addColumn<QString>("nazwa");
        QTest::addColumn<int>("wykres");
        QTest::newRow("days") << u"btnDniPng"_s << int(TForm_Statystyki::Dni);
        QTest::newRow("carriers") << u"btnPrzewoznicyPng"_s << int(TForm_Statystyki::Przewoznicy);
    }

    // The picture is the chart as shown; a folder that is not there is said so and leaves no
    // file behind.
    void pngOfAChart()
    {
        QFETCH(QString, nazwa);
        QFETCH(int, wykres);
        const QString plik = dir->filePath(u"wykres.png"_s);
        env->ui().answerFile(plik);
        QTest::mouseClick(przycisk(nazwa), Qt::LeftButton);
        const QImage obraz(plik);
        QVERIFY(!obraz.isNull());
        // Dividing by the device pixel ratio compares the picture's logical size with the chart
        // view's size.
        QCOMPARE(obraz.size() / obraz.devicePixelRatio(),
                 okno->Widok(TForm_Statystyki::Wykres(wykres))->size());
        QCOMPARE(okno->lblUwaga->text(), u"Zapisano plik PNG: "_s + QDir::toNativeSeparators(plik));

        // The folder "nie-ma" is never created, so this save has to fail.
        const QString brak = dir->filePath(u"nie-ma/wykres.png"_s);
        env->ui().answerFile(brak);
        QTest::mouseClick(przycisk(nazwa), Qt::LeftButton);
        const QStringList komunikaty = env->ui().takeMessages();
        QCOMPARE(komunikaty.size(), qsizetype(1));
        QVERIFY2(komunikaty.at(0).contains(u"nie-ma"_s), qPrintable(komunikaty.at(0)));
        QVERIFY(!QFileInfo::exists(brak));
    }

    // A new date reads the figures again once the typing stops; a period that ends before it
    // begins is refused with a note, the charts as they were.
    void theChosenPeriodIsReadAgain()
    {
        // NOWA lies outside the first 30 days, so it only counts once the start date moves back.
        paczka(u"NOWA"_s, t(11, 5, 9), t(11, 6, 9));
        QCOMPARE(dniZPaczkami().size(), qsizetype(4));
        okno->dtpOd->setDate(QDate(2026, 11, 1));
        // QTRY, because the re-read waits for timerOdswiez. 11-01 to 12-10 inclusive is 40 days.
        QTRY_COMPARE(okno->TabelaWykresu(TForm_Statystyki::Dni).wiersze.size(), qsizetype(40));
        QCOMPARE(dniZPaczkami(), (QStringList{u"2026-11-01|1|0"_s, u"2026-11-05|1|0"_s, u"2026-11-06|0|1"_s,
                                              u"2026-12-01|1|1"_s, u"2026-12-08|1|1"_s, u"2026-12-09|1|0"_s,
                                              u"2026-12-10|1|0"_s}));
        // The unrecognised count grows to 3: ABC, XYZ-1 and NOWA.
        QCOMPARE(okno->TabelaWykresu(TForm_Statystyki::Przewoznicy).wiersze,
                 (QList<QStringList>{
                     {u"Nierozpoznany"_s, u"3"_s}, {u"DPD"_s, u"2"_s}, {u"Poczta Polska"_s, u"1"_s}}));
        // A third week, from 11-02, holds NOWA's handout on 11-06.
        QCOMPARE(okno->TabelaWykresu(TForm_Statystyki::Mediana).wiersze.size(), qsizetype(3));

        // An end before the start is refused, and the 40-day figures stay.
        okno->dtpDo->setDate(QDate(2026, 10, 31));
        QTRY_VERIFY(!okno->lblUwaga->text().isEmpty());
        QCOMPARE(okno->lblUwaga->text(),
                 u"Data „Od” jest późniejsza niż data „Do”: wykresy pokazują poprzedni okres."_s);
        QCOMPARE(okno->TabelaWykresu(TForm_Statystyki::Dni).wiersze.size(), qsizetype(40));

        // Opened again, the window is back on the last 30 days.
        okno->hide();
        // Showing the window again resets the period to the last 30 days and clears the note.
        okno->show();
        QCOMPARE(okno->dtpOd->date(), QDate(2026, 11, 11));
        QCOMPARE(okno->TabelaWykresu(TForm_Statystyki::Dni).wiersze.size(), qsizetype(30));
        QVERIFY(okno->lblUwaga->text().isEmpty());

        // A date changed just before closing is not read for the closed window.
        okno->dtpOd->setDate(QDate(2026, 11, 1));
        // The date change has started the refresh timer. Hiding the window must stop it.
        QVERIFY(okno->timerOdswiez->isActive());
        okno->hide();
        QVERIFY(!okno->timerOdswiez->isActive());
    }
};

int main(int argc, char** argv)
{
    // The process is set to the C locale before QApplication starts. The decimal commas expected
    // above therefore come from the program's own formatting, not from the machine's locale.
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANG", "C.UTF-8");
    QApplication app(argc, argv);
    TestStatystyki t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}
#include "test_statystyki.moc"
