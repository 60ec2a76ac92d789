#include "devices/Dzierzawa.h"

#include "core/BledyUrzadzen.h"
#include "devices/Unit_DevRUD3.h"
#include "devices/Unit_DevScanerCOMM.h"

#include <QTimer>

namespace kalm {

DzierzawaSkanera::DzierzawaSkanera(TDevScanerCOMM& skaner, const TCommParam& param, TOdczytEvent handler)
    : FSkaner(&skaner), FParam(param), FHandler(std::move(handler))
{
    skaner.Dzierzawy.append(this);
    Otworz();
}

DzierzawaSkanera::~DzierzawaSkanera()
{
    *FZyje = false;
    if (!FSkaner)
        return;
    const qsizetype miejsce = FSkaner->Dzierzawy.indexOf(this);
    const bool wierzch = miejsce == FSkaner->Dzierzawy.size() - 1;
    FSkaner->Dzierzawy.removeAt(miejsce);
    // The codes still waiting go to the holder before this one, after its own.
    DzierzawaSkanera* nastepna = miejsce > 0 ? FSkaner->Dzierzawy.at(miejsce - 1) : nullptr;
    if (nastepna)
        nastepna->FCzekajace += FCzekajace;
    if (!wierzch)
        return;
    // Inside chron: a destructor lets nothing out, and the next holder's opening may fail.
    kalm::urzadzenia::chron([this, nastepna] {
        FSkaner->Zamknij();
        // Paused or not: while it is paused, what is scanned waits for it.
        if (nastepna) {
            nastepna->Otworz();
            if (!nastepna->FWstrzymana && !nastepna->FCzekajace.isEmpty())
                nastepna->DostarczPozniej();
        }
    });
}

bool DzierzawaSkanera::Aktywna() const
{
    return FSkaner && FSkaner->Dzierzawy.last() == this;
}

void DzierzawaSkanera::Otworz()
{
    FSkaner->Otworz(FParam, [this, zyje = FZyje](const QString& kod) {
        if (*zyje)
            Odebrany(kod);
    });
    FOtwarcie = FSkaner->Otwarcie();
    FOtwartyZ = FParam;
}

void DzierzawaSkanera::Wstrzymaj()
{
    FWstrzymana = true;
}

void DzierzawaSkanera::Wznow()
{
    FWstrzymana = false;
    if (!Aktywna())
        return;
    // The options' port test, or a window that opened the port itself, had it meanwhile; or
    // the options changed the port.
    if (FSkaner->Otwarcie() != FOtwarcie || !(FOtwartyZ == FParam))
        Otworz();
    if (!FCzekajace.isEmpty())
        DostarczPozniej();
}

void DzierzawaSkanera::Odebrany(const QString& kod)
{
    FCzekajace.append(kod);
    if (!FWstrzymana)
        Dostarcz();
}

void DzierzawaSkanera::Dostarcz()
{
    // A handler still running (a message of its own runs the event loop) takes the next code
    // when it has finished, not inside itself.
    if (FDostarczanie)
        return;
    const std::shared_ptr<bool> zyje = FZyje;
    while (*zyje && !FCzekajace.isEmpty() && !FWstrzymana && Aktywna()) {
        const QString kod = FCzekajace.takeFirst();
        FDostarczanie = true;
        // One code's failure is said; the codes after it still come.
        kalm::urzadzenia::chron([&] { FHandler(kod); });
        if (*zyje)
            FDostarczanie = false;
    }
}

void DzierzawaSkanera::DostarczPozniej()
{
    if (FZaplanowane || !FSkaner)
        return;
    FZaplanowane = true;
    QTimer::singleShot(0, FSkaner.data(), [this, zyje = FZyje] {
        if (!*zyje)
            return;
        FZaplanowane = false;
        Dostarcz();
    });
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

} // namespace kalm
