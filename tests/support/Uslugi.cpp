#include "Uslugi.h"

#include "core/BledyUrzadzen.h"
#include "platform/error/Error.h"
#include "platform/locale/Polski.h"
#include "platform/ui/Ui.h"
#include "stores/MagazynPaczek.h"

namespace kalm::test {

Uslugi::Uslugi() : lista(stan.Polaczenie)
{
    kalm::usePolishLocale();
    poprzednieUjscie =
        kalm::urzadzenia::UstawUjscieBledow([](const QString& tekst) { kalm::ui::message(tekst); });
    poprzednieUjscieOdmow = kalm::urzadzenia::UstawUjscieOdmow([](const QString& tekst) {
        kalm::ui::soundFailure();
        kalm::ui::message(tekst);
    });
    MagazynPaczek(*stan.Polaczenie).UstawListeCzekajacych(lista);
}

Uslugi::~Uslugi()
{
    kalm::urzadzenia::UstawUjscieBledow(std::move(poprzednieUjscie));
    kalm::urzadzenia::UstawUjscieOdmow(std::move(poprzednieUjscieOdmow));
}

db::DataSet& Uslugi::ListaPaczek()
{
    if (!lista.isActive() && stan.Polaczenie->isOpen())
        lista.open();
    return lista;
}

void Uslugi::OdswiezListe()
{
    // As the main window does: the current parcel stays current where it is still listed.
    ++odswiezenia;
    const QVariant id = lista.isActive() && !lista.isEmpty() ? lista.value(QStringLiteral("ID")) : QVariant();
    lista.close();
    try {
        lista.open();
    } catch (const std::exception& e) {
        throw Error(QStringLiteral("Nie można odczytać listy paczek na recepcji:\n") + errorText(e));
    }
    if (id.isValid())
        lista.locate(QStringLiteral("ID"), id);
}

} // namespace kalm::test
