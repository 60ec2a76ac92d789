#pragma once

#include "core/Konfiguracja.h"
#include "platform/report/ReportTemplate.h"
#include "platform/report/RowSource.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace kalm {

// One parcel of a handout as its receipt lists it.
struct PaczkaPotwierdzenia {
    QString kod;
    QString przewoznik;
    QDateTime dostawa;
};

// A handout as its receipt shows it. The card's number is kept masked only: the whole number
// never reaches a printout or a file.
struct PotwierdzenieWydania {
    QString odbiorca;
    QString operatorWydania;
    QDateTime kiedy;
    QString kartaZamaskowana;
    QList<PaczkaPotwierdzenia> paczki;
    // The addressees of the parcels other than the recipient, for whom the recipient collected.
    QStringList wImieniu = {};
};

// The recipient as the receipt names them: "Kowalski Jan, w imieniu: Nowak Anna" when they
// collected for somebody else.
QString OdbiorcaPotwierdzenia(const PotwierdzenieWydania& wydanie);

// The receipt's templates, in Potwierdzenie.rav beside the program.
QString NazwaRaportuPotwierdzenia(UstawieniaPotwierdzenia::Szablon szablon);
// The receipt's report with the handout filled in; throws kalm::Error when the template file
// is missing or faulty.
report::Report RaportPotwierdzenia(const QString& folderProgramu, UstawieniaPotwierdzenia::Szablon szablon,
                                   const PotwierdzenieWydania& wydanie);
// The parcels as the report reads them: _Lp, PKod, Przewoznik, DTDostawy.
report::TableRows WierszePotwierdzenia(const PotwierdzenieWydania& wydanie);

// A receipt's file name without its suffix: "Potwierdzenie 2026-03-02 10-15-30 Kowalski Jan",
// the recipient's name without characters a file name cannot hold.
QString NazwaPlikuPotwierdzenia(const PotwierdzenieWydania& wydanie);
// The file an automatic receipt is written to in `folder`: that name with ".pdf", with " (2)",
// " (3)"… when it is taken.
QString PlikPotwierdzenia(const QString& folder, const PotwierdzenieWydania& wydanie);

// The receipt printed without asking, as the settings say: a PDF file in their folder (made
// when missing), or the system's default printer. Returns the file written, empty for the
// printer. Throws kalm::Error when it cannot (no default printer, a folder that cannot be
// made or written); no part of a file is left then.
QString DrukujPotwierdzenieBezPytania(const QString& folderProgramu,
                                      const UstawieniaPotwierdzenia& ustawienia,
                                      const PotwierdzenieWydania& wydanie);

// The receipt through the print setup: printer, preview or a PDF file of the operator's
// choice, offered under the automatic receipt's name; the file written, if any. Throws kalm::Error as the
// report's output does.
QString DrukujPotwierdzenie(QWidget* rodzic, const QString& folderProgramu,
                            UstawieniaPotwierdzenia::Szablon szablon, const PotwierdzenieWydania& wydanie);

} // namespace kalm
