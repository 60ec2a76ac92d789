/*
 * Checks the report-template loader against the shipped template and against small hand-made JSON
 * files. Data-driven cases load each report by name, look up pages, regions and components, and
 * compare their layout flags. Other cases feed faulty JSON to ReportFile::parse and match the
 * error text, whose prefix names the file path given. Further cases show that edits to one Report
 * do not reach the next one taken from the same ReportFile, that parameters match without regard
 * to letter case, and that findTemplateFile prefers the installed share folder over the program's
 * own folder.
 */
#include "ReportFixtures.h"
#include "platform/error/Error.h"
#include "platform/report/ReportTemplate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using kalm::report::Component;
using kalm::report::ComponentKind;
using kalm::report::Report;
using kalm::report::ReportFile;

namespace {

// The error text of `f`, or a failure when it does not throw.
template <typename F> QString errorOf(F&& f)
{
    // Only kalm::Error is caught and turned into its text; any other exception is not caught here
    // and escapes into the test.
    try {
        f();
    } catch (const kalm::Error& e) {
        return e.text();
    }
    // Returned when the call succeeds, so a startsWith or contains check against an expected error
    // fails instead of passing.
    return u"(no error)"_s;
}

// A file with one report whose page holds `components` in the detail band of Region1.
QByteArray oneReport(const QByteArray& components)
{
    // The caller passes comma-separated component objects without the brackets. The result is a
    // minimal file: report "R", one 100 by 100 region and one detail band. The page has no name in
    // the JSON; the expected errors show the loader calling it "R.Page1".
    return R"({"format": "kalm-report", "version": 1, "reports": [{"name": "R", "page": {
              "regions": [{"name": "Region1", "width": 100, "height": 100,
                "bands": [{"kind": "detail", "height": 5, "components": [)" +
           components + "]}]}]}}]}";
}

} // namespace

class TestReportTemplate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The register finds these names in both reports of the shipped template.
    void shippedTemplateHoldsWhatTheRegisterLaysOut_data()
    {
        // Orientation is stored as int so the enum fits a QTest column; regionWidth is compared
        // with Region1's width, and the paint rectangle below is taken in millimetres.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<double>("regionWidth");
        QTest::newRow("Report1") << u"Report1"_s << int(QPageLayout::Landscape) << 277.0;
        QTest::newRow("Report2") << u"Report2"_s << int(QPageLayout::Portrait) << 190.0;
    }

    void shippedTemplateHoldsWhatTheRegisterLaysOut()
    {
        QFETCH(QString, name);
        QFETCH(int, orientation);
        QFETCH(double, regionWidth);
        Report r = kalm::report::loadReport(kalm::test::shippedTemplate(), name);
        QCOMPARE(int(r.page.orientation), orientation);
        // Pages are looked up by the report-qualified name, e.g. "Report1" gives "Report1.Page1".
        kalm::report::Page* page = r.findPage(name + u".Page1"_s);
        QVERIFY(page);
        kalm::report::Region* region = page->findRegion(u"Region1"_s);
        QVERIFY(region);
        QCOMPARE(region->width, regionWidth);
        // The page and the region fit inside the margins.
        const QRectF paint = r.page.pageLayout().paintRect(QPageLayout::Millimeter);
        // The 1e-6 slack absorbs floating-point rounding in the paint rectangle, so a region that
        // fits exactly still passes.
        QVERIFY(region->left + region->width <= paint.width() + 1e-6);
        QVERIFY(region->top + region->height <= paint.height() + 1e-6);

        // Captions Text1 to Text10 must all exist, be text components and wrap.
        for (int i = 1; i <= 10; ++i) {
            const Component* caption = page->findComponent(u"Text"_s + QString::number(i));
            QVERIFY2(caption, qPrintable(u"Text%1"_s.arg(i)));
            QCOMPARE(caption->kind, ComponentKind::Text);
            QVERIFY(caption->wrap);
        }
        // Each field has a data component named "DT" plus the field, bound to that field.
        const QStringList fields = {u"_Lp"_s,          u"ID"_s,           u"PKod"_s,
                                    u"DTDostawy"_s,    u"_OperDostawy"_s, u"DTWydania"_s,
                                    u"_OperWydania"_s, u"_Adresat"_s,     u"_Odbiorca"_s};
        for (const QString& field : fields) {
            const Component* data = page->findComponent(u"DT"_s + field);
            QVERIFY2(data, qPrintable(field));
            QCOMPARE(data->kind, ComponentKind::Data);
            QCOMPARE(data->field, field);
            // Numbers, the code and the dates print whole; names wrap.
            QCOMPARE(data->whole, !field.startsWith(u'_') || field == u"_Lp"_s);
            QCOMPARE(data->wrap, field.startsWith(u"_O"_s) || field.startsWith(u"_A"_s));
        }
        const Component* memo = page->findComponent(u"DMOpis"_s);
        QVERIFY(memo);
        QCOMPARE(memo->kind, ComponentKind::Memo);
        QCOMPARE(memo->field, u"Opis"_s);
        // Exactly these three parameter names, in this order.
        QCOMPARE(r.parameters.keys(), (QStringList{u"Data"_s, u"Filtr"_s, u"Ilosc"_s}));
    }

    void faultsAreNamed_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        // Truncated JSON. This row's expected text is the common prefix itself, with %1 filled by
        // the path in faultsAreNamed.
        QTest::newRow("not JSON") << QByteArray(R"({"format": "kalm-report", "version": 1,)")
                                  << u"Błędny plik szablonu raportu \"%1\": "_s;
        QTest::newRow("another format") << QByteArray(R"({"format": "rave", "version": 1, "reports": []})")
                                        << u"\"format\" musi być \"kalm-report\""_s;
        QTest::newRow("no reports") << QByteArray(R"({"format": "kalm-report", "version": 1})")
                                    << u"brak \"reports\""_s;
        // A fault inside a page carries the full path before the reason: report, page, region,
        // band, component.
        QTest::newRow("unknown component")
            << oneReport(R"({"name": "X", "type": "chart"})")
            << u"raport \"R\": strona \"R.Page1\": obszar \"Region1\": pasmo \"detail\": składnik \"X\": "
               u"nieznany rodzaj \"chart\""_s;
        QTest::newRow("data without a field")
            << oneReport(R"({"name": "DTPKod", "type": "data"})") << u"składnik \"DTPKod\": brak \"field\""_s;
        QTest::newRow("negative width") << oneReport(R"({"name": "T", "type": "text", "width": -1})")
                                        << u"\"width\" musi być liczbą nieujemną"_s;
        // Names clash regardless of letter case: "T" and "t" count as one name, and the error
        // quotes the second spelling.
        QTest::newRow("two components of one name")
            << oneReport(R"({"name": "T", "type": "text"}, {"name": "t", "type": "text"})")
            << u"dwa składniki o nazwie \"t\""_s;
    }

    void faultsAreNamed()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        // Every fault is checked twice: first the shared prefix naming the path, then the row's
        // own part.
        const QString text = errorOf([&] { ReportFile::parse(json, u"/x/WykazPaczek.rav"_s); });
        QVERIFY2(text.startsWith(u"Błędny plik szablonu raportu \"/x/WykazPaczek.rav\": "_s),
                 qPrintable(text));
        QVERIFY2(text.contains(expected.arg(u"/x/WykazPaczek.rav"_s)), qPrintable(text));
    }

    void missingFileAndMissingReport()
    {
        // A name in the temp folder expected to be absent. The error must start with the
        // unopenable-file text quoting the full path.
        const QString missing = QDir::temp().filePath(u"nie-ma-takiego.rav"_s);
        QVERIFY(errorOf([&] {
                    ReportFile::load(missing);
                }).startsWith(u"Nie można otworzyć pliku szablonu raportu \"%1\": "_s.arg(missing)));
        const ReportFile file = ReportFile::load(kalm::test::shippedTemplate());
        // Report names come back in the order the file lists them.
        QCOMPARE(file.reportNames(), (QStringList{u"Report1"_s, u"Report2"_s}));
        QCOMPARE(errorOf([&] { file.report(u"Report3"_s); }),
                 u"Brak raportu \"Report3\" w pliku szablonu \"%1\""_s.arg(kalm::test::shippedTemplate()));
    }

    void componentsAreFoundChangedAndRemoved()
    {
        const ReportFile file = ReportFile::load(kalm::test::shippedTemplate());
        // Report lookup ignores case, and so does findComponent below: "text3" finds "Text3".
        Report r = file.report(u"report1"_s); // names regardless of letter case
        Component* caption = r.findComponent(u"text3"_s);
        QVERIFY(caption);
        // Pointer taken before the removal, so the later comparison shows that removing a sibling
        // leaves it pointing at the same component.
        Component* opis = r.findComponent(u"DMOpis"_s);
        caption->left = 12.5;
        caption->width = 40;
        caption->visible = false;
        caption->text = u"Kod"_s;
        // Removal succeeds once; the second attempt returns false because the name is gone.
        QVERIFY(r.removeComponent(u"DTPKod"_s));
        QVERIFY(!r.findComponent(u"DTPKod"_s));
        QVERIFY(!r.removeComponent(u"DTPKod"_s));
        // Other components stay where they were found.
        QCOMPARE(opis, r.findComponent(u"DMOpis"_s));
        QCOMPARE(r.findComponent(u"Text3"_s)->left, 12.5);
        QCOMPARE(r.findComponent(u"Text3"_s)->text, u"Kod"_s);
        QVERIFY(!r.findComponent(u"Text3"_s)->visible);
        // Lookups for names the template lacks return null.
        QVERIFY(!r.findPage(u"Report1.Page2"_s));
        QVERIFY(!r.findRegion(u"Region2"_s));

        // The next print starts from the file again.
        Report fresh = file.report(u"Report1"_s);
        // The removed component and the caption's original text and visibility are back.
        QVERIFY(fresh.findComponent(u"DTPKod"_s));
        QCOMPARE(fresh.findComponent(u"Text3"_s)->text, u"Kod paczki"_s);
        QVERIFY(fresh.findComponent(u"Text3"_s)->visible);
    }

    void parametersAreSetByNameRegardlessOfCase()
    {
        Report r = kalm::report::loadReport(kalm::test::shippedTemplate(), u"Report2"_s);
        // "ilosc" updates the existing "Ilosc" entry; "Inny" matches no parameter and is added.
        r.setParameter(u"ilosc"_s, u"300"_s);
        r.setParameter(u"Inny"_s, u"x"_s);
        QCOMPARE(r.parameter(u"Ilosc"_s), u"300"_s);
        // The stored key keeps the template's spelling, "Ilosc".
        QCOMPARE(r.parameters.value(u"Ilosc"_s), u"300"_s);
        QCOMPARE(r.parameter(u"INNY"_s), u"x"_s);
        // An unknown name gives a null QString.
        QCOMPARE(r.parameter(u"Brak"_s), QString());
    }

    void templateIsFoundInstalledOrBesideTheProgram()
    {
        QTemporaryDir dir;
        const QString bin = dir.filePath(u"bin"_s);
        const QString share = dir.filePath(u"share/kalm"_s);
        QVERIFY(QDir().mkpath(bin));
        const QString beside = bin + u"/WykazPaczek.rav"_s;
        // Nothing exists in either place yet, and the result is still the path beside the program.
        // The trailing slash on the folder is accepted.
        QCOMPARE(kalm::report::findTemplateFile(bin + u"/"_s, u"WykazPaczek.rav"_s), beside);

        QVERIFY(QDir().mkpath(share));
        QVERIFY(QFile::copy(kalm::test::shippedTemplate(), share + u"/WykazPaczek.rav"_s));
        // Given without the trailing slash, the folder still leads to the installed copy under
        // share/kalm, next to bin.
        QCOMPARE(kalm::report::findTemplateFile(bin, u"WykazPaczek.rav"_s), share + u"/WykazPaczek.rav"_s);

        // The installed one comes first; one beside the program is the build tree's.
        QVERIFY(QFile::copy(kalm::test::shippedTemplate(), beside));
        QCOMPARE(kalm::report::findTemplateFile(bin + u"/"_s, u"WykazPaczek.rav"_s),
                 share + u"/WykazPaczek.rav"_s);
        QVERIFY(QFile::remove(share + u"/WykazPaczek.rav"_s));
        // With the installed copy gone, the copy beside the program is found again.
        QCOMPARE(kalm::report::findTemplateFile(bin + u"/"_s, u"WykazPaczek.rav"_s), beside);
    }
};

QTEST_MAIN(TestReportTemplate)
#include "test_reporttemplate.moc"
