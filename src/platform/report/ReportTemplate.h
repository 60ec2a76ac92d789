#pragma once

#include <QFont>
#include <QList>
#include <QMap>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <list>
#include <vector>

namespace kalm::report {

// A report template: pages, regions, bands and named components, all measured in millimetres.
// The file format is described in docs/report-templates.md. Names (of reports, pages, regions,
// components and parameters) are compared without regard to letter case.

enum class ComponentKind {
    Text, // fixed text or the value of a parameter, drawn as it is (line breaks kept)
    Data, // one field of the current row, one line, cut to the width
    Memo, // a field (or parameter) wrapped over as many lines as it needs; its band grows
};

struct Component {
    QString name;
    ComponentKind kind = ComponentKind::Text;
    // Left from the region's left edge, top from the band's top.
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    bool visible = true;
    // Text: the fixed text; "{page}" and "{pages}" stand for the page number and the page count.
    QString text;
    // Text, Memo: a parameter shown instead of the fixed text.
    QString parameter;
    // Data, Memo: the field of the current row.
    QString field;
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft;
    // Data: never cut; the column is widened to its longest text (and its caption's) at the
    // other columns' cost.
    bool whole = false;
    // Text, Data: a text too wide for one line wraps over lines and grows its band, as a memo
    // does.
    bool wrap = false;
};

enum class BandKind {
    PageHeader,   // at the top of every page
    ColumnHeader, // under the page header on every page: the column captions
    Detail,       // once per row; rows flow over as many pages as they need
    PageFooter,   // at the bottom of every page
};

struct Band {
    BandKind kind = BandKind::Detail;
    double height = 0;
    bool lineBelow = false;
    // A list, so that removing one component leaves pointers to the others valid.
    std::list<Component> components;
};

struct Region {
    QString name;
    // From the top left corner of the page's printable area (inside the margins).
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    std::vector<Band> bands;

    const Band* band(BandKind kind) const;
};

struct Page {
    QString name;
    QPageSize pageSize = QPageSize(QPageSize::A4);
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins; // left, top, right, bottom
    std::vector<Region> regions;

    QPageLayout pageLayout() const;
    Region* findRegion(const QString& name);
    // A component on any region of the page; nullptr when there is none of that name.
    Component* findComponent(const QString& name);
    // Removes the component from this page; false when there was none of that name.
    bool removeComponent(const QString& name);
};

// One report, as opened from its file: changes to it never reach the file.
class Report
{
public:
    QString name;
    Page page;
    // Parameters by name with their current values (the template gives the defaults).
    QMap<QString, QString> parameters;

    // The report's page by its name (the template's default is the report's name + ".Page1").
    Page* findPage(const QString& pageName);
    // Shortcuts over the report's page.
    Region* findRegion(const QString& regionName) { return page.findRegion(regionName); }
    Component* findComponent(const QString& componentName) { return page.findComponent(componentName); }
    bool removeComponent(const QString& componentName) { return page.removeComponent(componentName); }

    // Sets a parameter (declared by the template or not); its current value.
    void setParameter(const QString& parameterName, const QString& value);
    QString parameter(const QString& parameterName) const;
};

// A template file: every report it holds, by name.
class ReportFile
{
public:
    // Reads and checks the file; throws kalm::Error with a text naming the file and the fault.
    static ReportFile load(const QString& path);
    // The same from the file's contents; `path` names it in error texts.
    static ReportFile parse(const QByteArray& json, const QString& path);

    QString path() const { return path_; }
    QStringList reportNames() const;
    // A fresh copy of the named report; throws kalm::Error when the file has none of that name.
    Report report(const QString& reportName) const;

private:
    QString path_;
    std::vector<Report> reports_;
};

// Loads `path` and selects `reportName` in one step.
Report loadReport(const QString& path, const QString& reportName);

// The file `fileName` of the program's templates: in share/kalm/ beside the bin/ folder the program
// runs from once installed, else beside the program (its build folder, or a Windows install),
// whose path also names where it was looked for when it is in neither.
QString findTemplateFile(const QString& programFolder, const QString& fileName);

} // namespace kalm::report
