/*
 * Reads report templates from JSON and looks up their parts by name. ReportFile::load opens the
 * file and parse hands its bytes to a Reader. The Reader walks file, report, page, region, band
 * and component in turn, checking each value and filling in defaults. Every failed check throws an
 * Error that names the path and every Place step alive at that moment. Names are compared without
 * regard to case through sameName. The Reader rejects two reports of one name in a file, two
 * components of one name in a report and two bands of one kind in a region, but it accepts
 * duplicate region names.
 */
#include "platform/report/ReportTemplate.h"

#include "platform/error/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSizeF>

namespace kalm::report {

namespace {

// Qt's case-insensitive comparison, used for every name match here, so "Header" and "header" find
// the same entry.
bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Reads one template file and turns every fault into one error text that names the file and
// the place inside it ("raport "Report1", składnik "DTID": ...").
class Reader
{
public:
    explicit Reader(const QString& path) : path_(path) {}

    // Joins the live steps outermost first, each followed by ": ", before the message, so an error
    // reads as report, region, band, component, then the fault. Because it is [[noreturn]], the
    // checks that call it need no return after a failure.
    [[noreturn]] void fail(const QString& what) const
    {
        QString where;
        for (const QString& step : place_)
            where += step + QStringLiteral(": ");
        throw Error(QStringLiteral("Błędny plik szablonu raportu \"%1\": %2%3").arg(path_, where, what));
    }

    // Names the part being read for the errors raised while it lives.
    class Place
    {
    public:
        // Pushes its step when constructed and pops it when destroyed, so place_ mirrors the
        // nesting of the read. fail builds its text before the throw unwinds these objects, so the
        // text still holds the failing step.
        Place(Reader& r, const QString& step) : r_(r) { r_.place_.append(step); }
        ~Place() { r_.place_.removeLast(); }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

    private:
        Reader& r_;
    };

    QJsonObject object(const QJsonValue& v, const QString& what) const
    {
        if (!v.isObject())
            fail(QStringLiteral("%1 musi być obiektem").arg(what));
        return v.toObject();
    }

    // A missing key gives an empty array unless it is required. A present value that is not an
    // array fails even when the key is optional.
    QJsonArray array(const QJsonObject& o, const QString& key, bool required) const
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) {
            if (required)
                fail(QStringLiteral("brak \"%1\"").arg(key));
            return {};
        }
        if (!v.isArray())
            fail(QStringLiteral("\"%1\" musi być listą").arg(key));
        return v.toArray();
    }

    // `otherwise` is used only when the key is absent. An explicit JSON null is not a string, so
    // it fails.
    QString string(const QJsonObject& o, const QString& key, bool required,
                   const QString& otherwise = QString()) const
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) {
            if (required)
                fail(QStringLiteral("brak \"%1\"").arg(key));
            return otherwise;
        }
        if (!v.isString())
            fail(QStringLiteral("\"%1\" musi być tekstem").arg(key));
        return v.toString();
    }

    // The value must be a JSON number, so a numeric string fails. Negatives fail as well, so every
    // measure read here is at least 0. Zero passes, and the callers that need a positive value
    // (font size, region size, page size) check for it themselves.
    double number(const QJsonObject& o, const QString& key, double otherwise) const
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return otherwise;
        if (!v.isDouble() || v.toDouble() < 0)
            fail(QStringLiteral("\"%1\" musi być liczbą nieujemną").arg(key));
        return v.toDouble();
    }

    bool boolean(const QJsonObject& o, const QString& key, bool otherwise) const
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return otherwise;
        if (!v.isBool())
            fail(QStringLiteral("\"%1\" musi być wartością true lub false").arg(key));
        return v.toBool();
    }

    // Starts from `base` and changes only the keys present. A component with {"bold": true} keeps
    // the report's family and size and only turns bold.
    QFont font(const QJsonValue& v, const QFont& base) const
    {
        if (v.isUndefined())
            return base;
        const QJsonObject o = object(v, QStringLiteral("\"font\""));
        QFont f = base;
        if (o.contains(QStringLiteral("family")))
            f.setFamily(string(o, QStringLiteral("family"), true));
        if (o.contains(QStringLiteral("size"))) {
            // The key is present, so the default 0 is never returned. number already rejects
            // negatives, and the check below rejects 0.
            const double size = number(o, QStringLiteral("size"), 0);
            if (size <= 0)
                fail(QStringLiteral("\"size\" czcionki musi być dodatni"));
            f.setPointSizeF(size);
        }
        // Passing the base font's own state as the default keeps bold and italic unchanged when
        // their keys are absent.
        f.setBold(boolean(o, QStringLiteral("bold"), f.bold()));
        f.setItalic(boolean(o, QStringLiteral("italic"), f.italic()));
        return f;
    }

    Component component(const QJsonObject& o, const QFont& baseFont)
    {
        Component c;
        // Read before the Place exists, so an error about a missing name shows only the enclosing
        // places.
        c.name = string(o, QStringLiteral("name"), true);
        Place here(*this, QStringLiteral("składnik \"%1\"").arg(c.name));
        const QString type = string(o, QStringLiteral("type"), true);
        if (type == QLatin1String("text"))
            c.kind = ComponentKind::Text;
        else if (type == QLatin1String("data"))
            c.kind = ComponentKind::Data;
        else if (type == QLatin1String("memo"))
            c.kind = ComponentKind::Memo;
        else
            fail(QStringLiteral("nieznany rodzaj \"%1\" (text, data lub memo)").arg(type));
        // Position and size default to 0 and are not required to be positive. The renderer skips
        // components whose width is not positive.
        c.left = number(o, QStringLiteral("left"), 0);
        c.top = number(o, QStringLiteral("top"), 0);
        c.width = number(o, QStringLiteral("width"), 0);
        c.height = number(o, QStringLiteral("height"), 0);
        c.visible = boolean(o, QStringLiteral("visible"), true);
        c.text = string(o, QStringLiteral("text"), false);
        c.parameter = string(o, QStringLiteral("parameter"), false);
        c.field = string(o, QStringLiteral("field"), false);
        c.whole = boolean(o, QStringLiteral("whole"), false);
        c.wrap = boolean(o, QStringLiteral("wrap"), false);
        // Data needs a field, and memo needs a field or a parameter. Text needs neither and may
        // come out empty.
        if (c.kind == ComponentKind::Data && c.field.isEmpty())
            fail(QStringLiteral("brak \"field\""));
        if (c.kind == ComponentKind::Memo && c.field.isEmpty() && c.parameter.isEmpty())
            fail(QStringLiteral("brak \"field\" lub \"parameter\""));
        c.font = font(o.value(QStringLiteral("font")), baseFont);
        // Defaults to "left". The match is case-sensitive, so "Left" fails.
        const QString align = string(o, QStringLiteral("align"), false, QStringLiteral("left"));
        if (align == QLatin1String("left"))
            c.alignment = Qt::AlignLeft;
        else if (align == QLatin1String("center"))
            c.alignment = Qt::AlignHCenter;
        else if (align == QLatin1String("right"))
            c.alignment = Qt::AlignRight;
        else
            fail(QStringLiteral("nieznane wyrównanie \"%1\" (left, center lub right)").arg(align));
        return c;
    }

    Band band(const QJsonObject& o, const QFont& baseFont)
    {
        Band b;
        // Read before the Place, which then shows the raw kind string, so an unknown kind is
        // already named in the place of its error.
        const QString kind = string(o, QStringLiteral("kind"), true);
        Place here(*this, QStringLiteral("pasmo \"%1\"").arg(kind));
        if (kind == QLatin1String("pageHeader"))
            b.kind = BandKind::PageHeader;
        else if (kind == QLatin1String("columnHeader"))
            b.kind = BandKind::ColumnHeader;
        else if (kind == QLatin1String("detail"))
            b.kind = BandKind::Detail;
        else if (kind == QLatin1String("pageFooter"))
            b.kind = BandKind::PageFooter;
        else
            fail(QStringLiteral("nieznany rodzaj pasma (pageHeader, columnHeader, detail lub pageFooter)"));
        // A band may have height 0. The renderer grows a band to fit its memo and wrapping
        // components.
        b.height = number(o, QStringLiteral("height"), 0);
        b.lineBelow = boolean(o, QStringLiteral("lineBelow"), false);
        for (const QJsonValue& v : array(o, QStringLiteral("components"), false))
            b.components.push_back(component(object(v, QStringLiteral("składnik")), baseFont));
        return b;
    }

    Region region(const QJsonObject& o, const QFont& baseFont)
    {
        Region r;
        r.name = string(o, QStringLiteral("name"), true);
        Place here(*this, QStringLiteral("obszar \"%1\"").arg(r.name));
        r.left = number(o, QStringLiteral("left"), 0);
        r.top = number(o, QStringLiteral("top"), 0);
        r.width = number(o, QStringLiteral("width"), 0);
        r.height = number(o, QStringLiteral("height"), 0);
        // Regions, unlike bands and components, must have a positive width and height.
        if (r.width <= 0 || r.height <= 0)
            fail(QStringLiteral("\"width\" i \"height\" muszą być dodatnie"));
        QSet<BandKind> kinds;
        for (const QJsonValue& v : array(o, QStringLiteral("bands"), false)) {
            r.bands.push_back(band(object(v, QStringLiteral("pasmo")), baseFont));
            // The band is added before the duplicate check, but the failure throws, so the whole
            // report is discarded along with it.
            if (kinds.contains(r.bands.back().kind))
                fail(QStringLiteral("dwa pasma tego samego rodzaju"));
            kinds.insert(r.bands.back().kind);
        }
        return r;
    }

    // An absent size gives A4. A string must be one of the five names, spelled exactly. Anything
    // else must be an object with width and height in millimetres, both positive.
    QPageSize pageSize(const QJsonValue& v) const
    {
        if (v.isUndefined())
            return QPageSize(QPageSize::A4);
        if (v.isString()) {
            static const QMap<QString, QPageSize::PageSizeId> named = {
                {QStringLiteral("A3"), QPageSize::A3},       {QStringLiteral("A4"), QPageSize::A4},
                {QStringLiteral("A5"), QPageSize::A5},       {QStringLiteral("Letter"), QPageSize::Letter},
                {QStringLiteral("Legal"), QPageSize::Legal},
            };
            const auto it = named.constFind(v.toString());
            if (it == named.constEnd())
                fail(QStringLiteral("nieznany rozmiar strony \"%1\"").arg(v.toString()));
            return QPageSize(*it);
        }
        const QJsonObject o = object(v, QStringLiteral("\"size\""));
        const double w = number(o, QStringLiteral("width"), 0);
        const double h = number(o, QStringLiteral("height"), 0);
        if (w <= 0 || h <= 0)
            fail(QStringLiteral("wymiary strony muszą być dodatnie"));
        return QPageSize(QSizeF(w, h), QPageSize::Millimeter);
    }

    Page page(const QJsonObject& o, const QString& reportName, const QFont& baseFont)
    {
        Page p;
        // The default name is the report's name plus ".Page1", for example "Faktury.Page1".
        p.name = string(o, QStringLiteral("name"), false, reportName + QStringLiteral(".Page1"));
        Place here(*this, QStringLiteral("strona \"%1\"").arg(p.name));
        p.pageSize = pageSize(o.value(QStringLiteral("size")));
        const QString orientation =
            string(o, QStringLiteral("orientation"), false, QStringLiteral("portrait"));
        if (orientation == QLatin1String("portrait"))
            p.orientation = QPageLayout::Portrait;
        else if (orientation == QLatin1String("landscape"))
            p.orientation = QPageLayout::Landscape;
        else
            fail(QStringLiteral("nieznane ułożenie strony \"%1\" (portrait lub landscape)").arg(orientation));
        // Each missing side of "margins" is 0. Without "margins", p.margins stays as Page
        // initialises it.
        const QJsonValue m = o.value(QStringLiteral("margins"));
        if (!m.isUndefined()) {
            const QJsonObject mo = object(m, QStringLiteral("\"margins\""));
            p.margins =
                QMarginsF(number(mo, QStringLiteral("left"), 0), number(mo, QStringLiteral("top"), 0),
                          number(mo, QStringLiteral("right"), 0), number(mo, QStringLiteral("bottom"), 0));
        }
        for (const QJsonValue& v : array(o, QStringLiteral("regions"), false))
            p.regions.push_back(region(object(v, QStringLiteral("obszar")), baseFont));
        return p;
    }

    Report report(const QJsonObject& o)
    {
        Report r;
        r.name = string(o, QStringLiteral("name"), true);
        Place here(*this, QStringLiteral("raport \"%1\"").arg(r.name));
        // The report's base font starts as DejaVu Sans at 9 pt, takes any report-level "font", and
        // becomes the default of every component in the report.
        QFont base(QStringLiteral("DejaVu Sans"));
        base.setPointSizeF(9);
        base = font(o.value(QStringLiteral("font")), base);
        const QJsonValue params = o.value(QStringLiteral("parameters"));
        if (!params.isUndefined()) {
            const QJsonObject po = object(params, QStringLiteral("\"parameters\""));
            // setParameter matches keys without regard to case, so two keys that differ only in
            // case become one entry, and the later value replaces the earlier.
            for (auto it = po.begin(); it != po.end(); ++it) {
                if (!it.value().isString())
                    fail(QStringLiteral("parametr \"%1\" musi mieć tekst").arg(it.key()));
                r.setParameter(it.key(), it.value().toString());
            }
        }
        r.page = page(object(o.value(QStringLiteral("page")), QStringLiteral("\"page\"")), r.name, base);

        // Lower-cased names are unique across all regions and bands, which lets findComponent's
        // case-insensitive search, returning the first match, reach every component.
        QSet<QString> names;
        for (const Region& region : r.page.regions) {
            for (const Band& band : region.bands) {
                for (const Component& c : band.components) {
                    if (names.contains(c.name.toLower()))
                        fail(QStringLiteral("dwa składniki o nazwie \"%1\"").arg(c.name));
                    names.insert(c.name.toLower());
                }
            }
        }
        return r;
    }

    std::vector<Report> file(const QByteArray& json)
    {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
        // The offset is the position in the input at which the parser stopped.
        if (error.error != QJsonParseError::NoError)
            fail(QStringLiteral("%1 (znak %2)").arg(error.errorString()).arg(error.offset));
        if (!doc.isObject())
            fail(QStringLiteral("plik musi zawierać obiekt JSON"));
        const QJsonObject root = doc.object();
        if (string(root, QStringLiteral("format"), true) != QLatin1String("kalm-report"))
            fail(QStringLiteral("\"format\" musi być \"kalm-report\""));
        // toInt gives 0 for a missing, non-numeric or string version, so each of those fails,
        // while a JSON 1 or 1.0 passes.
        if (root.value(QStringLiteral("version")).toInt() != 1)
            fail(QStringLiteral("nieznana wersja formatu (znana: 1)"));
        std::vector<Report> reports;
        for (const QJsonValue& v : array(root, QStringLiteral("reports"), true)) {
            Report r = report(object(v, QStringLiteral("raport")));
            // Each new report is compared with all the earlier ones, case-insensitively.
            for (const Report& other : reports) {
                if (sameName(other.name, r.name))
                    fail(QStringLiteral("dwa raporty o nazwie \"%1\"").arg(r.name));
            }
            reports.push_back(std::move(r));
        }
        return reports;
    }

private:
    QString path_;
    QStringList place_;
};

} // namespace

// Returns the first band of that kind. Templates read by Reader hold at most one band of each kind
// per region.
const Band* Region::band(BandKind kind) const
{
    for (const Band& b : bands) {
        if (b.kind == kind)
            return &b;
    }
    return nullptr;
}

QPageLayout Page::pageLayout() const
{
    // Margins are taken in millimetres, the same unit as a custom page size.
    return QPageLayout(pageSize, orientation, margins, QPageLayout::Millimeter);
}

// Region names are not checked for uniqueness, so the first region whose name matches is returned.
Region* Page::findRegion(const QString& regionName)
{
    for (Region& r : regions) {
        if (sameName(r.name, regionName))
            return &r;
    }
    return nullptr;
}

Component* Page::findComponent(const QString& componentName)
{
    for (Region& r : regions) {
        for (Band& b : r.bands) {
            for (Component& c : b.components) {
                if (sameName(c.name, componentName))
                    return &c;
            }
        }
    }
    return nullptr;
}

// Removes only the first matching component.
bool Page::removeComponent(const QString& componentName)
{
    for (Region& r : regions) {
        for (Band& b : r.bands) {
            for (auto it = b.components.begin(); it != b.components.end(); ++it) {
                if (sameName(it->name, componentName)) {
                    // Returns right after the erase, so the invalidated iterator is never
                    // advanced.
                    b.components.erase(it);
                    return true;
                }
            }
        }
    }
    return false;
}

// A report holds one page, so this only checks that page's name.
Page* Report::findPage(const QString& pageName)
{
    return sameName(page.name, pageName) ? &page : nullptr;
}

// A matching key keeps the spelling it was first stored with and only its value changes. A new
// entry is inserted only when no key matches.
void Report::setParameter(const QString& parameterName, const QString& value)
{
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        if (sameName(it.key(), parameterName)) {
            it.value() = value;
            return;
        }
    }
    parameters.insert(parameterName, value);
}

// Returns an empty string for an unknown parameter, and the caller cannot tell that apart from a
// parameter set to empty text.
QString Report::parameter(const QString& parameterName) const
{
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        if (sameName(it.key(), parameterName))
            return it.value();
    }
    return QString();
}

// An open failure throws with Qt's error text for the file.
ReportFile ReportFile::load(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Nie można otworzyć pliku szablonu raportu \"%1\": %2")
                        .arg(path, f.errorString()));
    return parse(f.readAll(), path);
}

// The path is kept for the "missing report" error of report(). Reader throws before `file` is
// returned, so a faulty template yields no ReportFile at all.
ReportFile ReportFile::parse(const QByteArray& json, const QString& path)
{
    ReportFile file;
    file.path_ = path;
    file.reports_ = Reader(path).file(json);
    return file;
}

// Names come in file order, spelled as in the file.
QStringList ReportFile::reportNames() const
{
    QStringList names;
    for (const Report& r : reports_)
        names.append(r.name);
    return names;
}

// Returns a copy, so the caller may change it, for example through removeComponent, without
// touching the loaded file.
Report ReportFile::report(const QString& reportName) const
{
    for (const Report& r : reports_) {
        if (sameName(r.name, reportName))
            return r;
    }
    throw Error(QStringLiteral("Brak raportu \"%1\" w pliku szablonu \"%2\"").arg(reportName, path_));
}

// Reads and parses the whole file on every call.
Report loadReport(const QString& path, const QString& reportName)
{
    return ReportFile::load(path).report(reportName);
}

// Tries ../share/kalm/ beside the program folder first. With "/opt/kalm/bin", cleanPath gives
// "/opt/kalm/share/kalm/" plus the name. Otherwise it returns the path in the program folder
// without checking that it exists.
QString findTemplateFile(const QString& programFolder, const QString& fileName)
{
    const QDir folder(programFolder);
    const QString installed = QDir::cleanPath(folder.filePath(QStringLiteral("../share/kalm/") + fileName));
    if (QFileInfo::exists(installed))
        return installed;
    return folder.filePath(fileName);
}

} // namespace kalm::report
