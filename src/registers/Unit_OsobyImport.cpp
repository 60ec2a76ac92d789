#include "registers/Unit_OsobyImport.h"

#include "platform/ini/IniFile.h"

namespace {
const QString sekcjaPol = QStringLiteral("PolaImportu");
}

TForm_OsobyImport::TForm_OsobyImport(Okna& okna, QWidget* parent) : QDialog(parent), okna(okna) {}

const QStringList& TForm_OsobyImport::PolaDocelowe()
{
    static const QStringList pola = {QStringLiteral("Imie"), QStringLiteral("Nazwisko"),
                                     QStringLiteral("EMail"), QStringLiteral("Telefon"),
                                     QStringLiteral("NrRFID")};
    return pola;
}

void TForm_OsobyImport::WczytajPolaImportu(const kalm::IniFile& ini)
{
    PolaImportu.clear();
    for (const QString& pole : PolaDocelowe()) {
        const QString wartosc = ini.readString(sekcjaPol, pole, QStringLiteral("-"));
        if (!wartosc.isEmpty())
            PolaImportu.append({pole, wartosc});
    }
}

void TForm_OsobyImport::ZapiszPolaImportu(kalm::IniFile& ini) const
{
    for (const QString& pole : PolaDocelowe()) {
        QString wartosc;
        for (const auto& para : PolaImportu) {
            if (para.first == pole) {
                wartosc = para.second;
                break;
            }
        }
        ini.writeString(sekcjaPol, pole, wartosc);
    }
}
