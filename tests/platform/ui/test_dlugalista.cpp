#include "platform/ui/DlugaLista.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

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
};

QTEST_MAIN(TestDlugaLista)
#include "test_dlugalista.moc"
