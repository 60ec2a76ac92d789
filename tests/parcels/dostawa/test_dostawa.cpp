#include "Dostepnosc.h"
#include "Przywracanie.h"
#include "Recepcja.h"

#include "core/Zegar.h"
#include "parcels/Unit_Dostawa.h"
#include "parcels/Unit_EdycjaPaczki.h"
#include "platform/grid/GridColumns.h"
#include "platform/ui/Notatka.h"
#include "registers/Unit_OsobyEdycja.h"
#include "stores/MagazynPaczek.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;

namespace {

using K = kalm::ModelDostawy::Kolumna;

// What a row of the grid shows: code, addressee, description, addressee's ID.
QStringList wiersz(TForm_Dostawa* f, int w)
{
    return {f->Komorka(w, K::KolLp), f->Komorka(w, K::KolKod), f->Komorka(w, K::KolAdresat),
            f->Komorka(w, K::KolOpis), aid(f, w)};
}

QStringList kolumna(TForm_Dostawa* f, int k)
{
    QStringList wynik;
    for (int w = 0; w < f->sgPaczki->model()->rowCount(); ++w)
        wynik << f->Komorka(w, k);
    return wynik;
}

QStringList aidy(TForm_Dostawa* f)
{
    QStringList wynik;
    for (int w = 0; w < f->sgPaczki->model()->rowCount(); ++w)
        wynik << aid(f, w);
    return wynik;
}

QString dluga(int n, QChar z = u'x')
{
    return QString(n, z);
}

} // namespace

// The delivery window over a real SQLite file (and PostgreSQL where the server is there),
// driven through its grid's own editors, with every dialog answered by script.
class TestDostawa : public QObject
{
    Q_OBJECT

    std::unique_ptr<Recepcja> r;
    TForm_Dostawa* f = nullptr;

    // The note the window asked the main window to show in its status bar.
    QString notatka() { return r->notatka(); }

    void pokaz()
    {
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
    }

    void wpisz(const QString& kod)
    {
        r->env->ui().answerInput(kod);
        QVERIFY(triggerAction(f, u"aDodaj"_s));
    }

    QModelIndex komorka(int w, int k) { return f->sgPaczki->model()->index(w, k); }

    // The window in front, so that keys and focus reach its controls.
    bool aktywne()
    {
        f->activateWindow();
        return QTest::qWaitForWindowActive(f);
    }

    // Picks `nazwa` in the addressee cell's own drop-down list and ends the edit with Enter.
    void wybierz(int w, const QString& nazwa)
    {
        // Emptied here, the identifier tells when the choice has been handled.
        f->Paczki().UstawAdresata(w, std::nullopt, f->Komorka(w, K::KolAdresat));
        f->sgPaczki->setCurrentIndex(komorka(w, K::KolAdresat));
        f->sgPaczki->edit(komorka(w, K::KolAdresat));
        auto* lista = qobject_cast<QComboBox*>(f->sgPaczki->indexWidget(komorka(w, K::KolAdresat)));
        QVERIFY(lista);
        QVERIFY(!lista->isEditable());
        const int i = lista->findText(nazwa);
        QVERIFY2(i >= 0, qPrintable(nazwa));
        lista->setCurrentIndex(i);
        QTest::keyClick(lista, Qt::Key_Return);
        QTRY_VERIFY(!f->Edycja());
        QTRY_VERIFY(!aid(f, w).isEmpty());
    }

    // Opens the description cell, clicks its ellipsis and returns the multi-line editor.
    QPlainTextEdit* memo(int w)
    {
        f->sgPaczki->setCurrentIndex(komorka(w, K::KolOpis));
        f->sgPaczki->edit(komorka(w, K::KolOpis));
        auto* linia = qobject_cast<QLineEdit*>(f->sgPaczki->indexWidget(komorka(w, K::KolOpis)));
        if (!linia)
            return nullptr;
        auto* wielokropek = linia->findChild<QAction*>(u"aWielokropek"_s);
        if (!wielokropek)
            return nullptr;
        wielokropek->trigger();
        return qobject_cast<QPlainTextEdit*>(f->sgPaczki->indexWidget(komorka(w, K::KolOpis)));
    }

private Q_SLOTS:
    void init()
    {
        r = std::make_unique<Recepcja>();
        f = r->dostawa.get();
    }

    void cleanup()
    {
        if (r->u && f && f->isVisible()) {
            f->Paczki().Wyczysc();
            f->reject();
        }
        r->env->ui().verifyDone();
        r.reset();
        kalm::UstawZegar({});
    }

    void theGridAsItOpens()
    {
        pokaz();
        QCOMPARE(f->windowTitle(), u"Dostawa paczek do recepcji"_s);
        QStringList naglowki;
        for (int k = 0; k < f->sgPaczki->model()->columnCount(); ++k)
            naglowki << f->sgPaczki->model()->headerData(k, Qt::Horizontal).toString();
        QCOMPARE(naglowki,
                 (QStringList{u"L.p."_s, u"Kod paczki"_s, u"Przewoźnik"_s, u"Adresat"_s, u"Opis"_s}));
        // The carrier stands beside the code.
        QCOMPARE(f->sgPaczki->horizontalHeader()->visualIndex(K::KolPrzewoznik), int(K::KolKod) + 1);
        // Wide enough for a long code in the font in use, and never narrower than drawn.
        QCOMPARE(f->sgPaczki->columnWidth(K::KolKod),
                 kalm::grid::columnWidth(f->sgPaczki, 150, u"Kod paczki"_s, kalm::grid::widestCode));
        QVERIFY(f->sgPaczki->columnWidth(K::KolKod) >= 150);
        QCOMPARE(f->sgPaczki->model()->rowCount(), 1);
        QVERIFY(f->cbPowtarzajAdresata->isChecked());
        QVERIFY(!f->aZapisz->isEnabled());
        QVERIFY(!f->aUsun->isEnabled());
        // The addressee list: empty, the new person, then the active persons by surname.
        QCOMPARE(f->Adresaci(), (QStringList{QString(), u"Nowy użytkownik"_s, u"Admin Adam"_s,
                                             u"Bezadresu Ewa"_s, u"Kowalska Anna"_s, u"Nowak Jan"_s}));
        // Cells of a row without a parcel are not edited.
        f->sgPaczki->edit(komorka(0, K::KolKod));
        QVERIFY(!f->Edycja());
    }

    // The first code goes into row 1, later ones are appended and numbered; removing a row
    // leaves the numbers until the next code.
    void codesAppendedAndNumbered()
    {
        pokaz();
        wpisz(u"  A-1 "_s);
        QCOMPARE(wiersz(f, 0), (QStringList{u"1"_s, u"A-1"_s, QString(), QString(), QString()}));
        QCOMPARE(f->sgPaczki->currentIndex().column(), int(K::KolAdresat));
        wpisz(u"A-2"_s);
        wpisz(u"A-3"_s);
        QCOMPARE(kolumna(f, K::KolKod), (QStringList{u"A-1"_s, u"A-2"_s, u"A-3"_s}));
        QCOMPARE(kolumna(f, K::KolLp), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
        QCOMPARE(f->sgPaczki->currentIndex().row(), 2);
        QVERIFY(f->aZapisz->isEnabled());

        // A cancelled or blank answer adds nothing.
        r->env->ui().answerInput(std::nullopt);
        QVERIFY(triggerAction(f, u"aDodaj"_s));
        wpisz(u"   "_s);
        QCOMPARE(f->sgPaczki->model()->rowCount(), 3);

        f->sgPaczki->setCurrentIndex(komorka(1, K::KolKod));
        QVERIFY(triggerAction(f, u"aUsun"_s));
        QCOMPARE(kolumna(f, K::KolLp), (QStringList{u"1"_s, u"3"_s}));
        // Control characters pasted with a code are no part of it.
        wpisz(u"A-\x1b"
              "4\x7f"_s);
        QCOMPARE(kolumna(f, K::KolKod), (QStringList{u"A-1"_s, u"A-3"_s, u"A-4"_s}));
        QCOMPARE(kolumna(f, K::KolLp), (QStringList{u"1"_s, u"2"_s, u"3"_s}));

        // The only row left is blanked, not removed.
        for (int i = 0; i < 3; ++i) {
            f->sgPaczki->setCurrentIndex(komorka(0, K::KolKod));
            QVERIFY(triggerAction(f, u"aUsun"_s));
        }
        QCOMPARE(f->sgPaczki->model()->rowCount(), 1);
        QCOMPARE(wiersz(f, 0), QStringList(5, QString()));
        QVERIFY(!f->aUsun->isEnabled());
        QVERIFY(!f->aZapisz->isEnabled());
    }

    void addresseeRepeatedFromTheLastRow_data()
    {
        QTest::addColumn<bool>("powtarzanie");
        QTest::newRow("ticked") << true;
        QTest::newRow("not ticked") << false;
    }

    // F4 opens the addressee list; Enter on a highlighted name chooses it (the list closes before
    // it takes the highlighted item); Esc leaves the cell as it was.
    void addresseeChosenInTheOpenedList()
    {
        pokaz();
        wpisz(u"L-1"_s);
        // F4 on the cell opens the list at once, as on a combo box.
        const auto otworz = [this] {
            f->sgPaczki->setCurrentIndex(komorka(0, K::KolAdresat));
            f->activateWindow();
            if (!QTest::qWaitForWindowActive(f))
                return static_cast<QComboBox*>(nullptr);
            f->sgPaczki->setFocus();
            QTest::keyClick(f->sgPaczki, Qt::Key_F4);
            return qobject_cast<QComboBox*>(f->sgPaczki->indexWidget(komorka(0, K::KolAdresat)));
        };
        QComboBox* lista = otworz();
        QVERIFY(lista);
        QTRY_VERIFY(lista->view()->isVisible());
        lista->view()->setCurrentIndex(lista->model()->index(lista->findText(u"Nowak Jan"_s), 0));
        QTest::keyClick(lista->view(), Qt::Key_Return);
        QTRY_VERIFY(!f->Edycja());
        QTRY_COMPARE(f->Komorka(0, K::KolAdresat), u"Nowak Jan"_s);
        QTRY_COMPARE(aid(f, 0), QString::number(Recepcja::Jan));

        lista = otworz();
        QVERIFY(lista);
        QTRY_VERIFY(lista->view()->isVisible());
        lista->view()->setCurrentIndex(lista->model()->index(lista->findText(u"Kowalska Anna"_s), 0));
        QTest::keyClick(lista->view(), Qt::Key_Escape);
        QTRY_VERIFY(!f->Edycja());
        QCOMPARE(f->Komorka(0, K::KolAdresat), u"Nowak Jan"_s);
    }

    // The new row takes the addressee of the last row added, wherever the current row is: after
    // a look at an earlier row, or after a refused duplicate that showed its row.
    void addresseeRepeatedFromTheLastRow()
    {
        QFETCH(bool, powtarzanie);
        pokaz();
        f->cbPowtarzajAdresata->setChecked(powtarzanie);
        wpisz(u"B-1"_s);
        wybierz(0, u"Kowalska Anna"_s);
        wpisz(u"B-2"_s);
        wybierz(1, u"Nowak Jan"_s);
        f->sgPaczki->setCurrentIndex(komorka(0, K::KolKod));
        wpisz(u"B-3"_s);
        wpisz(u"b-1"_s);
        QCOMPARE(f->sgPaczki->currentIndex().row(), 0);
        wpisz(u"B-4"_s);
        const QString jan = powtarzanie ? u"Nowak Jan"_s : QString();
        const QString janId = powtarzanie ? QString::number(Recepcja::Jan) : QString();
        QCOMPARE(kolumna(f, K::KolAdresat), (QStringList{u"Kowalska Anna"_s, u"Nowak Jan"_s, jan, jan}));
        QCOMPARE(aidy(f), (QStringList{u"2"_s, u"3"_s, janId, janId}));
        QCOMPARE(f->sgPaczki->currentIndex().row(), 3);
        r->env->ui().takeSounds();

        // The empty item takes the addressee away.
        wybierz(1, QString());
        QCOMPARE(wiersz(f, 1), (QStringList{u"2"_s, u"B-2"_s, QString(), QString(), u"0"_s}));
    }

    void addresseeAndIdentifierTogether_data()
    {
        QTest::addColumn<QString>("koniec");
        QTest::newRow("Enter") << u"Enter"_s;
        QTest::newRow("Tab") << u"Tab"_s;
        QTest::newRow("a click on another cell") << u"klik"_s;
    }

    // However the edit of an addressee ends, the row holds the chosen name and that person's
    // identifier together, never the name beside the previous person's identifier.
    void addresseeAndIdentifierTogether()
    {
        QFETCH(QString, koniec);
        pokaz();
        wpisz(u"K-1"_s);
        wybierz(0, u"Kowalska Anna"_s);
        f->sgPaczki->setCurrentIndex(komorka(0, K::KolAdresat));
        f->sgPaczki->edit(komorka(0, K::KolAdresat));
        auto* lista = qobject_cast<QComboBox*>(f->sgPaczki->indexWidget(komorka(0, K::KolAdresat)));
        QVERIFY(lista);
        lista->setCurrentIndex(lista->findText(u"Nowak Jan"_s));
        // The row as it is when the editor closes, before anything queued runs.
        QStringList przyZamknieciu;
        const auto polaczenie = connect(f->sgPaczki->itemDelegate(), &QAbstractItemDelegate::closeEditor,
                                        this, [&] { przyZamknieciu = wiersz(f, 0); });
        const auto rozlacz = qScopeGuard([&] { disconnect(polaczenie); });
        if (koniec == u"Enter"_s)
            QTest::keyClick(lista, Qt::Key_Return);
        else if (koniec == u"Tab"_s)
            QTest::keyClick(lista, Qt::Key_Tab);
        else
            QTest::mouseClick(f->sgPaczki->viewport(), Qt::LeftButton, {},
                              f->sgPaczki->visualRect(komorka(0, K::KolKod)).center());
        QTRY_VERIFY(!przyZamknieciu.isEmpty());
        QCOMPARE(przyZamknieciu, (QStringList{u"1"_s, u"K-1"_s, u"Nowak Jan"_s, QString(), u"3"_s}));
        QVERIFY(!f->sgPaczki->indexWidget(komorka(0, K::KolAdresat)));
        f->sgPaczki->setCurrentIndex(komorka(0, K::KolKod));
        QTRY_VERIFY(!f->Edycja());
        QCOMPARE(wiersz(f, 0), przyZamknieciu);
        wpisz(u"K-2"_s);
        QCOMPARE(wiersz(f, 1), (QStringList{u"2"_s, u"K-2"_s, u"Nowak Jan"_s, QString(), u"3"_s}));
    }

    void codeRefused_data()
    {
        QTest::addColumn<QString>("kod");
        QTest::addColumn<QString>("komunikat");
        QTest::addColumn<int>("wybrany");
        QTest::newRow("in the grid, other letter case") << u"c-1"_s << u"Taki kod jest już na liście."_s << 0;
        QTest::newRow("waiting at the reception")
            << u"CZEKA-1"_s << u"Taki kod paczki znajduje się na liście paczek na recepcji."_s << 1;
        QTest::newRow("longer than the column")
            << dluga(33, u'7') << u"Kod paczki może mieć najwyżej 32 znaki."_s << 1;
    }

    void codeRefused()
    {
        QFETCH(QString, kod);
        QFETCH(QString, komunikat);
        QFETCH(int, wybrany);
        r->paczka(u"CZEKA-1"_s, Recepcja::Anna);
        r->glowne().OdswiezListe();
        pokaz();
        wpisz(u"C-1"_s);
        wpisz(u"C-2"_s);
        r->env->ui().takeSounds();
        wpisz(kod);
        // Said in the window's note, with the code, and sounded; no box stops the next scan.
        QCOMPARE(f->Notatka->text(), kod + u": "_s + komunikat);
        QVERIFY(f->Notatka->jestOdmowa());
        QCOMPARE(r->env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Failure});
        QCOMPARE(kolumna(f, K::KolKod), (QStringList{u"C-1"_s, u"C-2"_s}));
        QCOMPARE(f->sgPaczki->currentIndex().row(), wybrany);
        // The next code is taken as usual, and the refusal goes.
        wpisz(u"C-3"_s);
        QCOMPARE(kolumna(f, K::KolKod), (QStringList{u"C-1"_s, u"C-2"_s, u"C-3"_s}));
        QVERIFY(f->Notatka->text().isEmpty());
    }

    void codeAccepted_data()
    {
        QTest::addColumn<QString>("kod");
        QTest::newRow("handed out earlier") << u"WYDANA-1"_s;
        QTest::newRow("24 digits") << u"123456789012345678901234"_s;
        QTest::newRow("as long as the column") << dluga(32, u'7');
    }

    // Taken, and shown whole: the code column grows for it, and is as drawn when shown again.
    void codeAccepted()
    {
        QFETCH(QString, kod);
        r->paczka(u"WYDANA-1"_s, Recepcja::Anna, QString(), Recepcja::Jan);
        r->glowne().OdswiezListe();
        pokaz();
        const int szerokosc = f->sgPaczki->columnWidth(K::KolKod);
        wpisz(kod);
        QCOMPARE(kolumna(f, K::KolKod), QStringList{kod});
        QVERIFY(f->aZapisz->isEnabled());
        QCOMPARE(kalm::grid::cutText(f->sgPaczki, komorka(0, K::KolKod)), QString());
        f->Paczki().Wyczysc();
        f->reject();
        pokaz();
        QCOMPARE(f->sgPaczki->columnWidth(K::KolKod), szerokosc);
    }

    // A code made blank in its own cell disables saving.
    void saveDisabledWithABlankCode()
    {
        pokaz();
        wpisz(u"D-1"_s);
        wpisz(u"D-2"_s);
        QVERIFY(f->aZapisz->isEnabled());
        f->sgPaczki->setCurrentIndex(komorka(1, K::KolKod));
        f->sgPaczki->edit(komorka(1, K::KolKod));
        auto* kod = qobject_cast<QLineEdit*>(f->sgPaczki->indexWidget(komorka(1, K::KolKod)));
        QVERIFY(kod);
        QCOMPARE(kod->maxLength(), 32);
        kod->selectAll();
        QTest::keyClicks(kod, u"   "_s);
        QTest::keyClick(kod, Qt::Key_Return);
        QTRY_COMPARE(f->Komorka(1, K::KolKod), u"   "_s);
        QTRY_VERIFY(!f->aZapisz->isEnabled());
    }

    void saveDelivery_data()
    {
        QTest::addColumn<bool>("doAdresata");
        QTest::addColumn<QStringList>("otwarte");
        QTest::newRow("notifications on") << true << QStringList{u"mailto:anna@firma.pl;JAN@firma.pl"_s};
        QTest::newRow("notifications off") << false << QStringList{};
    }

    // One transaction, one time, the operator, AdresatID 0 for a row without addressee, one
    // address per addressee in the order of their first rows; the main window is asked once to
    // read its list again. (Opened from the main window: test_glowne_skaner.)
    void saveDelivery()
    {
        QFETCH(bool, doAdresata);
        QFETCH(QStringList, otwarte);
        r->powiadomienia(doAdresata);
        const int zajety = r->env->ui().busyDepth;
        r->paczka(u"STARA"_s, Recepcja::Ewa);
        r->glowne().OdswiezListe();
        f->cbPowtarzajAdresata->setChecked(false);
        const QDateTime chwila(QDate(2025, 6, 30), QTime(17, 45, 12));
        kalm::UstawZegar([chwila] { return chwila; });
        bool zrobione = false;
        gdyWidoczne([this] { return f; },
                    [&] {
                        wpisz(u"E-1"_s);
                        wybierz(0, u"Kowalska Anna"_s);
                        wpisz(u"E-2"_s);
                        wpisz(u"E-3"_s);
                        wybierz(2, u"Nowak Jan"_s);
                        wpisz(u"E-4"_s);
                        wybierz(3, u"Kowalska Anna"_s);
                        wpisz(u"E-5"_s);
                        wybierz(4, u"Bezadresu Ewa"_s);
                        r->env->ui().answerQuestion(kalm::ui::Button::Yes);
                        QVERIFY(triggerAction(f, u"aZapisz"_s));
                        zrobione = true;
                    });
        const int odswiezenia = r->u->odswiezenia;
        QCOMPARE(f->exec(), int(QDialog::Accepted));
        QVERIFY(zrobione);
        // The row without an addressee was named first, and saved on Yes.
        const QList<ScriptedUi::Question> pytania = r->env->ui().takeQuestions();
        QCOMPARE(pytania.size(), 1);
        QVERIFY2(pytania[0].text.startsWith(u"Paczka bez adresata:\n2. E-2\n\n"_s),
                 qPrintable(pytania[0].text));
        QVERIFY(!f->isVisible());
        QCOMPARE(r->env->ui().takeOpened(), otwarte);
        QCOMPARE(r->wiersze(u"select PKod, OperDostID, AdresatID, Opis, OperWydID, OdbiorcaID, DTWydania "
                            "from Paczki where PKod like 'E-%' order by ID"_s),
                 (QStringList{u"E-1|1|2||||"_s, u"E-2|1|0||||"_s, u"E-3|1|3||||"_s, u"E-4|1|2||||"_s,
                              u"E-5|1|4||||"_s}));
        QCOMPARE(r->wiersze(u"select count(distinct DTDostawy) from Paczki where PKod like 'E-%'"_s),
                 QStringList{u"1"_s});
        QCOMPARE(r->kodyNaLiscie(),
                 (QStringList{u"STARA"_s, u"E-1"_s, u"E-2"_s, u"E-3"_s, u"E-4"_s, u"E-5"_s}));
        // The common time is the clock's, taken at saving.
        kalm::db::DataSet* lista = &r->lista();
        for (int w = 1; w < lista->recordCount(); ++w)
            QCOMPARE(lista->value(w, u"DTDostawy"_s).toDateTime(), chwila);
        QCOMPARE(r->u->odswiezenia, odswiezenia + 1);
        QVERIFY(!r->baza().inTransaction());
        QCOMPARE(r->env->ui().busyDepth, zajety);
        // The main window's status bar says what was done.
        QCOMPARE(notatka(), u"Zapisano 5 paczek"_s);
        // Shown again, the window starts empty.
        pokaz();
        QCOMPARE(f->sgPaczki->model()->rowCount(), 1);
        QCOMPARE(wiersz(f, 0), QStringList(5, QString()));
    }

    // Rows without an addressee are named before a save: nobody would be notified of them nor
    // find them by card. No keeps the window, on the first of them; with addressees chosen
    // nothing is asked.
    void saveAsksAboutRowsWithoutAddressee()
    {
        r->powiadomienia(false);
        pokaz();
        f->cbPowtarzajAdresata->setChecked(false);
        for (int i = 1; i <= 13; ++i)
            wpisz(u"N-%1"_s.arg(i));
        wybierz(0, u"Kowalska Anna"_s);
        wybierz(2, u"Nowak Jan"_s);
        f->sgPaczki->setCurrentIndex(komorka(12, K::KolKod));
        r->env->ui().answerQuestion(kalm::ui::Button::No);
        QVERIFY(triggerAction(f, u"aZapisz"_s));
        const QList<ScriptedUi::Question> pytania = r->env->ui().takeQuestions();
        QCOMPARE(pytania.size(), 1);
        QCOMPARE(pytania[0].title, f->windowTitle());
        QCOMPARE(pytania[0].defaultButton, kalm::ui::Button::No);
        QCOMPARE(
            pytania[0].text,
            u"Paczki bez adresata:\n2. N-2\n4. N-4\n5. N-5\n6. N-6\n7. N-7\n8. N-8\n9. N-9\n10. N-10\n"
            "11. N-11\n12. N-12\n… i 1 więcej\n\nNikt nie dostanie o nich powiadomienia, a przy wydaniu nie "
            "znajdzie ich karta żadnej osoby.\n\nCzy zapisać mimo to?"_s);
        QVERIFY(f->isVisible());
        QCOMPARE(r->wiersze(u"select count(*) from Paczki"_s), QStringList{u"0"_s});
        QCOMPARE(f->sgPaczki->currentIndex().row(), 1);
        QCOMPARE(f->sgPaczki->currentIndex().column(), int(K::KolAdresat));
        QVERIFY(f->aZapisz->isEnabled());

        for (int w = 1; w < 13; ++w)
            if (w != 2)
                f->Paczki().UstawAdresata(w, Recepcja::Ewa, f->Komorka(w, K::KolAdresat));
        QVERIFY(triggerAction(f, u"aZapisz"_s));
        QVERIFY(!f->isVisible());
        QCOMPARE(r->wiersze(u"select count(*) from Paczki where AdresatID > 0"_s), QStringList{u"13"_s});
    }

    void savedThoughTheListCannotBeReadAfter_data()
    {
        QTest::addColumn<int>("rodzaj");
        QTest::newRow("SQLite") << int(kalm::db::Kind::SQLite);
        QTest::newRow("PostgreSQL") << int(kalm::db::Kind::PostgreSQL);
    }

    // The delivery is stored, then reading the main list fails once (its table is away for a
    // moment): the delivery is saved all the same. The window notes what was saved, notifies,
    // empties and closes, and says apart that the list could not be read; each code is stored
    // once. While the list stays unread, the next delivery's check reads it: a code of the saved
    // delivery is refused.
    void savedThoughTheListCannotBeReadAfter()
    {
        QFETCH(int, rodzaj);
        if (kalm::db::Kind(rodzaj) == kalm::db::Kind::PostgreSQL) {
            f = nullptr;
            r.reset();
            r = std::make_unique<Recepcja>(kalm::db::Kind::PostgreSQL);
            KALM_WYMAGAJ_PG(r->brak.isEmpty(), r->brak);
            f = r->dostawa.get();
        }
        r->powiadomienia(true);
        bool zawiedz = false;
        r->u->przedOdswiezeniem = [&] {
            if (!zawiedz)
                return;
            zawiedz = false;
            r->baza().execute({u"alter table Paczki rename to PaczkiNaChwile"_s});
        };
        gdyWidoczne([this] { return f; },
                    [&] {
                        wpisz(u"F-1"_s);
                        wybierz(0, u"Kowalska Anna"_s);
                        wpisz(u"F-2"_s);
                        zawiedz = true;
                        QVERIFY(triggerAction(f, u"aZapisz"_s));
                    });
        QCOMPARE(f->exec(), int(QDialog::Accepted));
        QVERIFY(!f->isVisible());
        const QStringList msgs = r->env->ui().takeMessages();
        QCOMPARE(msgs.size(), 1);
        QVERIFY2(msgs[0].startsWith(
                     u"Dostawę zapisano, ale nie udało się odczytać listy paczek na recepcji:\n"_s) &&
                     msgs[0].contains(u"Paczki"_s, Qt::CaseInsensitive),
                 qPrintable(msgs[0]));
        r->baza().execute({u"alter table PaczkiNaChwile rename to Paczki"_s});
        QCOMPARE(r->wiersze(u"select PKod, AdresatID from Paczki order by ID"_s),
                 (QStringList{u"F-1|2"_s, u"F-2|2"_s}));
        QCOMPARE(r->env->ui().takeOpened(), QStringList{u"mailto:anna@firma.pl"_s});
        QCOMPARE(notatka(), u"Zapisano 2 paczki"_s);
        QVERIFY(!r->lista().isActive());

        pokaz();
        QCOMPARE(f->sgPaczki->model()->rowCount(), 1);
        wpisz(u"F-2"_s);
        QCOMPARE(f->Notatka->text(), u"F-2: Taki kod paczki znajduje się na liście paczek na recepcji."_s);
        QCOMPARE(kolumna(f, K::KolKod), QStringList{QString()});
        QCOMPARE(r->kodyNaLiscie(), (QStringList{u"F-1"_s, u"F-2"_s}));
    }

    // Ctrl+S saves as "Zapisz" does, also while a cell is being edited, whose text is kept.
    void saveWithCtrlS()
    {
        r->powiadomienia(false);
        QCOMPARE(f->aZapisz->toolTip(), u"Zapisz i zamknij (Ctrl+S)"_s);
        QCOMPARE(f->aZapisz->shortcut(), QKeySequence(u"Ctrl+S"_s));
        QString bezKodu;
        gdyWidoczne([this] { return f; },
                    [&] {
                        if (!aktywne())
                            return;
                        // Nothing to save yet: the key does nothing.
                        QTest::keyClick(f->sgPaczki, Qt::Key_S, Qt::ControlModifier);
                        bezKodu = f->isVisible() ? u"open"_s : u"closed"_s;
                        wpisz(u"S-1"_s);
                        wybierz(0, u"Nowak Jan"_s);
                        f->sgPaczki->setCurrentIndex(komorka(0, K::KolOpis));
                        f->sgPaczki->edit(komorka(0, K::KolOpis));
                        auto* opis =
                            qobject_cast<QLineEdit*>(f->sgPaczki->indexWidget(komorka(0, K::KolOpis)));
                        QVERIFY(opis);
                        QTest::keyClicks(opis, u"karton"_s);
                        QTest::keyClick(opis, Qt::Key_S, Qt::ControlModifier);
                    });
        QCOMPARE(f->exec(), int(QDialog::Accepted));
        QCOMPARE(bezKodu, u"open"_s);
        QVERIFY(!f->isVisible());
        QCOMPARE(r->wiersze(u"select PKod, AdresatID, Opis from Paczki where PKod like 'S-%'"_s),
                 QStringList{u"S-1|3|karton"_s});
    }

    void failedSaveRollsBack_data()
    {
        QTest::addColumn<int>("rodzaj");
        QTest::newRow("SQLite, refused by a trigger") << int(kalm::db::Kind::SQLite);
        QTest::newRow("PostgreSQL, a code longer than the column") << int(kalm::db::Kind::PostgreSQL);
    }

    // Nothing of the delivery is stored, the window keeps its rows, and the main list shows
    // what the database has.
    void failedSaveRollsBack()
    {
        QFETCH(int, rodzaj);
        const auto kind = kalm::db::Kind(rodzaj);
        if (kind == kalm::db::Kind::PostgreSQL) {
            f = nullptr;
            r.reset();
            r = std::make_unique<Recepcja>(kind);
            KALM_WYMAGAJ_PG(r->brak.isEmpty(), r->brak);
            f = r->dostawa.get();
        }
        r->paczka(u"STARA"_s, Recepcja::Ewa);
        r->glowne().OdswiezListe();
        pokaz();
        wpisz(u"F-1"_s);
        wybierz(0, u"Kowalska Anna"_s);
        wpisz(u"F-2"_s);
        wpisz(u"F-3"_s);
        QString zly = u"F-3"_s;
        if (kind == kalm::db::Kind::SQLite) {
            r->baza().execute({u"create trigger odmowa before insert on Paczki when new.PKod = 'F-3'"_s,
                               u"begin select raise(abort, 'odmowa zapisu'); end"_s});
        } else {
            // Past the entry check, as an edit of the cell could not do.
            zly = dluga(40, u'9');
            f->UstawKomorke(2, K::KolKod, zly);
        }
        const int zajety = r->env->ui().busyDepth;
        QVERIFY(triggerAction(f, u"aZapisz"_s));
        const QStringList msgs = r->env->ui().takeMessages();
        QCOMPARE(msgs.size(), 1);
        QVERIFY2(msgs[0].startsWith(u"Błąd:\n"_s) && msgs[0].size() > 6, qPrintable(msgs[0]));
        QVERIFY(f->isVisible());
        QCOMPARE(kolumna(f, K::KolKod), (QStringList{u"F-1"_s, u"F-2"_s, zly}));
        QCOMPARE(r->wiersze(u"select PKod from Paczki order by ID"_s), QStringList{u"STARA"_s});
        QCOMPARE(r->kodyNaLiscie(), QStringList{u"STARA"_s});
        QVERIFY(!r->baza().inTransaction());
        QVERIFY(f->aZapisz->isEnabled());
        QCOMPARE(r->env->ui().busyDepth, zajety);
        QVERIFY(r->env->ui().takeOpened().isEmpty());
        QCOMPARE(notatka(), QString());

        // Put right, the same rows save.
        f->UstawKomorke(2, K::KolKod, u"F-9"_s);
        QVERIFY(triggerAction(f, u"aZapisz"_s));
        QVERIFY(!f->isVisible());
        QCOMPARE(notatka(), u"Zapisano 3 paczki"_s);
        QCOMPARE(r->wiersze(u"select PKod, AdresatID from Paczki order by ID"_s),
                 (QStringList{u"STARA|4"_s, u"F-1|2"_s, u"F-2|2"_s, u"F-9|2"_s}));
    }

    // Another program holds the SQLite file (BEGIN EXCLUSIVE) past the wait (half the statement
    // deadline, short here): the save fails naming another workstation, and so does the main
    // list's re-read after it; once the file is free, the same rows save and the list, opened
    // again, shows them.
    void lockedFileThenFreedSaves()
    {
        r->paczka(u"STARA"_s, Recepcja::Ewa);
        r->glowne().OdswiezListe();
        const kalm::db::DeadlineScope termin(r->baza(), std::chrono::seconds(2));
        pokaz();
        wpisz(u"F-1"_s);
        wybierz(0, u"Kowalska Anna"_s);

        QProcess inny;
        inny.start(u"sqlite3"_s, {r->env->parametryBazy().name});
        QVERIFY2(inny.waitForStarted(), "sqlite3 does not start");
        // The tool waits for its lock as a desk would: the desk's own look at the file's change
        // counter, once a second, holds a shared lock for a moment.
        inny.write(".timeout 10000\nBEGIN EXCLUSIVE;\n");
        // Held once a reader that does not wait is refused.
        const auto zajety = [&] {
            bool odmowa = false;
            {
                QSqlDatabase proba = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"kalm-test-proba"_s);
                proba.setDatabaseName(r->env->parametryBazy().name);
                proba.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=0"_s);
                odmowa = proba.open() && !QSqlQuery(proba).exec(u"select count(*) from Paczki"_s);
                proba.close();
            }
            QSqlDatabase::removeDatabase(u"kalm-test-proba"_s);
            return odmowa;
        };
        QTRY_VERIFY_WITH_TIMEOUT(zajety(), 10000);

        QVERIFY(triggerAction(f, u"aZapisz"_s));
        const QStringList msgs = r->env->ui().takeMessages();
        QCOMPARE(msgs.size(), 2);
        const QString zajeta =
            u"Baza danych jest zajęta przez inne stanowisko (czekano 1 s). Spróbuj ponownie za "
            "chwilę.\n(database is locked)"_s;
        QCOMPARE(msgs[0], u"Błąd:\nNie można rozpocząć transakcji:\n"_s + zajeta);
        QVERIFY2(msgs[1].contains(u"Nie można odczytać listy paczek na recepcji:\n"_s + zajeta),
                 qPrintable(msgs[1]));
        QVERIFY(f->isVisible());
        QVERIFY(f->aZapisz->isEnabled());

        inny.write("ROLLBACK;\n.quit\n");
        inny.closeWriteChannel();
        QVERIFY(inny.waitForFinished());

        QVERIFY(triggerAction(f, u"aZapisz"_s));
        QVERIFY(!f->isVisible());
        QCOMPARE(r->wiersze(u"select PKod, AdresatID from Paczki order by ID"_s),
                 (QStringList{u"STARA|4"_s, u"F-1|2"_s}));
        QVERIFY(r->lista().isActive());
        QCOMPARE(r->kodyNaLiscie(), (QStringList{u"STARA"_s, u"F-1"_s}));
    }

    // The server ends the session while the delivery is being written: the message names that
    // (no rollback's error in its place), nothing is stored, and the main list, read again over
    // a new connection, shows what the database holds, not the rows posted before the failure.
    void connectionLostMidSave()
    {
        f = nullptr;
        r.reset();
        r = std::make_unique<Recepcja>(kalm::db::Kind::PostgreSQL);
        KALM_WYMAGAJ_PG(r->brak.isEmpty(), r->brak);
        f = r->dostawa.get();
        r->paczka(u"STARA"_s, Recepcja::Ewa);
        r->baza().execute({u"create function kalm_zerwij() returns trigger as $$ begin "
                           "if NEW.PKod = 'F-3' then perform pg_terminate_backend(pg_backend_pid()); "
                           "end if; return NEW; end $$ language plpgsql"_s});
        r->baza().execute(
            {u"create trigger kalm_zerwij before insert on Paczki for each row execute function kalm_zerwij()"_s});
        r->glowne().OdswiezListe();
        pokaz();
        wpisz(u"F-1"_s);
        wybierz(0, u"Kowalska Anna"_s);
        wpisz(u"F-2"_s);
        wpisz(u"F-3"_s);
        QVERIFY(triggerAction(f, u"aZapisz"_s));
        const QStringList msgs = r->env->ui().takeMessages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0], u"Błąd:\nterminating connection due to administrator command"_s);
        QVERIFY(f->isVisible());
        QVERIFY(!r->baza().inTransaction());
        QCOMPARE(r->wiersze(u"select PKod from Paczki order by ID"_s), QStringList{u"STARA"_s});
        QCOMPARE(r->kodyNaLiscie(), QStringList{u"STARA"_s});

        r->baza().execute({u"drop trigger kalm_zerwij on Paczki"_s});
        QVERIFY(triggerAction(f, u"aZapisz"_s));
        QVERIFY(!f->isVisible());
        QCOMPARE(r->kodyNaLiscie(), (QStringList{u"STARA"_s, u"F-1"_s, u"F-2"_s, u"F-3"_s}));
    }

    void commitCutWhileItWaits_data()
    {
        QTest::addColumn<bool>("mozeSprawdzic");
        QTest::newRow("connected again, finds it kept") << true;
        QTest::newRow("cannot connect again to look") << false;
    }

    // The server ends the session while COMMIT waits for its answer, having kept the delivery
    // ("already committed locally"). Connected again, the desk finds its parcels and goes on as
    // saved: the window closes and notifies, each code stored once. When it cannot connect to
    // look, it says it cannot tell and keeps the rows; "Zapisz" once the server takes
    // connections again finds them kept and stores none twice.
    void commitCutWhileItWaits()
    {
        QFETCH(bool, mozeSprawdzic);
        f = nullptr;
        r.reset();
        r = std::make_unique<Recepcja>(kalm::db::Kind::PostgreSQL);
        KALM_WYMAGAJ_PG(r->brak.isEmpty(), r->brak);
        f = r->dostawa.get();
        r->powiadomienia(true);
        const QString nazwa = r->baza().params().name;
        const auto otworz = qScopeGuard(
            [nazwa] { pgAdmin(u"ALTER DATABASE %1 ALLOW_CONNECTIONS true"_s.arg(nazwa), nullptr); });
        ZawieszonyCommit czeka;
        QVERIFY2(czeka.gotowy, qPrintable(czeka.blad));
        QVERIFY(ZawieszonyCommit::czekaj(r->baza()));
        pokaz();
        wpisz(u"Z-1"_s);
        wybierz(0, u"Kowalska Anna"_s);
        wpisz(u"Z-2"_s);
        wpisz(u"Z-3"_s);
        {
            ZrywaczCommitu zrywacz(nazwa, !mozeSprawdzic);
            QVERIFY(triggerAction(f, u"aZapisz"_s));
            QVERIFY2(zrywacz.zerwany(), qPrintable(zrywacz.blad));
        }
        if (!mozeSprawdzic) {
            const QStringList msgs = r->env->ui().takeMessages();
            QVERIFY2(
                msgs.size() == 2 &&
                    msgs[0].startsWith(
                        u"Błąd:\nPołączenie z bazą danych zerwało się w chwili zatwierdzania i "
                        "nie można sprawdzić, czy dostawę zapisano:\n"_s) &&
                    msgs[0].endsWith(u"\nPonowne „Zapisz” najpierw to sprawdzi: żadna paczka nie zostanie "
                                     "zapisana dwa razy."_s),
                qPrintable(msgs.join(u"\n---\n"_s)));
            QVERIFY(f->isVisible());
            QCOMPARE(kolumna(f, K::KolKod), (QStringList{u"Z-1"_s, u"Z-2"_s, u"Z-3"_s}));
            QVERIFY(r->env->ui().takeOpened().isEmpty());
            QVERIFY(pgAdmin(u"ALTER DATABASE %1 ALLOW_CONNECTIONS true"_s.arg(nazwa), nullptr));
            QVERIFY(triggerAction(f, u"aZapisz"_s));
        }
        QVERIFY(!f->isVisible());
        QCOMPARE(r->env->ui().takeMessages(), QStringList());
        QCOMPARE(notatka(), u"Zapisano 3 paczki"_s);
        QCOMPARE(r->env->ui().takeOpened(), QStringList{u"mailto:anna@firma.pl"_s});
        QCOMPARE(r->wiersze(u"select PKod, AdresatID from Paczki order by ID"_s),
                 (QStringList{u"Z-1|2"_s, u"Z-2|2"_s, u"Z-3|2"_s}));
        QCOMPARE(r->wiersze(u"select count(distinct DTDostawy) from Paczki"_s), QStringList{u"1"_s});
        QCOMPARE(r->kodyNaLiscie(), (QStringList{u"Z-1"_s, u"Z-2"_s, u"Z-3"_s}));
    }

    // Another desk holds the parcels table locked: "Zapisz" waits no longer than the statement
    // deadline (short here), the message names it, nothing is stored, the list shows what the
    // database holds, and once the lock is gone the same rows save.
    void lockHeldElsewhereEndsAtTheDeadline()
    {
        f = nullptr;
        r.reset();
        r = std::make_unique<Recepcja>(kalm::db::Kind::PostgreSQL);
        KALM_WYMAGAJ_PG(r->brak.isEmpty(), r->brak);
        f = r->dostawa.get();
        r->paczka(u"STARA"_s, Recepcja::Ewa);
        r->glowne().OdswiezListe();
        const kalm::db::DeadlineScope termin(r->baza(), std::chrono::seconds(2));
        pokaz();
        wpisz(u"F-1"_s);
        wybierz(0, u"Kowalska Anna"_s);
        wpisz(u"F-2"_s);

        kalm::db::Database inne;
        inne.open(r->baza().params());
        inne.beginTransaction();
        inne.execute({u"lock table Paczki in exclusive mode"_s});
        QVERIFY(triggerAction(f, u"aZapisz"_s));
        QCOMPARE(
            r->env->ui().takeMessages(),
            QStringList{u"Błąd:\nSerwer bazy danych nie odpowiedział w ciągu 2 s. Polecenie przerwano."_s});
        QVERIFY(f->isVisible());
        QVERIFY(r->baza().isOpen());
        QVERIFY(!r->baza().inTransaction());
        QCOMPARE(r->kodyNaLiscie(), QStringList{u"STARA"_s});
        inne.rollback();

        QVERIFY(triggerAction(f, u"aZapisz"_s));
        QVERIFY(!f->isVisible());
        QCOMPARE(r->kodyNaLiscie(), (QStringList{u"STARA"_s, u"F-1"_s, u"F-2"_s}));
    }

    void closeQuestion_data()
    {
        QTest::addColumn<int>("odpowiedz");
        QTest::addColumn<bool>("otwarte");
        QTest::newRow("no keeps the rows") << int(kalm::ui::Button::No) << true;
        QTest::newRow("yes closes") << int(kalm::ui::Button::Yes) << false;
    }

    void closeQuestion()
    {
        QFETCH(int, odpowiedz);
        QFETCH(bool, otwarte);
        pokaz();
        wpisz(u"G-1"_s);
        r->env->ui().answerQuestion(kalm::ui::Button(odpowiedz));
        QTest::keyClick(f->sgPaczki, Qt::Key_Escape);
        const auto pytania = r->env->ui().takeQuestions();
        QCOMPARE(pytania.size(), 1);
        QCOMPARE(pytania[0].title, u"Dostawa paczek do recepcji"_s);
        QCOMPARE(pytania[0].text, u"Czy zamknąć bez zapisu?"_s);
        QCOMPARE(pytania[0].buttons, int(kalm::ui::Button::Yes) | int(kalm::ui::Button::No));
        QCOMPARE(pytania[0].defaultButton, kalm::ui::Button::No);
        QCOMPARE(f->isVisible(), otwarte);
        if (otwarte)
            QCOMPARE(kolumna(f, K::KolKod), QStringList{u"G-1"_s});
        QVERIFY(r->wiersze(u"select PKod from Paczki"_s).isEmpty());

        // An empty grid closes without a question.
        if (otwarte) {
            f->sgPaczki->setCurrentIndex(komorka(0, K::KolKod));
            QVERIFY(triggerAction(f, u"aUsun"_s));
            QVERIFY(triggerAction(f, u"aZamknij"_s));
            QVERIFY(!f->isVisible());
        }
    }

    void newPerson_data()
    {
        QTest::addColumn<bool>("zapisana");
        QTest::newRow("saved") << true;
        QTest::newRow("cancelled") << false;
    }

    // "Nowy użytkownik" adds a person through the person edit window.
    void newPerson()
    {
        QFETCH(bool, zapisana);
        pokaz();
        wpisz(u"H-1"_s);
        auto* edycja = &r->osoby->edycja;
        bool pokazana = false;
        gdyWidoczne([edycja] { return edycja; },
                    [edycja, zapisana, &pokazana] {
                        pokazana = true;
                        QTest::keyClicks(edycja->findChild<QLineEdit*>(u"edtImie"_s), u"Olga"_s);
                        QTest::keyClicks(edycja->findChild<QLineEdit*>(u"edtNazwisko"_s), u"Zawada"_s);
                        edycja->findChild<QPushButton*>(zapisana ? u"btnOK"_s : u"btnAnuluj"_s)->click();
                    });
        wybierz(0, u"Nowy użytkownik"_s);
        QTRY_VERIFY(pokazana && !edycja->isVisible());
        const QStringList id = r->wiersze(u"select ID from Osoby where Nazwisko = 'Zawada'"_s);
        QCOMPARE(id.size(), zapisana ? 1 : 0);
        if (zapisana) {
            QTRY_COMPARE(f->Komorka(0, K::KolAdresat), u"Zawada Olga"_s);
            QCOMPARE(aid(f, 0), id[0]);
            QVERIFY(f->Adresaci().contains(u"Zawada Olga"_s));
            QCOMPARE(r->stan().IdOsoby(u"Zawada Olga"_s), id[0]);
        } else {
            QTRY_COMPARE(f->Komorka(0, K::KolAdresat), QString());
            QCOMPARE(aid(f, 0), u"0"_s);
        }
    }

    void personWindowHoldsNothing_data()
    {
        QTest::addColumn<int>("rodzaj");
        QTest::newRow("SQLite") << int(kalm::db::Kind::SQLite);
        QTest::newRow("PostgreSQL") << int(kalm::db::Kind::PostgreSQL);
    }

    // While the person window of "Nowy użytkownik" is open, nothing is held in the database:
    // another desk's delivery is saved at once. A save of the person that is refused (its table
    // away for a moment) keeps the window with what was typed, and OK again stores the person.
    void personWindowHoldsNothing()
    {
        QFETCH(int, rodzaj);
        if (kalm::db::Kind(rodzaj) == kalm::db::Kind::PostgreSQL) {
            f = nullptr;
            r.reset();
            r = std::make_unique<Recepcja>(kalm::db::Kind::PostgreSQL);
            KALM_WYMAGAJ_PG(r->brak.isEmpty(), r->brak);
            f = r->dostawa.get();
        }
        r->powiadomienia(false);
        kalm::db::Database inneStanowisko;
        inneStanowisko.open(r->baza().params());
        pokaz();
        wpisz(u"H-2"_s);
        auto* edycja = &r->osoby->edycja;
        bool zrobione = false;
        gdyWidoczne([edycja] { return edycja; },
                    [&] {
                        QTest::keyClicks(edycja->findChild<QLineEdit*>(u"edtImie"_s), u"Olga"_s);
                        QTest::keyClicks(edycja->findChild<QLineEdit*>(u"edtNazwisko"_s), u"Zawada"_s);
                        kalm::MagazynPaczek(inneStanowisko)
                            .ZapiszDostawe({{u"INNE-1"_s, Recepcja::Anna, QString()}}, Recepcja::Admin,
                                           QDateTime::currentDateTime());
                        QCOMPARE(r->wiersze(u"select AdresatID from Paczki where PKod = 'INNE-1'"_s),
                                 QStringList{u"2"_s});
                        r->baza().execute({u"alter table Osoby rename to OsobyNaChwile"_s});
                        auto* ok = edycja->findChild<QPushButton*>(u"btnOK"_s);
                        ok->click();
                        QVERIFY(edycja->isVisible());
                        const QStringList msgs = r->env->ui().takeMessages();
                        QCOMPARE(msgs.size(), 1);
                        QVERIFY2(msgs[0].startsWith(u"Błąd (OKC71):\n"_s), qPrintable(msgs[0]));
                        QCOMPARE(edycja->findChild<QLineEdit*>(u"edtNazwisko"_s)->text(), u"Zawada"_s);
                        r->baza().execute({u"alter table OsobyNaChwile rename to Osoby"_s});
                        ok->click();
                        zrobione = true;
                    });
        wybierz(0, u"Nowy użytkownik"_s);
        QTRY_VERIFY(zrobione && !edycja->isVisible());
        QTRY_COMPARE(f->Komorka(0, K::KolAdresat), u"Zawada Olga"_s);
        QCOMPARE(r->wiersze(u"select count(*) from Osoby where Nazwisko = 'Zawada'"_s), QStringList{u"1"_s});
        inneStanowisko.close();
    }

    void description_data()
    {
        QTest::addColumn<QStringList>("linie");
        QTest::addColumn<QString>("zapisany");
        const QString a = dluga(82, u'a');
        const QString b = dluga(82, u'b');
        const QString c = dluga(82, u'c');
        // 246 characters and two line breaks of two: 250 stored.
        QTest::newRow("250 with line breaks") << QStringList{a, b, c} << a + u"\r\n"_s + b + u"\r\n"_s + c;
        QTest::newRow("past the limit, cut at 255")
            << QStringList{a, b, c + u"0123456789"_s} << a + u"\r\n"_s + b + u"\r\n"_s + c + u"01234"_s;
        QTest::newRow("a line break that does not fit")
            << QStringList{a, b, dluga(86, u'c'), u"d"_s}
            << a + u"\r\n"_s + b + u"\r\n"_s + dluga(86, u'c') + u"d"_s;
    }

    // One rule in both windows: CR LF stored, counted as two, 255 at most.
    void description()
    {
        QFETCH(QStringList, linie);
        QFETCH(QString, zapisany);
        const auto pisz = [&](QPlainTextEdit* e) {
            for (int i = 0; i < linie.size(); ++i) {
                if (i > 0)
                    QTest::keyClick(e, Qt::Key_Return);
                QTest::keyClicks(e, linie[i]);
            }
        };

        // The delivery: the ellipsis, the multi-line editor, Ctrl+Enter.
        pokaz();
        wpisz(u"I-1"_s);
        wybierz(0, u"Kowalska Anna"_s);
        QPlainTextEdit* e = memo(0);
        QVERIFY(e);
        QVERIFY(f->EdytorWielowierszowy());
        pisz(e);
        QTest::keyClick(e, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(!f->Edycja());
        QVERIFY(!f->EdytorWielowierszowy());
        QCOMPARE(f->Komorka(0, K::KolOpis), zapisany);
        // Opened again, a description with line breaks keeps to the multi-line editor.
        f->sgPaczki->edit(komorka(0, K::KolOpis));
        QVERIFY(qobject_cast<QPlainTextEdit*>(f->sgPaczki->indexWidget(komorka(0, K::KolOpis))));
        QTest::keyClick(f->sgPaczki->indexWidget(komorka(0, K::KolOpis)), Qt::Key_Escape);
        QTRY_VERIFY(!f->Edycja());
        QVERIFY(triggerAction(f, u"aZapisz"_s));
        QVERIFY(!f->isVisible());
        QCOMPARE(r->wiersze(u"select Opis from Paczki where PKod = 'I-1'"_s), QStringList{zapisany});
        QCOMPARE(notatka(), u"Zapisano 1 paczkę"_s);

        // The parcel edit: the same text typed into its box is stored the same.
        r->glowne().OdswiezListe();
        r->paczka(u"I-2"_s, Recepcja::Anna);
        r->glowne().OdswiezListe();
        QVERIFY(r->lista().locate(u"PKod"_s, u"I-2"_s));
        auto* edycja = r->edycjaPaczki.get();
        gdyWidoczne([edycja] { return edycja; },
                    [&] {
                        pisz(edycja->memOpis);
                        QCOMPARE(edycja->lblLicznik->text(), u"Znaków %1 / 255"_s.arg(zapisany.size()));
                        edycja->btnOK->click();
                    });
        edycja->Edytuj(r->lista().value(u"ID"_s));
        QCOMPARE(r->wiersze(u"select Opis from Paczki where PKod = 'I-2'"_s), QStringList{zapisany});
    }

    // The one-line description editor holds no more than the column.
    // Restoring the program from the task bar is no new showing: the rows entered stay, with
    // their addressees.
    void restoredWindowKeepsTheRows()
    {
        pokaz();
        wpisz(u"R-1"_s);
        wybierz(0, u"Nowak Jan"_s);
        wpisz(u"R-2"_s);
        const QStringList przed{wiersz(f, 0) + wiersz(f, 1)};
        przywroc(f);
        QCOMPARE(f->sgPaczki->model()->rowCount(), 2);
        QCOMPARE(wiersz(f, 0) + wiersz(f, 1), przed);
        QCOMPARE(f->Komorka(0, K::KolAdresat), u"Nowak Jan"_s);
        QVERIFY(f->aZapisz->isEnabled());
    }

    void oneLineDescription()
    {
        pokaz();
        wpisz(u"J-1"_s);
        f->sgPaczki->setCurrentIndex(komorka(0, K::KolOpis));
        f->sgPaczki->edit(komorka(0, K::KolOpis));
        auto* linia = qobject_cast<QLineEdit*>(f->sgPaczki->indexWidget(komorka(0, K::KolOpis)));
        QVERIFY(linia);
        QCOMPARE(linia->maxLength(), 255);
        QTest::keyClicks(linia, u"kruche"_s);
        QTest::keyClick(linia, Qt::Key_Return);
        QTRY_COMPARE(f->Komorka(0, K::KolOpis), u"kruche"_s);
        QVERIFY(!f->EdytorWielowierszowy());
    }

    // The carrier follows the code however it comes into the grid; a code whose check digit is
    // wrong is kept and marked (its cells and the window's note), with no message to answer.
    void carrierBesideTheCode_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sposob");
        QTest::addColumn<QString>("kod");
        QTest::addColumn<QString>("przewoznik");
        QTest::addColumn<bool>("zlaCyfra");
        const int sqlite = int(kalm::db::Kind::SQLite);
        for (const QString& sposob : {u"skaner"_s, u"Dodaj"_s, u"komórka"_s}) {
            const QByteArray s = sposob.toUtf8();
            QTest::newRow(s + ": postal S10")
                << sqlite << sposob << u"RR123456785PL"_s << u"Poczta Polska"_s << false;
            QTest::newRow(s + ": S10, wrong digit")
                << sqlite << sposob << u"RR123456784PL"_s << u"Poczta Polska"_s << true;
            QTest::newRow(s + ": unknown shape") << sqlite << sposob << u"PKG-1"_s << QString() << false;
        }
        QTest::newRow("komórka: UPS, wrong digit")
            << sqlite << u"komórka"_s << u"1Z999AA10123456785"_s << u"UPS"_s << true;
        QTest::newRow("PostgreSQL, skaner: S10, wrong digit")
            << int(kalm::db::Kind::PostgreSQL) << u"skaner"_s << u"RR123456784PL"_s << u"Poczta Polska"_s
            << true;
    }

    void carrierBesideTheCode()
    {
        QFETCH(int, kind);
        QFETCH(QString, sposob);
        QFETCH(QString, kod);
        QFETCH(QString, przewoznik);
        QFETCH(bool, zlaCyfra);
        if (kind != int(kalm::db::Kind::SQLite)) {
            f = nullptr;
            r.reset();
            r = std::make_unique<Recepcja>(kalm::db::Kind(kind));
            KALM_WYMAGAJ_PG(r->brak.isEmpty(), r->brak);
            f = r->dostawa.get();
        }
        r->powiadomienia(false);
        pokaz();
        // A flagged code before: a good one clears the note, a flagged one says its own code.
        f->KodOdczytany(u"AA473124828GB"_s);
        QVERIFY(f->Notatka->jestOdmowa());
        if (sposob == u"skaner"_s) {
            f->KodOdczytany(kod);
        } else if (sposob == u"Dodaj"_s) {
            wpisz(kod);
        } else {
            wpisz(u"ZMIEN-1"_s);
            QCOMPARE(f->Komorka(1, K::KolPrzewoznik), QString());
            f->sgPaczki->setCurrentIndex(komorka(1, K::KolKod));
            f->sgPaczki->edit(komorka(1, K::KolKod));
            auto* edytor = qobject_cast<QLineEdit*>(f->sgPaczki->indexWidget(komorka(1, K::KolKod)));
            QVERIFY(edytor);
            edytor->selectAll();
            QTest::keyClicks(edytor, kod);
            QTest::keyClick(edytor, Qt::Key_Return);
            QTRY_VERIFY(!f->Edycja());
        }
        QCOMPARE(f->Komorka(1, K::KolKod), kod);
        QCOMPARE(f->Komorka(1, K::KolPrzewoznik), przewoznik);
        QCOMPARE(f->Komorka(0, K::KolPrzewoznik), u"Poczta zagraniczna"_s);
        for (const int k : {int(K::KolKod), int(K::KolPrzewoznik)}) {
            const QModelIndex i = komorka(1, k);
            QCOMPARE(i.data(Qt::BackgroundRole).isValid(), zlaCyfra);
            QCOMPARE(i.data(Qt::ToolTipRole).toString(),
                     zlaCyfra ? TForm_Dostawa::TekstZlejCyfry : QString());
            QVERIFY(komorka(0, k).data(Qt::BackgroundRole).isValid());
        }
        QVERIFY(f->Notatka->isVisible());
        QCOMPARE(f->Notatka->jestOdmowa(), zlaCyfra);
        QCOMPARE(f->Notatka->text(), zlaCyfra ? kod + u": "_s + TForm_Dostawa::TekstZlejCyfry : QString());
        // The carrier's cell is never edited.
        f->sgPaczki->setCurrentIndex(komorka(1, K::KolPrzewoznik));
        f->sgPaczki->edit(komorka(1, K::KolPrzewoznik));
        QVERIFY(!f->Edycja());
        QVERIFY(r->env->ui().messages.isEmpty());

        // Both codes are saved as they are (without addressees, as confirmed).
        QVERIFY(f->aZapisz->isEnabled());
        r->env->ui().answerQuestion(kalm::ui::Button::Yes);
        QVERIFY(triggerAction(f, u"aZapisz"_s));
        QTRY_VERIFY(!f->isVisible());
        QCOMPARE(r->wiersze(u"select PKod from Paczki order by ID"_s),
                 (QStringList{u"AA473124828GB"_s, kod}));
        // Shown again, nothing is marked.
        pokaz();
        QVERIFY(!f->Notatka->jestOdmowa());
        QCOMPARE(f->Notatka->text(), QString());
    }

    void tabMovesBetweenEditableCells_data()
    {
        QTest::addColumn<int>("wiersz");
        QTest::addColumn<int>("kolumna");
        // "": no editor open; "edytor": the cell's own editor; "memo": the multi-line description.
        QTest::addColumn<QString>("edytor");
        QTest::addColumn<bool>("naprzod");
        // The cell current afterwards (the grid keeps the focus), or -1 and the control that
        // has the focus when it left the grid.
        QTest::addColumn<int>("doWiersza");
        QTest::addColumn<int>("doKolumny");
        QTest::addColumn<QString>("fokus");

        const QString siatka = u"sgPaczki"_s;
        QTest::newRow("Tab: code to addressee")
            << 0 << int(K::KolKod) << u""_s << true << 0 << int(K::KolAdresat) << siatka;
        QTest::newRow("Tab: code being edited to addressee")
            << 1 << int(K::KolKod) << u"edytor"_s << true << 1 << int(K::KolAdresat) << siatka;
        QTest::newRow("Tab: addressee to description")
            << 0 << int(K::KolAdresat) << u""_s << true << 0 << int(K::KolOpis) << siatka;
        QTest::newRow("Tab: addressee list open to description")
            << 0 << int(K::KolAdresat) << u"edytor"_s << true << 0 << int(K::KolOpis) << siatka;
        QTest::newRow("Tab: description to the next row's code")
            << 0 << int(K::KolOpis) << u""_s << true << 1 << int(K::KolKod) << siatka;
        QTest::newRow("Tab: description being edited to the next row's code")
            << 0 << int(K::KolOpis) << u"edytor"_s << true << 1 << int(K::KolKod) << siatka;
        QTest::newRow("Tab: multi-line description to the next row's code")
            << 0 << int(K::KolOpis) << u"memo"_s << true << 1 << int(K::KolKod) << siatka;
        QTest::newRow("Tab: carrier (never edited) to addressee")
            << 0 << int(K::KolPrzewoznik) << u""_s << true << 0 << int(K::KolAdresat) << siatka;
        QTest::newRow("Shift+Tab: carrier to code")
            << 1 << int(K::KolPrzewoznik) << u""_s << false << 1 << int(K::KolKod) << siatka;
        QTest::newRow("Tab: number to its row's code")
            << 1 << int(K::KolLp) << u""_s << true << 1 << int(K::KolKod) << siatka;
        QTest::newRow("Tab: the last cell leaves the grid")
            << 1 << int(K::KolOpis) << u""_s << true << -1 << -1 << u"aDodaj"_s;
        QTest::newRow("Tab: the last cell being edited leaves the grid")
            << 1 << int(K::KolOpis) << u"edytor"_s << true << -1 << -1 << u"aDodaj"_s;
        QTest::newRow("Shift+Tab: addressee to code")
            << 1 << int(K::KolAdresat) << u""_s << false << 1 << int(K::KolKod) << siatka;
        QTest::newRow("Shift+Tab: addressee list open to code")
            << 1 << int(K::KolAdresat) << u"edytor"_s << false << 1 << int(K::KolKod) << siatka;
        QTest::newRow("Shift+Tab: code to the previous row's description")
            << 1 << int(K::KolKod) << u""_s << false << 0 << int(K::KolOpis) << siatka;
        QTest::newRow("Shift+Tab: code being edited to the previous row's description")
            << 1 << int(K::KolKod) << u"edytor"_s << false << 0 << int(K::KolOpis) << siatka;
        QTest::newRow("Shift+Tab: number to the previous row's description")
            << 1 << int(K::KolLp) << u""_s << false << 0 << int(K::KolOpis) << siatka;
        QTest::newRow("Shift+Tab: multi-line description to addressee")
            << 1 << int(K::KolOpis) << u"memo"_s << false << 1 << int(K::KolAdresat) << siatka;
        QTest::newRow("Shift+Tab: the first cell leaves the grid")
            << 0 << int(K::KolKod) << u""_s << false << -1 << -1 << u"cbPowtarzajAdresata"_s;
        QTest::newRow("Shift+Tab: the first cell being edited leaves the grid")
            << 0 << int(K::KolKod) << u"edytor"_s << false << -1 << -1 << u"cbPowtarzajAdresata"_s;
    }

    // Tab and Shift+Tab go from one editable cell of a two-row delivery to the next (an open
    // editor ends with its text kept) and leave the grid only from its last or first cell.
    void tabMovesBetweenEditableCells()
    {
        QFETCH(int, wiersz);
        QFETCH(int, kolumna);
        QFETCH(QString, edytor);
        QFETCH(bool, naprzod);
        QFETCH(int, doWiersza);
        QFETCH(int, doKolumny);
        QFETCH(QString, fokus);
        pokaz();
        QVERIFY(aktywne());
        wpisz(u"T-1"_s);
        wpisz(u"T-2"_s);
        QCOMPARE(f->sgPaczki->model()->rowCount(), 2);
        f->sgPaczki->setFocus();
        f->sgPaczki->setCurrentIndex(komorka(wiersz, kolumna));
        QWidget* cel = f->sgPaczki;
        if (edytor == u"memo"_s) {
            cel = memo(wiersz);
        } else if (!edytor.isEmpty()) {
            f->sgPaczki->edit(komorka(wiersz, kolumna));
            cel = f->sgPaczki->indexWidget(komorka(wiersz, kolumna));
        }
        QVERIFY(cel);
        QTRY_COMPARE(QApplication::focusWidget(), cel);
        // The edit in progress is kept (the addressee list has no text of its own).
        const bool piszacy = cel != f->sgPaczki && kolumna != K::KolAdresat;
        if (piszacy)
            QTest::keyClicks(cel, u"Z"_s);
        const QString przed = f->Komorka(wiersz, kolumna);
        if (naprzod)
            QTest::keyClick(cel, Qt::Key_Tab);
        else
            QTest::keyClick(cel, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(!f->Edycja());
        if (piszacy)
            QCOMPARE(f->Komorka(wiersz, kolumna), kolumna == K::KolKod ? u"Z"_s : przed + u"Z"_s);
        QWidget* teraz = QApplication::focusWidget();
        QVERIFY(teraz);
        const auto* przycisk = qobject_cast<QToolButton*>(teraz);
        const QString nazwa = przycisk && przycisk->defaultAction() ? przycisk->defaultAction()->objectName()
                                                                    : teraz->objectName();
        QCOMPARE(nazwa, fokus);
        if (doWiersza >= 0) {
            QCOMPARE(f->sgPaczki->currentIndex().row(), doWiersza);
            QCOMPARE(f->sgPaczki->currentIndex().column(), doKolumny);
        }
        QCOMPARE(f->sgPaczki->model()->rowCount(), 2);
        QVERIFY(r->env->ui().messages.isEmpty());
    }

    void spaceAfterTabGoesIntoTheDescription_data()
    {
        QTest::addColumn<bool>("listaOtwarta");
        QTest::newRow("addressee cell") << false;
        QTest::newRow("addressee list open") << true;
    }

    // Tab from the addressee, then a description starting with a space: the space is the
    // description's, it does not press "Dodaj" and leave the rest to become a parcel code.
    void spaceAfterTabGoesIntoTheDescription()
    {
        QFETCH(bool, listaOtwarta);
        pokaz();
        QVERIFY(aktywne());
        wpisz(u"P-1"_s);
        wybierz(0, u"Kowalska Anna"_s);
        f->sgPaczki->setFocus();
        f->sgPaczki->setCurrentIndex(komorka(0, K::KolAdresat));
        QWidget* cel = f->sgPaczki;
        if (listaOtwarta) {
            f->sgPaczki->edit(komorka(0, K::KolAdresat));
            cel = f->sgPaczki->indexWidget(komorka(0, K::KolAdresat));
            QVERIFY(cel);
        }
        QTest::keyClick(cel, Qt::Key_Tab);
        QTRY_VERIFY(!f->Edycja());
        for (const QChar z : u" ostroznie szklo"_s)
            QTest::keyClicks(QApplication::focusWidget(), QString(z));
        QVERIFY(f->Edycja());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!f->Edycja());
        QCOMPARE(f->sgPaczki->model()->rowCount(), 1);
        QCOMPARE(wiersz(f, 0), (QStringList{u"1"_s, u"P-1"_s, u"Kowalska Anna"_s, u" ostroznie szklo"_s,
                                            QString::number(Recepcja::Anna)}));
    }

    // Each control is in the tab order and tells assistive technology its name.
    void everyControlByKeyboardWithAName()
    {
        pokaz();
        int sprawdzone = 0;
        const QStringList braki = brakiDostepnosci(f, {}, &sprawdzone);
        QVERIFY2(braki.isEmpty(), qPrintable(braki.join(u"; "_s)));
        QVERIFY(sprawdzone >= 5);
    }
};

QTEST_MAIN(TestDostawa)
#include "test_dostawa.moc"
