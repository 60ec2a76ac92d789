#include "core/Przewoznik.h"

#include "platform/error/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

// The built-in table lives in a static library, so its resource is registered by hand.
static void zarejestrujTabele()
{
    Q_INIT_RESOURCE(przewoznicy);
}

namespace kalm {

namespace {

// A desk scans a few hundred codes a day and the register shows up to a million: the cache
// holds the recent ones and starts again when full, so it never grows with the register.
constexpr qsizetype pojemnoscPamieci = 65536;

QString bezOdstepowWielkimi(const QString& kod)
{
    QString wynik;
    wynik.reserve(kod.size());
    for (const QChar c : kod) {
        if (!c.isSpace())
            wynik.append(c.toUpper());
    }
    return wynik;
}

struct TabelaProgramu {
    Przewoznicy tabela;
    QString blad;

    TabelaProgramu()
    {
        zarejestrujTabele();
        QFile wbudowana(QStringLiteral(":/kalm/przewoznicy.csv"));
        const QString plik = Przewoznicy::PlikTabeli(QCoreApplication::applicationDirPath());
        try {
            if (!plik.isEmpty()) {
                tabela.WczytajPlik(plik);
                return;
            }
        } catch (const std::exception& e) {
            blad = errorText(e);
        }
        if (!wbudowana.open(QIODevice::ReadOnly))
            return;
        tabela.Wczytaj(wbudowana.readAll(), wbudowana.fileName());
    }
};

TabelaProgramu& tabelaProgramu()
{
    static TabelaProgramu t;
    return t;
}

} // namespace

int CyfraKontrolnaS10(QStringView osiemCyfr)
{
    static constexpr int wagi[8] = {8, 6, 4, 2, 3, 5, 9, 7};
    if (osiemCyfr.size() != 8)
        return -1;
    int suma = 0;
    for (int i = 0; i < 8; ++i) {
        const char16_t c = osiemCyfr[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        suma += (c - u'0') * wagi[i];
    }
    const int cyfra = 11 - suma % 11;
    return cyfra == 10 ? 0 : cyfra == 11 ? 5 : cyfra;
}

int CyfraKontrolnaUps(QStringView pietnascieZnakow)
{
    if (pietnascieZnakow.size() != 15)
        return -1;
    int suma = 0;
    for (int i = 0; i < 15; ++i) {
        const char16_t c = pietnascieZnakow[i].unicode();
        int wartosc;
        if (c >= u'0' && c <= u'9')
            wartosc = c - u'0';
        else if (c >= u'A' && c <= u'Z')
            wartosc = (c - u'A' + 2) % 10;
        else
            return -1;
        suma += (i % 2 == 0) ? wartosc : 2 * wartosc;
    }
    return (10 - suma % 10) % 10;
}

bool CyfraKontrolnaZgodna(KontrolaCyfry kontrola, QStringView kod)
{
    const auto cyfra = [&](qsizetype i) {
        const char16_t c = kod[i].unicode();
        return c >= u'0' && c <= u'9' ? int(c - u'0') : -2;
    };
    switch (kontrola) {
    case KontrolaCyfry::Brak:
        return true;
    case KontrolaCyfry::S10:
        // Two letters, eight serial digits, the check digit, two letters.
        return kod.size() == 13 && CyfraKontrolnaS10(kod.mid(2, 8)) == cyfra(10);
    case KontrolaCyfry::Ups:
        // "1Z", fifteen characters, the check digit.
        return kod.size() == 18 && CyfraKontrolnaUps(kod.mid(2, 15)) == cyfra(17);
    }
    return true;
}

void Przewoznicy::Wczytaj(const QByteArray& tekst, const QString& nazwaPliku)
{
    QList<RegulaPrzewoznika> reguly;
    const QList<QByteArray> wiersze = tekst.split('\n');
    for (qsizetype n = 0; n < wiersze.size(); ++n) {
        QString wiersz = QString::fromUtf8(wiersze.at(n)).trimmed();
        if (n == 0 && wiersz.startsWith(QChar(0xFEFF)))
            wiersz.remove(0, 1);
        if (wiersz.isEmpty() || wiersz.startsWith(u'#'))
            continue;
        const auto blad = [&](const QString& co) {
            return Error(QStringLiteral("Tabela przewoźników \"%1\", wiersz %2: %3")
                             .arg(nazwaPliku)
                             .arg(n + 1)
                             .arg(co));
        };
        const QStringList pola = wiersz.split(u';');
        if (pola.size() < 2 || pola.size() > 3)
            throw blad(QStringLiteral("oczekiwano pól Nazwa;Wzorzec;Kontrola."));
        const QString nazwa = pola.at(0).trimmed();
        const QString wzorzec = pola.at(1).trimmed();
        const QString kontrola = pola.size() > 2 ? pola.at(2).trimmed().toUpper() : QString();
        if (nazwa.compare(QLatin1String("Nazwa"), Qt::CaseInsensitive) == 0 &&
            wzorzec.compare(QLatin1String("Wzorzec"), Qt::CaseInsensitive) == 0)
            continue;
        if (nazwa.isEmpty())
            throw blad(QStringLiteral("brak nazwy przewoźnika."));
        if (wzorzec.isEmpty())
            throw blad(QStringLiteral("brak wzorca kodu."));
        RegulaPrzewoznika r;
        r.nazwa = nazwa;
        r.wzorzec = QRegularExpression(QRegularExpression::anchoredPattern(wzorzec));
        if (!r.wzorzec.isValid())
            throw blad(QStringLiteral("błędny wzorzec \"%1\" (%2).").arg(wzorzec, r.wzorzec.errorString()));
        if (kontrola.isEmpty())
            r.kontrola = KontrolaCyfry::Brak;
        else if (kontrola == QLatin1String("S10"))
            r.kontrola = KontrolaCyfry::S10;
        else if (kontrola == QLatin1String("UPS"))
            r.kontrola = KontrolaCyfry::Ups;
        else
            throw blad(
                QStringLiteral("nieznana kontrola \"%1\" (dozwolone: S10, UPS albo nic).").arg(kontrola));
        r.wzorzec.optimize();
        reguly.append(r);
    }
    QMutexLocker lock(&pamiecMutex_);
    reguly_ = reguly;
    pamiec_.clear();
}

void Przewoznicy::WczytajPlik(const QString& sciezka)
{
    QFile plik(sciezka);
    if (!plik.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Nie można odczytać tabeli przewoźników \"%1\": %2")
                        .arg(QDir::toNativeSeparators(sciezka), plik.errorString()));
    Wczytaj(plik.readAll(), QDir::toNativeSeparators(sciezka));
}

Rozpoznanie Przewoznicy::rozpoznajBezPamieci(const QString& kod) const
{
    const QString k = bezOdstepowWielkimi(kod);
    const RegulaPrzewoznika* pierwsza = nullptr;
    for (const RegulaPrzewoznika& r : reguly_) {
        if (!r.wzorzec.match(k).hasMatch())
            continue;
        if (CyfraKontrolnaZgodna(r.kontrola, k))
            return {r.nazwa, false};
        if (!pierwsza)
            pierwsza = &r;
    }
    if (pierwsza)
        return {pierwsza->nazwa, true};
    return {};
}

Rozpoznanie Przewoznicy::Rozpoznaj(const QString& kod) const
{
    {
        QMutexLocker lock(&pamiecMutex_);
        const auto it = pamiec_.constFind(kod);
        if (it != pamiec_.constEnd())
            return *it;
    }
    const Rozpoznanie wynik = rozpoznajBezPamieci(kod);
    QMutexLocker lock(&pamiecMutex_);
    if (pamiec_.size() >= pojemnoscPamieci)
        pamiec_.clear();
    pamiec_.insert(kod, wynik);
    return wynik;
}

QString Przewoznicy::PlikTabeli(const QString& folderProgramu)
{
    const QDir folder(folderProgramu);
    for (const QString& wzgledna :
         {QStringLiteral("../share/kalm/przewoznicy.csv"), QStringLiteral("przewoznicy.csv")}) {
        const QString sciezka = QDir::cleanPath(folder.filePath(wzgledna));
        if (QFileInfo::exists(sciezka))
            return sciezka;
    }
    return {};
}

const Przewoznicy& Przewoznicy::Programu()
{
    return tabelaProgramu().tabela;
}

QString Przewoznicy::BladWczytania()
{
    return tabelaProgramu().blad;
}

} // namespace kalm
