#include "core/KatalogOsob.h"

namespace {

// Blanks and control characters, as the display name is trimmed of them.
QString przytnij(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= 32)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

} // namespace

QString KatalogOsob::NazwaWyswietlana(const QString& imie, const QString& nazwisko)
{
    return przytnij(nazwisko + QLatin1Char(' ') + imie);
}

void KatalogOsob::Lista::dodaj(const QString& nazwa, const QString& wartosc)
{
    const QString klucz = nazwa.toLower();
    if (!pierwszy.contains(klucz))
        pierwszy.insert(klucz, static_cast<int>(wpisy.size()));
    wpisy.append({nazwa, wartosc});
}

const QString* KatalogOsob::Lista::znajdz(const QString& nazwa) const
{
    const auto it = pierwszy.constFind(nazwa.toLower());
    if (it == pierwszy.constEnd())
        return nullptr;
    return &wpisy.at(it.value()).second;
}

void KatalogOsob::Lista::wyczysc()
{
    wpisy.clear();
    pierwszy.clear();
}

bool KatalogOsob::Lista::ostatniJestPierwszy() const
{
    return pierwszy.value(wpisy.constLast().first.toLower()) == wpisy.size() - 1;
}

void KatalogOsob::Wyczysc()
{
    OsobyNazwy.wyczysc();
    AktywniId.wyczysc();
    KartyId.wyczysc();
    AktywniEMail.wyczysc();
    KartyOsob.clear();
}

void KatalogOsob::Dodaj(int id, const QString& imie, const QString& nazwisko, const QString& nrRFID,
                        const QString& email, bool aktywny)
{
    const QString idTekst = QString::number(id);
    const QString nazwa = NazwaWyswietlana(imie, nazwisko);
    OsobyNazwy.dodaj(idTekst, nazwa);
    if (aktywny) {
        AktywniId.dodaj(nazwa, idTekst);
        KartyId.dodaj(nrRFID, idTekst);
        if (KartyId.ostatniJestPierwszy())
            KartyOsob.insert(idTekst, nrRFID);
        AktywniEMail.dodaj(idTekst, email);
    }
}

QStringList KatalogOsob::ListaAktywnych() const
{
    QStringList lista;
    lista.reserve(AktywniId.wpisy.size());
    for (const auto& w : AktywniId.wpisy)
        lista.append(w.first);
    return lista;
}

QStringList KatalogOsob::ListaWszystkich() const
{
    QStringList lista;
    lista.reserve(OsobyNazwy.wpisy.size());
    for (const auto& w : OsobyNazwy.wpisy)
        lista.append(w.second);
    return lista;
}

QString KatalogOsob::NazwaOsoby(const QString& id) const
{
    const QString* w = OsobyNazwy.znajdz(id);
    return w ? *w : QString();
}

QString KatalogOsob::IdOsoby(const QString& nazwa) const
{
    const QString* w = AktywniId.znajdz(nazwa);
    return w ? *w : QString();
}

QString KatalogOsob::EMailOsoby(const QString& id) const
{
    const QString* w = AktywniEMail.znajdz(id);
    return w ? *w : QString();
}

int KatalogOsob::IdKarty(const QString& nrKarty) const
{
    const QString* w = KartyId.znajdz(nrKarty);
    if (!w)
        return 0;
    bool ok = false;
    const int id = w->toInt(&ok);
    return ok ? id : 0;
}

QString KatalogOsob::NazwaKarty(const QString& nrKarty) const
{
    const QString* w = KartyId.znajdz(nrKarty);
    return w ? NazwaOsoby(*w) : QString();
}

QString KatalogOsob::KartaOsoby(const QString& id) const
{
    return KartyOsob.value(id);
}
