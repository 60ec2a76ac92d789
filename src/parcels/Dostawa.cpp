#include "parcels/Dostawa.h"

#include "core/ListaRecepcji.h"
#include "core/Przewoznik.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "parcels/OpisPaczki.h"
#include "platform/error/Error.h"
#include "stores/MagazynPaczek.h"

namespace kalm {

Dostawa::Dostawa(Stanowisko& stan) : S(stan)
{
    Wyczysc();
}

void Dostawa::Zacznij()
{
    niepewne_.clear();
    Wyczysc();
}

void Dostawa::Wyczysc()
{
    wiersze_ = {Wiersz{}};
}

std::optional<Dostawa::Odmowa> Dostawa::Sprawdz(const QString& kod) const
{
    // Column PKod holds no more: a longer code is refused here rather than cut (or refused
    // differently) by each kind of database when the delivery is saved.
    if (kod.size() > DlugoscKodu)
        return Odmowa{Odmowa::ZaDlugi,
                      QStringLiteral("Kod paczki może mieć najwyżej %1 znaki.").arg(DlugoscKodu)};
    for (int w = 0; w < Liczba(); ++w)
        if (wiersze_.at(w).kod.compare(kod, Qt::CaseInsensitive) == 0)
            return Odmowa{Odmowa::NaLiscie, QStringLiteral("Taki kod jest już na liście."), w};
    // Only parcels still waiting count: a code handed out earlier may come again. A list whose
    // reading failed (after a save, say) is read at this need: a code that waits must not
    // pass for want of it.
    try {
        if (S.Recepcja()->Czeka(kod))
            return Odmowa{Odmowa::Czeka,
                          QStringLiteral("Taki kod paczki znajduje się na liście paczek na recepcji.")};
    } catch (const std::exception& e) {
        return Odmowa{
            Odmowa::Niesprawdzony,
            QStringLiteral("Nie można sprawdzić, czy paczka z tym kodem nie czeka już na recepcji:\n") +
                MagazynPaczek::PrzyczynaBleduListy(e)};
    }
    return std::nullopt;
}

int Dostawa::Dodaj(const QString& kod, bool powtarzajAdresata, int biezacy)
{
    // The addressee repeated is the last added parcel's: the current row may be anywhere after
    // a refused duplicate or a look at an earlier row.
    Wiersz nowy;
    if (const int ostatni = OstatniWiersz(); powtarzajAdresata && ostatni >= 0) {
        nowy.adresat = wiersze_.at(ostatni).adresat;
        nowy.nazwaAdresata = wiersze_.at(ostatni).nazwaAdresata;
    }
    int cel = 0;
    if (biezacy >= 0 && biezacy < Liczba() && wiersze_.at(biezacy).maPaczke()) {
        cel = Liczba();
        wiersze_.append(nowy);
    } else {
        wiersze_[cel] = nowy;
    }
    UstawKod(cel, kod);
    Numeruj();
    return cel;
}

void Dostawa::Usun(int wiersz)
{
    if (wiersz < 0 || wiersz >= Liczba())
        return;
    if (Liczba() == 1)
        wiersze_[0] = Wiersz{};
    else
        wiersze_.removeAt(wiersz);
}

void Dostawa::Numeruj()
{
    for (int w = 0; w < Liczba(); ++w)
        if (!wiersze_.at(w).kod.isEmpty())
            wiersze_[w].lp = w + 1;
}

int Dostawa::OstatniWiersz() const
{
    // Rows are appended at the end, so the last one holding a parcel came last.
    for (int w = Liczba() - 1; w >= 0; --w)
        if (wiersze_.at(w).maPaczke())
            return w;
    return -1;
}

void Dostawa::UstawKod(int wiersz, const QString& kod)
{
    Wiersz& w = wiersze_[wiersz];
    w.kod = kod;
    const QString bezOdstepow = kod.trimmed();
    const Rozpoznanie r =
        bezOdstepow.isEmpty() ? Rozpoznanie{} : Przewoznicy::Programu().Rozpoznaj(bezOdstepow);
    w.przewoznik = r.przewoznik;
    w.zlaCyfra = r.zlaCyfraKontrolna;
}

void Dostawa::UstawAdresata(int wiersz, std::optional<int> id, const QString& nazwa)
{
    wiersze_[wiersz].adresat = id;
    wiersze_[wiersz].nazwaAdresata = nazwa;
}

void Dostawa::UstawOpis(int wiersz, const QString& opis)
{
    wiersze_[wiersz].opis = opis;
}

bool Dostawa::Kompletna() const
{
    for (const Wiersz& w : wiersze_)
        if (w.kod.trimmed().isEmpty())
            return false;
    return true;
}

QList<int> Dostawa::BezAdresata() const
{
    QList<int> bez;
    for (int w = 0; w < Liczba(); ++w)
        if (wiersze_.at(w).bezAdresata())
            bez.append(w);
    return bez;
}

Dostawa::WynikZapisu Dostawa::Zapisz()
{
    WynikZapisu wynik;
    QList<MagazynPaczek::NowaPaczka> paczki;
    QStringList adresy;
    for (const Wiersz& w : wiersze_) {
        const int aid = w.adresat.value_or(0);
        paczki.append({w.kod, aid, OpisPaczki::DoZapisu(w.opis)});
        const QString adres = aid == 0 ? QString() : S.EMailOsoby(QString::number(aid));
        if (!adres.isEmpty() && !adresy.contains(adres, Qt::CaseInsensitive))
            adresy.append(adres);
    }
    const QDateTime kiedy = Teraz();
    QString bladListy;
    try {
        // The reception list is read again after it, whatever the save ends with.
        S.Recepcja()->ZapiszDostawe(paczki, S.IdOperatora(), kiedy, niepewne_, bladListy);
    } catch (const MagazynPaczek::ZapisNiepewny& e) {
        // The server may have kept it: the next save looks for its parcels first.
        niepewne_.append(kiedy);
        wynik.blad = QStringLiteral("Błąd:\n") + e.text() +
                     QStringLiteral("\nPonowne „Zapisz” najpierw to sprawdzi: żadna paczka nie zostanie "
                                    "zapisana dwa razy.");
    } catch (const std::exception& e) {
        wynik.blad = QStringLiteral("Błąd:\n") + errorText(e);
    }
    if (!wynik.blad.isEmpty()) {
        // The list could not be read either: said apart, as it lags until its next read.
        if (!bladListy.isEmpty())
            wynik.uwaga = MagazynPaczek::BladListy(bladListy).text();
        return wynik;
    }
    wynik.zapisano = true;
    wynik.adresy = adresy;
    niepewne_.clear();
    if (!bladListy.isEmpty())
        wynik.uwaga =
            QStringLiteral("Dostawę zapisano, ale nie udało się odczytać listy paczek na recepcji:\n") +
            bladListy;
    return wynik;
}

} // namespace kalm
