#include "OknoPaczek.h"
#include "Pliki.h"
#include "platform/grid/DataSetModel.h"
#include "platform/grid/GridColumns.h"

#include "platform/ui/CheckList.h"
#include "platform/ui/DropDown.h"
#include "platform/ui/Notatka.h"
#include "platform/ui/Uklad.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace kalm::test;
using namespace Qt::StringLiterals;
using namespace kalm;

// What the register's window remembers on this workstation from one run of the program to the
// next, while the settings file stays exactly as it was.
class TestPaczkiUklad : public QObject
{
    Q_OBJECT

    std::unique_ptr<OknoPaczek> o;
    TForm_Paczki* f = nullptr;
    QByteArray ustawienia;

    QTableView* siatka() { return f->findChild<QTableView*>(u"grdPaczki"_s); }
    QString plikUkladu() const { return o->env->folderUstawien() + u"uklad.ini"_s; }

    // Closes the window and starts the program anew on the same workstation and database.
    void odbuduj()
    {
        if (f->isVisible())
            f->reject();
        o->zakoncz();
        o->uruchom();
        f = o->f;
    }
    void zamknijIOtworz(bool odbudowa)
    {
        if (odbudowa) {
            odbuduj();
        } else {
            f->reject();
        }
        QVERIFY(o->pokaz());
    }

    static void ok(kalm::ui::DropDown* dd)
    {
        QVERIFY(dd->isDroppedDown());
        QTest::mouseClick(dd->okButton(), Qt::LeftButton);
        QVERIFY(!dd->isDroppedDown());
    }

private Q_SLOTS:
    void init()
    {
        o = std::make_unique<OknoPaczek>();
        o->env->ustawBazeWUstawieniach();
        ustawienia = czytajPlik(o->env->plikUstawien());
        QVERIFY(!ustawienia.isEmpty());
        f = o->f;
        o->dodaj({u"PACZKA-0001"_s, 2, OknoPaczek::teraz(), u"opis"_s});
    }
    void cleanup()
    {
        if (f->isVisible())
            f->reject();
        o->zakoncz();
        // Nothing of the layout ever goes into the settings file.
        QCOMPARE(czytajPlik(o->env->plikUstawien()), ustawienia);
        o->env->ui().verifyDone();
        o.reset();
    }

    void geometry_data()
    {
        QTest::addColumn<bool>("odbudowa");
        QTest::newRow("shown again") << false;
        QTest::newRow("program started anew") << true;
    }

    // Moved and resized, the window comes back where it was left, and the layout is private.
    void geometry()
    {
        QFETCH(bool, odbudowa);
        QVERIFY(o->pokaz());
        const QRect e = f->screen()->availableGeometry();
        const QRect r(e.left() + 30, e.top() + 20, e.width() * 3 / 4, e.height() * 3 / 4);
        QVERIFY(f->geometry() != r);
        f->setGeometry(r);
        QTRY_COMPARE(f->geometry(), r);
        zamknijIOtworz(odbudowa);
        QCOMPARE(f->geometry(), r);
        QCOMPARE(trybPliku(plikUkladu()), 0600);
    }

    // Left beyond every screen (a monitor since removed), it comes back whole onto this one.
    void geometryOffScreen()
    {
        QVERIFY(o->pokaz());
        const QRect e = f->screen()->availableGeometry();
        const QSize rozmiar(e.width() * 3 / 4, e.height() / 2);
        f->setGeometry(QRect(QPoint(e.right() + 1500, e.top() + 40), rozmiar));
        zamknijIOtworz(true);
        QVERIFY(e.contains(f->frameGeometry()));
        QCOMPARE(f->size(), rozmiar);
    }

    void columns_data() { geometry_data(); }

    // A hidden column, a width and the order the columns were dragged to come back; clearing
    // the filter still shows every column.
    void columns()
    {
        QFETCH(bool, odbudowa);
        QVERIFY(o->pokaz());
        QHeaderView* h = siatka()->horizontalHeader();
        f->cddKolumny->dropDown();
        f->clbxKolumny->setChecked(1, false); // "ID"
        ok(f->cddKolumny);
        QVERIFY(siatka()->isColumnHidden(1));
        siatka()->setColumnWidth(2, 230);
        h->moveSection(h->visualIndex(9), 0);

        zamknijIOtworz(odbudowa);
        h = siatka()->horizontalHeader();
        QVERIFY(siatka()->isColumnHidden(1));
        QCOMPARE(siatka()->columnWidth(2), 230);
        QCOMPARE(siatka()->columnWidth(3),
                 kalm::grid::columnWidth(siatka(), 110, u"Data dostawy"_s, u"00-00-0000"_s));
        QCOMPARE(h->logicalIndex(0), 9);
        QCOMPARE(f->IloscKolumn(), 10);
        QCOMPARE(f->cddKolumny->text(), u"10 kolumn"_s);
        f->cddKolumny->dropDown();
        QCOMPARE(f->clbxKolumny->itemText(0), u"Opis"_s);
        QCOMPARE(f->clbxKolumny->checkedCount(), 10);
        QVERIFY(!f->clbxKolumny->isChecked(2)); // "ID", after "Opis" and "L.p."
        f->cddKolumny->closeUp();

        QVERIFY(triggerAction(f, u"aWyczysc"_s));
        QCOMPARE(f->IloscKolumn(), 11);
        QCOMPARE(f->cddKolumny->text(), u"Wszystkie"_s);
    }

    // With nothing remembered, or a damaged entry, the columns are as they always were.
    void columnsDefault()
    {
        kalm::ui::Uklad::zapisz(u"TForm_Paczki/Kolumny"_s,
                                QStringList{u"ID"_s, u"Nieznana=50"_s, u"PKod=x"_s});
        QVERIFY(o->pokaz());
        QCOMPARE(f->IloscKolumn(), 11);
        QCOMPARE(siatka()->columnWidth(2),
                 kalm::grid::columnWidth(siatka(), 100, u"Kod paczki"_s, kalm::grid::widestCode));
        QCOMPARE(f->cddKolumny->text(), u"Wszystkie"_s);
    }

    // A layout kept before the carrier's column was there opens as it was left, the carrier
    // shown beside the code, wherever the code was dragged; the next layout keeps the carrier.
    void layoutWithoutTheCarrier()
    {
        kalm::ui::Uklad::zapisz(u"TForm_Paczki/Kolumny"_s,
                                QStringList{u"Opis=250"_s, u"_Lp=40"_s, u"ID=0"_s, u"DTDostawy=110"_s,
                                            u"_OperDostawy=120"_s, u"PKod=140"_s, u"DTWydania=110"_s,
                                            u"_OperWydania=120"_s, u"_Adresat=120"_s, u"_Odbiorca=120"_s});
        QVERIFY(o->pokaz());
        QHeaderView* h = siatka()->horizontalHeader();
        const int przewoznik = f->modelPaczki->columnOf(TForm_Paczki::PolePrzewoznika);
        QCOMPARE(h->logicalIndex(0), f->modelPaczki->columnOf(u"Opis"_s));
        QCOMPARE(siatka()->columnWidth(2), 140);
        QCOMPARE(h->visualIndex(przewoznik), h->visualIndex(2) + 1);
        QVERIFY(!siatka()->isColumnHidden(przewoznik));
        QVERIFY(siatka()->isColumnHidden(1));
        QCOMPARE(f->IloscKolumn(), 10);
        f->reject();
        const QStringList zapisany = kalm::ui::Uklad::odczytaj(u"TForm_Paczki/Kolumny"_s).toStringList();
        QCOMPARE(zapisany.mid(5, 2).join(u' ').section(u'=', 0, 0), u"PKod"_s);
        QVERIFY2(zapisany.at(6).startsWith(TForm_Paczki::PolePrzewoznika + u'='),
                 qPrintable(zapisany.join(u' ')));
    }

    // The window fits a 1280 x 800 screen with its frame.
    void fitsASmallScreen()
    {
        QVERIFY(o->pokaz());
        const QSize least = f->minimumSizeHint().expandedTo(f->minimumSize());
        QVERIFY2(least.width() <= 1280 - 16 && least.height() <= 800 - 60,
                 qPrintable(u"%1 x %2"_s.arg(least.width()).arg(least.height())));
    }

    // CSV and PDF exports start in the folder the last one was written to, also after a restart.
    void exportFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"eksporty"_s);
        QVERIFY(QDir().mkpath(folder));
        ScriptedUi& ui = o->env->ui();
        QVERIFY(o->pokaz());
        ui.answerFile(folder + u"/wykaz.csv"_s);
        QVERIFY(triggerAction(f, u"aExportDoCSV"_s));
        QVERIFY(QFileInfo::exists(folder + u"/wykaz.csv"_s));

        ui.answerDialog([](QDialog& d) {
            d.findChild<QRadioButton*>(u"rbPlik"_s)->setChecked(true);
            return int(QDialog::Accepted);
        });
        ui.answerFile(folder + u"/wykaz.pdf"_s);
        QVERIFY(triggerAction(f, u"aDrukuj"_s));
        QVERIFY(QFileInfo::exists(folder + u"/wykaz.pdf"_s));

        zamknijIOtworz(true);
        ui.answerFile(QString());
        QVERIFY(triggerAction(f, u"aExportDoCSV"_s));
        QCOMPARE(ui.saveStarts, (QStringList{QString(), folder + u"/Wykaz paczek.pdf"_s, folder + u"/"_s}));
    }
};

// The register window is wider than the offscreen platform's usual screen; this one is a desk's.
int main(int argc, char** argv)
{
    QTemporaryDir dir;
    QFile plik(dir.filePath(u"ekrany.json"_s));
    if (!plik.open(QIODevice::WriteOnly))
        return 1;
    plik.write(R"({"screens": [{"name": "Ekran", "x": 0, "y": 0, "width": 1920, "height": 1080,
                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    plik.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + plik.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    TestPaczkiUklad test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_paczki_uklad.moc"
