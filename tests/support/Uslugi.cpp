#include "Uslugi.h"

#include "platform/locale/Polski.h"
#include "platform/ui/Ui.h"
#include "stores/MagazynPaczek.h"

namespace kalm::test {

Uslugi::Uslugi() : lista(stan.ADOConnection1)
{
    kalm::usePolishLocale();
    poprzednieUjscie =
        kalm::urzadzenia::UstawUjscieBledow([](const QString& tekst) { kalm::ui::message(tekst); });
    poprzednieUjscieOdmow = kalm::urzadzenia::UstawUjscieOdmow([](const QString& tekst) {
        kalm::ui::soundFailure();
        kalm::ui::message(tekst);
    });
    MagazynPaczek(*stan.ADOConnection1).UstawListeCzekajacych(lista);
}

Uslugi::~Uslugi()
{
    kalm::urzadzenia::UstawUjscieBledow(std::move(poprzednieUjscie));
    kalm::urzadzenia::UstawUjscieOdmow(std::move(poprzednieUjscieOdmow));
}

db::DataSet& Uslugi::ListaPaczek()
{
    if (!lista.isActive() && stan.ADOConnection1->isOpen())
        lista.open();
    return lista;
}

void Uslugi::OdswiezListe()
{
    ++odswiezenia;
    lista.close();
    lista.open();
}

} // namespace kalm::test
