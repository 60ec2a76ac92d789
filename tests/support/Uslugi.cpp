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
    if (!lista.isActive() && stan.Polaczenie->isOpen())
        lista.open();
    return lista;
}

void Uslugi::OdswiezListe()
{
    ++odswiezenia;
    MagazynPaczek::OdswiezListeCzekajacych(lista);
}

} // namespace kalm::test
