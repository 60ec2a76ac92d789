#include "devices/Dzierzawa.h"

#include "core/BledyUrzadzen.h"
#include "devices/Unit_DevRUD3.h"
#include "devices/Unit_DevScanerCOMM.h"

DzierzawaSkanera::DzierzawaSkanera(TDevScanerCOMM& skaner, const TCommParam& param, TOdczytEvent handler)
    : FSkaner(&skaner), FParam(param), FHandler(std::move(handler))
{
    skaner.Dzierzawy.append(this);
    Otworz();
}

DzierzawaSkanera::~DzierzawaSkanera()
{
    if (!FSkaner)
        return;
    const bool wierzch = FSkaner->Dzierzawy.last() == this;
    FSkaner->Dzierzawy.removeOne(this);
    if (!wierzch)
        return;
    // Inside chron: a destructor lets nothing out, and the next holder's opening may fail.
    kalm::urzadzenia::chron([this] {
        FSkaner->Zamknij();
        if (!FSkaner->Dzierzawy.isEmpty() && !FSkaner->Dzierzawy.last()->FWstrzymana)
            FSkaner->Dzierzawy.last()->Otworz();
    });
}

bool DzierzawaSkanera::Aktywna() const
{
    return FSkaner && FSkaner->Dzierzawy.last() == this;
}

void DzierzawaSkanera::Otworz()
{
    FSkaner->Otworz(FParam, FHandler);
}

void DzierzawaSkanera::Wstrzymaj()
{
    FWstrzymana = true;
    if (Aktywna())
        FSkaner->Zamknij();
}

void DzierzawaSkanera::Wznow()
{
    FWstrzymana = false;
    if (Aktywna())
        Otworz();
}

DzierzawaCzytnika::DzierzawaCzytnika(TDevRUD3& czytnik, TOdczytEvent handler)
    : FCzytnik(&czytnik), FHandler(std::move(handler))
{
    czytnik.Dzierzawy.append(this);
    czytnik.Uruchom(FHandler);
}

DzierzawaCzytnika::~DzierzawaCzytnika()
{
    if (!FCzytnik)
        return;
    const bool wierzch = FCzytnik->Dzierzawy.last() == this;
    FCzytnik->Dzierzawy.removeOne(this);
    if (!wierzch)
        return;
    kalm::urzadzenia::chron([this] {
        FCzytnik->Zatrzymaj();
        if (!FCzytnik->Dzierzawy.isEmpty() && !FCzytnik->Dzierzawy.last()->FWstrzymana)
            FCzytnik->Uruchom(FCzytnik->Dzierzawy.last()->FHandler);
    });
}

bool DzierzawaCzytnika::Aktywna() const
{
    return FCzytnik && FCzytnik->Dzierzawy.last() == this;
}

void DzierzawaCzytnika::Wstrzymaj()
{
    FWstrzymana = true;
    if (Aktywna())
        FCzytnik->Zatrzymaj();
}

void DzierzawaCzytnika::Wznow()
{
    FWstrzymana = false;
    if (Aktywna())
        FCzytnik->Uruchom(FHandler);
}

namespace {
template <typename Dzierzawa> void Odmow(std::optional<Dzierzawa>& dzierzawa, const QString& tekst)
{
    Wstrzymaj(dzierzawa);
    kalm::urzadzenia::ZglosOdmowe(tekst);
    Wznow(dzierzawa);
}
} // namespace

void Odmowa(std::optional<DzierzawaSkanera>& dzierzawa, const QString& tekst)
{
    Odmow(dzierzawa, tekst);
}

void Odmowa(std::optional<DzierzawaCzytnika>& dzierzawa, const QString& tekst)
{
    Odmow(dzierzawa, tekst);
}
