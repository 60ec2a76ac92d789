// The grid model over a real SQLite data set: columns, banding, selection kept in step with
// the data set both ways, and a failing cell that never throws into the painting.

#include "platform/grid/DataSetModel.h"

#include "ScriptedUi.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Script.h"
#include "platform/error/Error.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace kalm::db;

// Each test gets its own SQLite file, with the project schema applied in init.
class TestDataSetModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void columnsAndBanding();
    void selectionFollowsDataSet();
    void selectionThroughAFilteringProxy();
    void rowFilter();
    void failingCellShowsOneMessageAfterPainting();

private:
    void addParcel(const QString& kod, const QDateTime& dostawa, const QVariant& opis = QVariant());
    std::unique_ptr<DataSet> dataSet(const QString& sql);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Database> db;
};

void TestDataSetModel::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    const QString file = dir->filePath(u"kalm.sqlite"_s);
    // An empty file is created first and only then opened as the SQLite database.
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    db = std::make_unique<Database>();
    db->open({Kind::SQLite, QString(), file, QString(), QString()});
    QFile schema(QStringLiteral(KALM_SOURCE_DIR "/db/schema-sqlite.sql"));
    QVERIFY(schema.open(QIODevice::ReadOnly));
    // Running the schema script creates Paczki and the other tables the tests insert into.
    runScript(*db, QString::fromUtf8(schema.readAll()));
}

void TestDataSetModel::cleanup()
{
    // The database goes first, so its file is closed before the temporary folder holding it is
    // removed.
    db.reset();
    dir.reset();
}

void TestDataSetModel::addParcel(const QString& kod, const QDateTime& dostawa, const QVariant& opis)
{
    // Every parcel gets AdresatID 7, which is the number failingCellShowsOneMessageAfterPainting
    // expects in its message.
    db->execute({u"insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy, Opis)"_s,
                 u"values (:PKod, 1, 7, :DTDostawy, :Opis)"_s},
                {{u"PKod"_s, kod}, {u"DTDostawy"_s, dostawa}, {u"Opis"_s, opis}});
}

std::unique_ptr<DataSet> TestDataSetModel::dataSet(const QString& sql)
{
    auto ds = std::make_unique<DataSet>(db.get());
    ds->setSql({sql});
    return ds;
}

void TestDataSetModel::columnsAndBanding()
{
    addParcel(u"K1"_s, QDateTime(QDate(2024, 3, 5), QTime(14, 7)), u"pierwsza"_s);
    addParcel(u"K2"_s, QDateTime(QDate(2024, 3, 6), QTime(9, 15)));
    auto ds = dataSet(u"select * from Paczki order by ID"_s);
    // The computed value is the row index plus one, so row 1 shows "2".
    ds->addCalculatedField(u"_Lp"_s, [](const DataSet&, int row) { return QVariant(row + 1); });
    ds->open();
    DataSetModel model(ds.get());
    // Each entry gives a title, a field, a width, and optionally an alignment and visibility. The
    // field "opis" is lower case, yet column 4 reads the Opis value, and columnOf("pkod") finds
    // column 1.
    model.setColumns({{u"L.p."_s, u"_Lp"_s, 40, Qt::AlignCenter, true},
                      {u"Kod paczki"_s, u"PKod"_s, 120},
                      {u"ID"_s, u"ID"_s, 40, Qt::AlignCenter, false},
                      {u"Data i czas dostawy"_s, u"DTDostawy"_s, 130},
                      {u"Opis"_s, u"opis"_s, 300}});
    model.setBanded(true);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 5);
    QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), u"Data i czas dostawy"_s);
    QCOMPARE(model.data(model.index(1, 0)).toString(), u"2"_s);
    // DTDostawy is shown as day-month-year followed by hours and minutes.
    QCOMPARE(model.data(model.index(0, 3)).toString(), u"05-03-2024 14:07"_s);
    QCOMPARE(model.data(model.index(0, 4)).toString(), u"pierwsza"_s);
    QCOMPARE(model.data(model.index(1, 4)).toString(), QString());
    QCOMPARE(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    // A column given no alignment defaults to left with vertical centring.
    QCOMPARE(model.data(model.index(0, 1), Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignLeft | Qt::AlignVCenter));
    QCOMPARE(model.data(model.index(0, 1), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
    // Banding leaves even rows white and gives odd rows the light grey (245, 245, 245).
    QCOMPARE(model.data(model.index(1, 1), Qt::BackgroundRole).value<QColor>(), QColor(245, 245, 245));
    QCOMPARE(model.columnOf(u"pkod"_s), 1);

    QTableView view;
    // attach applies the widths and hidden flags and puts the view in single-row selection.
    model.attach(&view);
    QCOMPARE(view.columnWidth(0), 40);
    QCOMPARE(view.columnWidth(3), 130);
    QVERIFY(view.isColumnHidden(2));
    QVERIFY(!view.isColumnHidden(1));
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view.selectionMode(), QAbstractItemView::SingleSelection);
    model.setColumnVisible(u"ID"_s, true);
    model.setColumnVisible(u"Opis"_s, false);
    QVERIFY(!view.isColumnHidden(2));
    QVERIFY(view.isColumnHidden(4));
    QCOMPARE(model.columnCount(), 5); // hidden columns stay in the model
}

void TestDataSetModel::selectionFollowsDataSet()
{
    for (const QString& kod : {u"A"_s, u"B"_s, u"C"_s})
        addParcel(kod, QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    // No inserted parcel sets OdbiorcaID, so all three rows match the query.
    auto ds = dataSet(u"select * from Paczki where OdbiorcaID is NULL order by ID"_s);
    DataSetModel model(ds.get());
    model.setColumns({{u"Kod paczki"_s, u"PKod"_s, 120}, {u"Opis"_s, u"Opis"_s, 300}});
    QTableView view;
    model.attach(&view);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // The set is opened after attach, so the model sees the opening and selects row 0.
    ds->open();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(view.currentIndex().row(), 0);

    // Data set to view.
    QVERIFY(ds->locate(u"PKod"_s, u"C"_s));
    QCOMPARE(view.currentIndex().row(), 2);
    QVERIFY(view.selectionModel()->isRowSelected(2, QModelIndex()));

    // View to data set: a click on a row.
    const QRect cell = view.visualRect(model.index(1, 0));
    // A click on the second row moves the data set's current row to 1.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(ds->currentRow(), 1);
    QCOMPARE(ds->value(u"PKod"_s).toString(), u"B"_s);
    QCOMPARE(view.selectionModel()->selectedRows().size(), 1);

    // An appended row shows at the end and is selected.
    ds->append();
    ds->setValue(u"PKod"_s, u"D"_s);
    ds->setValue(u"DTDostawy"_s, QDateTime(QDate(2024, 3, 2), QTime(10, 0)));
    ds->post();
    // The posted append shows up as a fourth row and becomes current.
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.data(model.index(3, 0)).toString(), u"D"_s);
    QCOMPARE(view.currentIndex().row(), 3);

    // An edit shows in its row.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ds->edit();
    ds->setValue(u"Opis"_s, u"zmieniony"_s);
    ds->post();
    QVERIFY(!changed.isEmpty());
    QCOMPARE(model.data(model.index(3, 1)).toString(), u"zmieniony"_s);

    // Close empties the grid; reopening fills it and selects the first row.
    ds->close();
    QCOMPARE(model.rowCount(), 0);
    ds->open();
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(view.currentIndex().row(), 0);
}

// The view shows a proxy that hides rows: rows are mapped both ways, and a current row the
// proxy hides leaves the view without one.
void TestDataSetModel::selectionThroughAFilteringProxy()
{
    for (const QString& kod : {u"A1"_s, u"B1"_s, u"A2"_s, u"B2"_s, u"A3"_s})
        addParcel(kod, QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    auto ds = dataSet(u"select * from Paczki order by ID"_s);
    DataSetModel model(ds.get());
    model.setColumns({{u"Kod paczki"_s, u"PKod"_s, 120}, {u"Opis"_s, u"Opis"_s, 300, Qt::AlignLeft, false}});
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    // The default filter column 0 is PKod, so A1, A2 and A3 stay visible: data set rows 0, 2 and
    // 4.
    proxy.setFilterFixedString(u"A"_s);
    QTableView view;
    // With a proxy, the view shows the proxy, and widths and hidden flags are still set by column.
    model.attach(&view, &proxy);
    QCOMPARE(view.model(), &proxy);
    QCOMPARE(view.columnWidth(0), 120);
    QVERIFY(view.isColumnHidden(1));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    ds->open();
    QCOMPARE(proxy.rowCount(), 3);
    QCOMPARE(view.currentIndex().row(), 0);

    // View to data set: the second row shown is the third of the data set.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(proxy.index(1, 0)).center());
    // Proxy row 1 is A2, which is row 2 of the data set.
    QCOMPARE(ds->currentRow(), 2);
    QCOMPARE(ds->value(u"PKod"_s).toString(), u"A2"_s);

    // Data set to view.
    QVERIFY(ds->locate(u"PKod"_s, u"A3"_s));
    QCOMPARE(view.currentIndex().row(), 2);
    QVERIFY(view.selectionModel()->isRowSelected(2, QModelIndex()));
    QVERIFY(ds->locate(u"PKod"_s, u"B2"_s));
    // B2 is hidden by the proxy, so the view has no current row. The data set still moves to it.
    QVERIFY(!view.currentIndex().isValid());
    QVERIFY(view.selectionModel()->selectedRows().isEmpty());
    QCOMPARE(ds->value(u"PKod"_s).toString(), u"B2"_s);
}

// The model's own filter: only the rows listed, in step with the data set both ways, every row
// again when cleared or when the data set is opened anew.
void TestDataSetModel::rowFilter()
{
    for (const QString& kod : {u"A1"_s, u"B1"_s, u"A2"_s, u"B2"_s, u"A3"_s})
        addParcel(kod, QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    auto ds = dataSet(u"select * from Paczki order by ID"_s);
    DataSetModel model(ds.get());
    model.setColumns({{u"Kod paczki"_s, u"PKod"_s, 120}});
    QTableView view;
    model.attach(&view);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    ds->open();
    const auto kody = [&] {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.index(r, 0).data().toString();
        return out;
    };
    QCOMPARE(kody(), (QStringList{u"A1"_s, u"B1"_s, u"A2"_s, u"B2"_s, u"A3"_s}));

    ds->setCurrentRow(3); // "B2", left out next
    // Data set row 3 (B2) is current but not listed, so the view ends up with no current index.
    model.setRowFilter(std::vector<int>{0, 2, 4});
    QVERIFY(model.rowFilterSet());
    QCOMPARE(kody(), (QStringList{u"A1"_s, u"A2"_s, u"A3"_s}));
    // Model row 1 maps to data set row 2. Model row 3 lies past the three rows shown, so it maps
    // to -1.
    QCOMPARE(model.dataSetRow(1), 2);
    QCOMPARE(model.dataSetRow(3), -1);
    QVERIFY(!model.index(3, 0).isValid());
    QVERIFY(!view.currentIndex().isValid());

    // View to data set, and back.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(2, 0)).center());
    // Model row 2 is the third listed row, data set row 4 (A3).
    QCOMPARE(ds->currentRow(), 4);
    QVERIFY(ds->locate(u"PKod"_s, u"A2"_s));
    QCOMPARE(view.currentIndex().row(), 1);
    QVERIFY(view.selectionModel()->isRowSelected(1, QModelIndex()));

    // A row shown changes in place; one left out changes nothing shown.
    QSignalSpy zmiany(&model, &QAbstractItemModel::dataChanged);
    ds->edit();
    ds->setValue(u"Opis"_s, u"x"_s);
    ds->post();
    QVERIFY(!zmiany.isEmpty());
    for (const QList<QVariant>& z : std::as_const(zmiany))
        QCOMPARE(z.at(0).toModelIndex().row(), 1);
    zmiany.clear();
    QVERIFY(ds->locate(u"PKod"_s, u"B1"_s));
    ds->edit();
    ds->setValue(u"Opis"_s, u"y"_s);
    ds->post();
    // B1 is filtered out, so editing it emits no dataChanged.
    QVERIFY(zmiany.isEmpty());
    QVERIFY(ds->locate(u"PKod"_s, u"A3"_s));

    model.setRowFilter(std::nullopt);
    QVERIFY(!model.rowFilterSet());
    QCOMPARE(kody().size(), 5);
    // Clearing the filter restores all five rows. A3, still current, is back at row 4.
    QCOMPARE(view.currentIndex().row(), 4);

    model.setRowFilter(std::vector<int>{1});
    ds->open();
    // Opening the data set again drops the filter that was set just before.
    QVERIFY(!model.rowFilterSet());
    QCOMPARE(kody().size(), 5);
}

void TestDataSetModel::failingCellShowsOneMessageAfterPainting()
{
    kalm::test::ScriptedUiGuard ui;
    for (int i = 0; i < 20; ++i)
        addParcel(u"P%1"_s.arg(i), QDateTime(QDate(2024, 3, 1), QTime(8, i)));
    auto ds = dataSet(u"select * from Paczki order by ID"_s);
    bool painting = false;
    // Odd rows throw, so rows 1, 3, 5 and so on fail. Each failure names AdresatID 7.
    ds->addCalculatedField(u"_Adresat"_s, [](const DataSet& s, int row) -> QVariant {
        if (row % 2)
            throw kalm::Error(u"Nie ma osoby %1."_s.arg(s.value(row, u"AdresatID"_s).toInt()));
        return u"Nowak Ewa"_s;
    });
    // The message comes after the painting that met the failure, never inside it.
    ui->onMessage = [&](const QString&) { QVERIFY(!painting); };
    ds->open();
    DataSetModel model(ds.get());
    model.setColumns({{u"Kod paczki"_s, u"PKod"_s, 120}, {u"Adresat"_s, u"_Adresat"_s, 200}});

    // The view subclass raises the painting flag only for the duration of the base class's
    // paintEvent.
    struct View : QTableView {
        bool* painting;
        void paintEvent(QPaintEvent* e) override
        {
            *painting = true;
            QTableView::paintEvent(e);
            *painting = false;
        }
    } view;
    view.painting = &painting;
    model.attach(&view);
    QTest::ignoreMessage(QtWarningMsg, "Grid cell: Nie ma osoby 7.");
    // Exactly one warning is ignored, and any further "Grid cell" warning fails the test. So among
    // the ten failing rows, only the first failure is reported.
    QTest::failOnWarning(QRegularExpression(u"Grid cell"_s));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(!ui->messages.isEmpty());
    // Every further painting meets the same failures and stays quiet.
    for (int i = 0; i < 3; ++i) {
        view.viewport()->repaint();
        view.scrollToBottom();
        QTest::qWait(20);
    }
    QCOMPARE(ui->takeMessages(), QStringList{u"Nie ma osoby 7."_s});
    // A failing cell shows an empty string, while even rows keep their computed value.
    QCOMPARE(model.data(model.index(1, 1)).toString(), QString());
    QCOMPARE(model.data(model.index(0, 1)).toString(), u"Nowak Ewa"_s);

    view.close();
    QVERIFY(!view.isVisible());

    // A new opening may report again.
    QTest::ignoreMessage(QtWarningMsg, "Grid cell: Nie ma osoby 7.");
    ds->open();
    QCOMPARE(model.data(model.index(1, 1)).toString(), QString());
    QTRY_VERIFY(!ui->messages.isEmpty());
    QCOMPARE(ui->takeMessages(), QStringList{u"Nie ma osoby 7."_s});
    ui->verifyDone();
}

QTEST_MAIN(TestDataSetModel)
#include "test_datasetmodel.moc"
