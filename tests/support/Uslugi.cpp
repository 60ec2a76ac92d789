#include "Uslugi.h"

#include "platform/locale/Polski.h"
#include "stores/MagazynPaczek.h"

namespace kalm::test {

Uslugi::Uslugi() : lista(stan.Polaczenie)
{
    kalm::usePolishLocale();
    MagazynPaczek(*stan.Polaczenie).UstawListeCzekajacych(lista);
}

Uslugi::~Uslugi() = default;

db::DataSet& Uslugi::ListaPaczek()
{
    if (!otwarta && stan.Polaczenie->isOpen()) {
        lista.open();
        otwarta = true;
    }
    return lista;
}

void Uslugi::OdswiezListe()
{
    ++odswiezenia;
    otwarta = true;
    if (przedOdswiezeniem)
        przedOdswiezeniem();
    MagazynPaczek::OdswiezListeCzekajacych(lista);
}

} // namespace kalm::test
