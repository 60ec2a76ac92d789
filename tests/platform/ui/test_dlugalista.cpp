#include "platform/ui/DlugaLista.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;
using kalm::ui::DlugaLista;

// The list of every active person, dropped down and chosen from by keyboard, as at the desk.
class TestDlugaLista : public QObject
{
    Q_OBJECT

    static constexpr int ile = 45000;
    static QString nazwa(int i) { return QStringLiteral("Nazwisko%1 Imię").arg(i, 5, 10, QLatin1Char('0')); }
    static QString najdluzsza() { return QStringLiteral("Wielkopolska-Szczebrzeszyńska Maria Magdalena"); }

private Q_SLOTS:
    void chosenByKeyboard_data()
    {
        QTest::addColumn<int>("klawisz");
        QTest::addColumn<int>("wybrana");
        // Enter takes the name typed; Esc leaves the one chosen before.
        QTest::newRow("Enter") << int(Qt::Key_Return) << 40000;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 30000;
    }
    void chosenByKeyboard()
    {
        QFETCH(int, klawisz);
        QFETCH(int, wybrana);
        QWidget okno;
        auto* uklad = new QVBoxLayout(&okno);
        auto* lista = new DlugaLista(&okno);
        uklad->addWidget(lista);
        uklad->addStretch(1);
        lista->setFixedWidth(120);
        lista->setMaxVisibleItems(32);
        QStringList nazwy;
        for (int i = 0; i < ile; ++i)
            nazwy << (i == 12345 ? najdluzsza() : nazwa(i));
        lista->addItems(nazwy);
        lista->setCurrentIndex(30000);
        okno.resize(300, 700);
        okno.show();
        QVERIFY(QTest::qWaitForWindowExposed(&okno));
        QSignalSpy wybrano(lista, &QComboBox::activated);

        lista->setFocus();
        QTest::keyClick(lista, Qt::Key_F4);
        QAbstractItemView* widok = lista->view();
        QTRY_VERIFY(widok->isVisible());
        // Opened on the current name, highlighted and in sight.
        QCOMPARE(widok->currentIndex().row(), 30000);
        QVERIFY(widok->selectionModel()->isSelected(widok->currentIndex()));
        const QRect wiersz = widok->visualRect(widok->currentIndex());
        QVERIFY(wiersz.top() >= 0 && wiersz.bottom() < widok->viewport()->height());
        // Wider than the box: the longest name is not cut.
        QVERIFY(widok->viewport()->width() >= widok->fontMetrics().horizontalAdvance(najdluzsza()));
        QVERIFY(widok->window()->width() > lista->width());

        // A name typed key by key is highlighted.
        const QString cel = nazwa(40000);
        for (const QChar c : cel)
            QTest::sendKeyEvent(QTest::Click, widok, Qt::Key(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
        QCOMPARE(widok->currentIndex().data().toString(), cel);

        QTest::keyClick(widok, Qt::Key(klawisz));
        QTRY_VERIFY(!widok->isVisible());
        QCOMPARE(lista->currentIndex(), wybrana);
        QCOMPARE(wybrano.size(), klawisz == Qt::Key_Return ? 1 : 0);
        // Open again: on the name chosen.
        QTest::keyClick(lista, Qt::Key_F4);
        QTRY_VERIFY(widok->isVisible());
        QCOMPARE(widok->currentIndex().row(), wybrana);
        QTest::keyClick(widok, Qt::Key_Escape);
        QTRY_VERIFY(!widok->isVisible());
    }

    // Typing a name in the closed list goes to it without its Polish letters, a name with the
    // letters as typed first.
    void typedWithoutPolishLetters_data()
    {
        QTest::addColumn<QStringList>("nazwy");
        QTest::addColumn<QString>("wpisane");
        QTest::addColumn<QString>("wybrana");
        const QStringList osoby{QString(), u"Nowy użytkownik"_s, u"Wiśniewska Anna"_s, u"Zając Piotr"_s,
                                u"Żak Jan"_s};
        QTest::newRow("zak finds Żak") << osoby << u"Zak"_s << u"Żak Jan"_s;
        QTest::newRow("lower case") << osoby << u"wisn"_s << u"Wiśniewska Anna"_s;
        QTest::newRow("with the letters") << osoby << u"zają"_s << u"Zając Piotr"_s;
        QTest::newRow("the letters as typed first")
            << (osoby + QStringList{u"Zakrzewski Adam"_s}) << u"zak"_s << u"Zakrzewski Adam"_s;
        QTest::newRow("nobody: stays") << osoby << u"q"_s << QString();
    }
    void typedWithoutPolishLetters()
    {
        QFETCH(QStringList, nazwy);
        QFETCH(QString, wpisane);
        QFETCH(QString, wybrana);
        QWidget okno;
        auto* lista = new DlugaLista(&okno);
        lista->addItems(nazwy);
        okno.show();
        QVERIFY(QTest::qWaitForWindowExposed(&okno));
        lista->setFocus();
        // Key by key, Polish letters too.
        for (const QChar c : wpisane)
            QTest::sendKeyEvent(QTest::Click, lista, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QCOMPARE(lista->currentText(), wybrana);
    }

    // Editable, the box completes a name typed without its Polish letters; Enter takes the
    // completion, and only the next Enter reaches the window's default button.
    void editableCompletes()
    {
        QDialog okno;
        auto* uklad = new QVBoxLayout(&okno);
        auto* lista = new DlugaLista(&okno);
        lista->setEditable(true);
        lista->setInsertPolicy(QComboBox::NoInsert);
        lista->addItems({u"Wiśniewska Anna"_s, u"Zając Piotr"_s, u"Zalewski Jan"_s, u"Żak Jan"_s});
        lista->setCurrentIndex(1);
        auto* ok = new QPushButton(u"OK"_s, &okno);
        ok->setDefault(true);
        QSignalSpy klikniete(ok, &QPushButton::clicked);
        uklad->addWidget(lista);
        uklad->addWidget(ok);
        okno.show();
        QVERIFY(QTest::qWaitForWindowActive(&okno));
        lista->setFocus();
        QLineEdit* e = lista->lineEdit();
        e->selectAll();

        QTest::keyClicks(lista, u"zak"_s);
        QCOMPARE(e->text(), u"Żak Jan"_s);
        QCOMPARE(e->selectedText(), u" Jan"_s);
        QCOMPARE(lista->currentIndex(), 3);
        // Backspace takes the completion away and completes nothing.
        QTest::keyClick(lista, Qt::Key_Backspace);
        QCOMPARE(e->text(), u"Żak"_s);
        QVERIFY(!e->hasSelectedText());
        QTest::keyClick(lista, Qt::Key_Backspace);
        QCOMPARE(e->text(), u"Ża"_s);
        // Typing on: the first name that begins so.
        QTest::keyClicks(lista, u"l"_s);
        QCOMPARE(e->text(), u"Zalewski Jan"_s);
        QTest::keyClick(lista, Qt::Key_Return);
        QCOMPARE(e->text(), u"Zalewski Jan"_s);
        QVERIFY(!e->hasSelectedText());
        QCOMPARE(klikniete.size(), 0);
        QTest::keyClick(lista, Qt::Key_Return);
        QCOMPARE(klikniete.size(), 1);

        // F4 opens the list at the name the typed text begins.
        e->setText(u"wi"_s);
        QTest::keyClick(lista, Qt::Key_F4);
        QAbstractItemView* widok = lista->view();
        QTRY_VERIFY(widok->isVisible());
        QCOMPARE(widok->currentIndex().row(), 0);
        QTest::keyClick(widok, Qt::Key_Escape);
        QTRY_VERIFY(!widok->isVisible());
    }
};

QTEST_MAIN(TestDlugaLista)
#include "test_dlugalista.moc"
