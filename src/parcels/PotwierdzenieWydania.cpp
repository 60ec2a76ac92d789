/*
 * Builds a handout receipt from a PotwierdzenieWydania and sends it out. RaportPotwierdzenia loads
 * the template chosen by Szablon and fills its parameters, and WierszePotwierdzenia gives the
 * parcel table. Both print paths build these two first. DrukujPotwierdzenieBezPytania then writes
 * a PDF or prints to the default printer without asking, while DrukujPotwierdzenie hands them to
 * ReportSystem's setup. File names come from NazwaPlikuPotwierdzenia and are made unique within a
 * folder by PlikPotwierdzenia.
 */
#include "parcels/PotwierdzenieWydania.h"

#include "core/Odmiana.h"
#include "platform/error/Error.h"
#include "platform/file/File.h"
#include "platform/report/ReportRenderer.h"
#include "platform/report/ReportSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>

namespace kalm {

namespace {

const QString plikSzablonu = QStringLiteral("Potwierdzenie.rav");
const QString formatCzasu = QStringLiteral("dd-MM-yyyy HH:mm");
const QString tytul = QStringLiteral("Potwierdzenie wydania");

} // namespace

QString NazwaRaportuPotwierdzenia(UstawieniaPotwierdzenia::Szablon szablon)
{
    // Any value other than Waski80mm gives "A4".
    return szablon == UstawieniaPotwierdzenia::Szablon::Waski80mm ? QStringLiteral("80mm")
                                                                  : QStringLiteral("A4");
}

QString OdbiorcaPotwierdzenia(const PotwierdzenieWydania& wydanie)
{
    if (wydanie.wImieniu.isEmpty())
        return wydanie.odbiorca;
    // With odbiorca "Kowalski Jan" and wImieniu {"Nowak Anna", "Lis Ewa"}, the result is "Kowalski
    // Jan, w imieniu: Nowak Anna, Lis Ewa".
    return wydanie.odbiorca + QStringLiteral(", w imieniu: ") + wydanie.wImieniu.join(QStringLiteral(", "));
}

report::Report RaportPotwierdzenia(const QString& folderProgramu, UstawieniaPotwierdzenia::Szablon szablon,
                                   const PotwierdzenieWydania& wydanie)
{
    report::Report r = report::loadReport(report::findTemplateFile(folderProgramu, plikSzablonu),
                                          NazwaRaportuPotwierdzenia(szablon));
    r.setParameter(QStringLiteral("Odbiorca"), OdbiorcaPotwierdzenia(wydanie));
    r.setParameter(QStringLiteral("Czas"), wydanie.kiedy.toString(formatCzasu));
    r.setParameter(QStringLiteral("Operator"), wydanie.operatorWydania);
    r.setParameter(QStringLiteral("Ilosc"), QString::number(wydanie.paczki.size()));
    // Without a masked card number this parameter is an empty string rather than a sentence.
    r.setParameter(
        QStringLiteral("Potwierdzenie"),
        wydanie.kartaZamaskowana.isEmpty()
            ? QString()
            : QStringLiteral("Odbiorca potwierdził odbiór kartą RFID nr %1.").arg(wydanie.kartaZamaskowana));
    return r;
}

report::TableRows WierszePotwierdzenia(const PotwierdzenieWydania& wydanie)
{
    report::TableRows wiersze({QStringLiteral("_Lp"), QStringLiteral("PKod"), QStringLiteral("Przewoznik"),
                               QStringLiteral("DTDostawy")});
    // lp counts from 1 in list order. A parcel with no valid delivery time gets an empty DTDostawy
    // cell instead of the text of an invalid date.
    int lp = 0;
    for (const PaczkaPotwierdzenia& p : wydanie.paczki)
        wiersze.append({QString::number(++lp), p.kod, p.przewoznik,
                        p.dostawa.isValid() ? p.dostawa.toString(formatCzasu) : QString()});
    return wiersze;
}

QString NazwaPlikuPotwierdzenia(const PotwierdzenieWydania& wydanie)
{
    QString odbiorca;
    for (const QChar z : wydanie.odbiorca)
        odbiorca += QStringLiteral("\\/:*?\"<>|").contains(z) || z.category() == QChar::Other_Control
                        ? QLatin1Char('_')
                        : z;
    QString nazwa =
        QStringLiteral("Potwierdzenie ") + wydanie.kiedy.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    // An empty recipient, or one made only of spaces, adds nothing, so the name ends with the
    // time.
    if (!odbiorca.trimmed().isEmpty())
        nazwa += QLatin1Char(' ') + odbiorca.trimmed();
    return nazwa;
}

QString PlikPotwierdzenia(const QString& folder, const PotwierdzenieWydania& wydanie)
{
    const QString nazwa = NazwaPlikuPotwierdzenia(wydanie);
    const QDir dir(folder);
    QString sciezka = dir.filePath(nazwa + QStringLiteral(".pdf"));
    // Tries " (2)", " (3)" and so on until the path is not on disk. With "X.pdf" and "X (2).pdf"
    // both taken, the result is "X (3).pdf".
    for (int n = 2; QFileInfo::exists(sciezka); ++n)
        sciezka = dir.filePath(QStringLiteral("%1 (%2).pdf").arg(nazwa).arg(n));
    return sciezka;
}

QString DrukujPotwierdzenieBezPytania(const QString& folderProgramu,
                                      const UstawieniaPotwierdzenia& ustawienia,
                                      const PotwierdzenieWydania& wydanie)
{
    const report::Report raport = RaportPotwierdzenia(folderProgramu, ustawienia.Rodzaj, wydanie);
    const report::TableRows wiersze = WierszePotwierdzenia(wydanie);
    // A non-empty FolderPDF chooses a file over the printer. The report and rows are built before
    // this, so a faulty template throws before any folder is made.
    if (!ustawienia.FolderPDF.isEmpty()) {
        // A folder named in the options but not made yet is made, as any folder the program
        // writes into.
        if (!QFileInfo(ustawienia.FolderPDF).isDir() && !QDir().mkpath(ustawienia.FolderPDF))
            throw Error(QStringLiteral("Nie można utworzyć folderu %1")
                            .arg(QDir::toNativeSeparators(ustawienia.FolderPDF)));
        const QString plik = PlikPotwierdzenia(ustawienia.FolderPDF, wydanie);
        report::writePdf(raport, wiersze, plik, tytul);
        return plik;
    }
    const QPrinterInfo drukarka = QPrinterInfo::defaultPrinter();
    if (drukarka.isNull())
        throw Error(
            QStringLiteral("Nie ma drukarki domyślnej. W oknie 'Opcje' można wskazać folder, w którym "
                           "potwierdzenia będą zapisywane jako pliki PDF."));
    // The page layout comes from the report's template, so the printer's paper follows the chosen
    // template.
    QPrinter printer(drukarka, QPrinter::HighResolution);
    printer.setDocName(tytul);
    printer.setPageLayout(raport.page.pageLayout());
    // A print that reports failure becomes an Error, so the empty string is returned only after a
    // finished print.
    if (!report::print(raport, wiersze, printer))
        throw Error(QStringLiteral("Drukowanie przerwane."));
    return QString();
}

QString DrukujPotwierdzenie(QWidget* rodzic, const QString& folderProgramu,
                            UstawieniaPotwierdzenia::Szablon szablon, const PotwierdzenieWydania& wydanie)
{
    const report::Report raport = RaportPotwierdzenia(folderProgramu, szablon, wydanie);
    const report::TableRows wiersze = WierszePotwierdzenia(wydanie);
    report::ReportSystem system;
    system.settings.jobTitle = tytul;
    // The name offered has no suffix and matches the automatic receipt's name. The path returned
    // is whatever ReportSystem recorded as written.
    system.settings.fileName = NazwaPlikuPotwierdzenia(wydanie);
    system.execute(rodzic, raport, wiersze);
    return system.writtenFile;
}

} // namespace kalm
