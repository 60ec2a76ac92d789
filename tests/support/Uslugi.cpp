#include "Uslugi.h"

#include "stores/MagazynPaczek.h"

namespace kalm::test {

Uslugi::Uslugi() : lista(stan.ADOConnection1)
{
    MagazynPaczek(*stan.ADOConnection1).UstawListeCzekajacych(lista);
}

Uslugi::~Uslugi() = default;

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
