// The report templates, files an administrator may change: any bytes as a template file.
// Promises:
// - the file either loads or throws kalm::Error (its message names the file);
// - every report of a file that loads, given one row (every field the template names filled
//   in, a long text among them), lays it out on exactly one page and draws that page into a
//   PDF file, without crashing or hanging.
//
// The seeds are the shipped templates and small variants of them; fuzz_szablon.dict holds the
// format's words.

#include "Wspolne.h"

#include "platform/error/Error.h"
#include "platform/report/ReportRenderer.h"
#include "platform/report/ReportTemplate.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPdfWriter>

using kalm::fuzz::expectEqual;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Fonts need a GUI application; no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    kalm::report::ReportFile plik;
    try {
        plik = kalm::report::ReportFile::parse(json, QStringLiteral("szablon.rav"));
    } catch (const kalm::Error& e) {
        if (!e.text().contains(QStringLiteral("\"szablon.rav\"")))
            expectEqual(e.text(), QStringLiteral("an error naming the file"), "the error");
        return 0;
    }
    for (const QString& nazwa : plik.reportNames()) {
        const kalm::report::Report raport = plik.report(nazwa);
        QStringList pola;
        for (const kalm::report::Region& region : raport.page.regions)
            for (const kalm::report::Band& pasmo : region.bands)
                for (const kalm::report::Component& c : pasmo.components)
                    if (!c.field.isEmpty())
                        pola << c.field;
        kalm::report::TableRows wiersze(pola);
        QStringList teksty;
        for (qsizetype i = 0; i < pola.size(); ++i)
            teksty << (i % 2 ? QStringLiteral("Zażółć gęślą jaźń 12345")
                             : QStringLiteral("Długi opis paczki, ").repeated(12));
        wiersze.append(teksty);

        QBuffer pdf;
        pdf.open(QIODevice::WriteOnly);
        QPdfWriter writer(&pdf);
        writer.setResolution(72);
        writer.setPageLayout(raport.page.pageLayout());
        kalm::report::ReportRenderer renderer(raport, wiersze);
        expectEqual(renderer.render(writer), true, "drawing the report");
        expectEqual(renderer.pageCount(), 1, "pages for one row");
    }
    return 0;
}
