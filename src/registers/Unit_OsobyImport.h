#pragma once

#include "core/Okna.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kalm {
class IniFile;
}

// Imports persons from a CSV file and remembers which column held which field.
class TForm_OsobyImport : public QDialog
{
    Q_OBJECT

public:
    explicit TForm_OsobyImport(Okna& okna, QWidget* parent = nullptr);

    // The person fields a column can be imported into, in their fixed order.
    static const QStringList& PolaDocelowe();

    // Remembered mapping, in settings section `PolaImportu`.
    void WczytajPolaImportu(const kalm::IniFile& ini);
    void ZapiszPolaImportu(kalm::IniFile& ini) const;

    // Field name = zero-based column of the last import in decimal, "-1" for no column,
    // "-" while nothing is known; in the order of PolaDocelowe(), a field read as empty left out.
    QList<QPair<QString, QString>> PolaImportu;

private:
    [[maybe_unused]] Okna& okna;
};
