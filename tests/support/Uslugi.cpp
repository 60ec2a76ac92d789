#include "Uslugi.h"

#include "core/ListaRecepcji.h"
#include "platform/locale/Polski.h"

using namespace kalm;

namespace kalm::test {

Uslugi::Uslugi() : lista(stan.Recepcja()->Dane())
{
    kalm::usePolishLocale();
    QObject::connect(stan.Recepcja(), &ListaRecepcji::Odczytywana, [this] {
        ++odswiezenia;
        if (przedOdswiezeniem)
            przedOdswiezeniem();
    });
}

Uslugi::~Uslugi() = default;

db::DataSet& Uslugi::ListaPaczek()
{
    if (!otwarta && stan.Polaczenie()->isOpen()) {
        stan.Recepcja()->Otworz();
        otwarta = true;
    }
    return lista;
}

void Uslugi::OdswiezListe()
{
    // Marked open first so a later ListaPaczek() does not call Otworz() again.
    otwarta = true;
    stan.Recepcja()->Odswiez();
}

} // namespace kalm::test
