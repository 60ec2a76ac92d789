/*
 * Checks that DopasujKolumny fits a report's column captions and detail components to the grid's
 * visible columns. Each test parses a fresh report from inline JSON and passes a list of columns,
 * each given as caption, field, width and visibility. It then looks components up by name and
 * compares their left edge, width, visibility and caption.
 */
#include "registers/WydrukPaczek.h"

#include "platform/report/ReportTemplate.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm::report;
using namespace kalm;

namespace {

// A report whose region is 10 units wide, with a caption and a data component per column and
// the memo for the description.
Report raport()
{
    // The captions Text1 to Text4 take the columns in list order, while the detail components are
    // tied to columns by field. DMOpis is third in the band but ends up beside Text4, because
    // "Opis" is the fourth column in the first test.
    const QByteArray json = R"({"format": "kalm-report", "version": 1, "reports": [{
        "name": "Report1",
        "page": {"regions": [{"name": "Region1", "width": 10, "height": 100, "bands": [
            {"kind": "columnHeader", "height": 5, "components": [
                {"name": "Text1", "type": "text", "width": 1, "height": 5},
                {"name": "Text2", "type": "text", "width": 1, "height": 5},
                {"name": "Text3", "type": "text", "width": 1, "height": 5},
                {"name": "Text4", "type": "text", "width": 1, "height": 5}]},
            {"kind": "detail", "height": 5, "components": [
                {"name": "DT_Lp", "type": "data", "field": "_Lp", "width": 1, "height": 5},
                {"name": "DTPKod", "type": "data", "field": "PKod", "width": 1, "height": 5},
                {"name": "DMOpis", "type": "memo", "field": "Opis", "width": 1, "height": 5},
                {"name": "DT_Adresat", "type": "data", "field": "_Adresat", "width": 1, "height": 5}]}]}]}}]})";
    return ReportFile::parse(json, u"test.rav"_s).report(u"Report1"_s);
}

} // namespace

// The report's columns follow the grid's visible ones.
class TestWydrukPaczek : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Visible widths 40 + 40 + 120 = 200 share the 10-unit region, so 40 becomes 2 and 120 becomes
    // 6.
    void columnsShareTheRegion()
    {
        Report r = raport();
        DopasujKolumny(r, u"Report1"_s,
                       {{u"L.p."_s, u"_Lp"_s, 40, true},
                        {u"Kod"_s, u"PKod"_s, 40, true},
                        {u"Ukryta"_s, u"_Adresat"_s, 300, false},
                        {u"Opis"_s, u"Opis"_s, 120, true}});
        // One expected component: its name in the report, its left edge and width in region units,
        // and whether it is shown.
        struct Oczekiwane {
            const char* nazwa;
            double left, width;
            bool visible;
        };
        // Widths 2, 2 and 6, each 0.05 (0.5 % of 10) narrower, at 0, 2 and 4; the hidden column
        // takes no room.
        const QList<Oczekiwane> oczekiwane = {{"Text1", 0, 1.95, true}, {"DT_Lp", 0, 1.95, true},
                                              {"Text2", 2, 1.95, true}, {"DTPKod", 2, 1.95, true},
                                              {"Text3", 4, 0, false},   {"DT_Adresat", 4, 0, false},
                                              {"Text4", 4, 5.95, true}, {"DMOpis", 4, 5.95, true}};
        // A missing component fails under its own name before it is dereferenced.
        for (const Oczekiwane& o : oczekiwane) {
            const Component* c = r.findComponent(QLatin1String(o.nazwa));
            QVERIFY2(c, o.nazwa);
            // 1.95 and 5.95 come out of floating-point arithmetic, so they are compared within a
            // tolerance rather than exactly.
            QVERIFY2(qAbs(c->left - o.left) < 1e-9, o.nazwa);
            QVERIFY2(qAbs(c->width - o.width) < 1e-9,
                     qPrintable(u"%1: %2"_s.arg(QLatin1String(o.nazwa)).arg(c->width)));
            QVERIFY2(c->visible == o.visible, o.nazwa);
        }
        // A hidden column still gets its caption, placed by list position: "Ukryta", the third
        // entry, lands on Text3.
        QCOMPARE(r.findComponent(u"Text4"_s)->text, u"Opis"_s);
        QCOMPARE(r.findComponent(u"Text3"_s)->text, u"Ukryta"_s);
    }

    void hiddenDescriptionRemovesItsMemo()
    {
        Report r = raport();
        DopasujKolumny(r, u"Report1"_s,
                       {{u"L.p."_s, u"_Lp"_s, 40, true}, {u"Opis"_s, u"Opis"_s, 250, false}});
        QVERIFY(!r.findComponent(u"DMOpis"_s));
        // "L.p." is the only visible column, so it gets all 10 units less the 0.05 margin, which
        // is 9.95.
        QCOMPARE(r.findComponent(u"DT_Lp"_s)->width, 10 - 0.05); // the rest takes the whole region
    }

    void nothingToLayOut()
    {
        // No visible width, or another report's page: the report stays as designed.
        for (const QString& nazwa : {u"Report1"_s, u"Report2"_s}) {
            // Each pass builds a new report, because DopasujKolumny changes the one it is given.
            Report r = raport();
            // For Report1, "L.p." is hidden and "Opis" has width 0, so the visible width adds up
            // to 0. For Report2, "L.p." is shown, but no report of that name is in the parsed
            // report.
            DopasujKolumny(
                r, nazwa,
                {{u"L.p."_s, u"_Lp"_s, 40, nazwa == u"Report2"_s}, {u"Opis"_s, u"Opis"_s, 0, true}});
            // 1.0 is the width from the JSON, which shows that nothing was moved.
            QCOMPARE(r.findComponent(u"DT_Lp"_s)->width, 1.0);
            QVERIFY(r.findComponent(u"DMOpis"_s));
        }
    }
};

QTEST_GUILESS_MAIN(TestWydrukPaczek)
#include "test_wydrukpaczek.moc"
