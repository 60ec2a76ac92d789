// Column widths that follow the font, the last column taking the rest of the view, and cut
// cells showing their whole text as a tooltip, on real views and item models.

#include "platform/grid/GridColumns.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

const QString code = u"00004722270012345678"_s;

QStandardItemModel* rows(QObject* parent, const QStringList& texts)
{
    auto* model = new QStandardItemModel(0, int(texts.size()), parent);
    QList<QStandardItem*> row;
    for (const QString& t : texts)
        row << new QStandardItem(t);
    model->appendRow(row);
    return model;
}

} // namespace

class TestGridColumns : public QObject
{
    Q_OBJECT

    QFont font0;

private Q_SLOTS:
    void initTestCase() { font0 = QApplication::font(); }
    void cleanup()
    {
        QToolTip::hideText();
        QApplication::setFont(font0);
    }

    void widthsFollowTheFont_data()
    {
        QTest::addColumn<int>("points");
        QTest::newRow("8 pt") << 8;
        QTest::newRow("12 pt") << 12;
        QTest::newRow("20 pt") << 20;
    }

    // A code column holds the code and its header whole; every column grows with the font
    // and none gets narrower than drawn.
    void widthsFollowTheFont()
    {
        QFETCH(int, points);
        QFont font(u"DejaVu Sans"_s);
        font.setPointSize(points);
        QApplication::setFont(font);
        QTableView view;
        QFont bold = view.horizontalHeader()->font();
        bold.setBold(true);
        view.horizontalHeader()->setFont(bold);
        view.setModel(rows(&view, {code, u"Nowak Anna"_s}));

        const int codeWidth = kalm::grid::columnWidth(&view, 100, u"Kod paczki"_s, kalm::grid::widestCode);
        const QFontMetrics fm = view.fontMetrics();
        QVERIFY2(codeWidth >= fm.horizontalAdvance(code), qPrintable(QString::number(codeWidth)));
        QVERIFY(codeWidth >= view.horizontalHeader()->fontMetrics().horizontalAdvance(u"Kod paczki"_s));
        view.setColumnWidth(0, codeWidth);
        QCOMPARE(kalm::grid::cutText(&view, view.model()->index(0, 0)), QString());

        const int nameWidth = kalm::grid::columnWidth(&view, 120, QString());
        QVERIFY(nameWidth >= 120);
        // Letters of a larger font take more room than the drawn widths allowed for.
        const double letter = fm.horizontalAdvance(u"abcdefghijklmnopqrstuvwxyz"_s) / 26.0;
        if (letter > 7)
            QVERIFY2(nameWidth >= 120 * letter / 6.0 - 1, qPrintable(QString::number(nameWidth)));
        // A long header is never cut.
        const QString caption = u"Operator wydania"_s;
        QVERIFY(kalm::grid::columnWidth(&view, 20, caption) >
                view.horizontalHeader()->fontMetrics().horizontalAdvance(caption));
    }

    void lastColumnTakesTheRest()
    {
        QTableView view;
        view.setModel(rows(&view, {u"a"_s, u"b"_s, u"c"_s, u"ukryta"_s}));
        view.resize(600, 300);
        view.setColumnWidth(0, 50);
        view.setColumnWidth(1, 70);
        view.setColumnWidth(2, 700); // wider than the rest of the view
        view.setColumnHidden(3, true);
        kalm::grid::stretchLastColumn(&view);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.columnWidth(2), view.viewport()->width() - 120);
        QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
        QCOMPARE(view.horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
        // A column before it can still be widened by the user; the last one gives way.
        view.horizontalHeader()->resizeSection(0, 150);
        QTRY_COMPARE(view.columnWidth(2), view.viewport()->width() - 220);
    }

    void cutCellShowsItsTextAsTooltip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::newRow("fits") << u"Nowak"_s << false;
        QTest::newRow("too long") << u"Konstantynopolitańczykiewiczówna Bożydara"_s << true;
        QTest::newRow("two lines") << u"Kruche\nNie rzucać"_s << true;
        QTest::newRow("empty") << QString() << false;
    }

    void cutCellShowsItsTextAsTooltip()
    {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        QTableView view;
        view.setModel(rows(&view, {text, u"x"_s}));
        view.setColumnWidth(0, 120);
        kalm::grid::showCutTextsAsTooltips(&view);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QModelIndex cell = view.model()->index(0, 0);
        QCOMPARE(kalm::grid::cutText(&view, cell), cut ? text : QString());
        QVERIFY(!QToolTip::isVisible());
        const QPoint at = view.visualRect(cell).center();
        QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &help);
        // The tooltip is shown (or not) while the event is handled.
        QCOMPARE(QToolTip::isVisible(), cut);
        if (cut)
            QCOMPARE(QToolTip::text(), text);
    }
};

QTEST_MAIN(TestGridColumns)
#include "test_gridcolumns.moc"
