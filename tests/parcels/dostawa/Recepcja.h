#pragma once

#include "BazyTestowe.h"
#include "Srodowisko.h"

#include "OknaOsob.h"
#include "Uslugi.h"
#include "core/Stanowisko.h"
#include "notify/UslugaPowiadomien.h"
#include "parcels/Unit_Dostawa.h"
#include "parcels/Unit_EdycjaPaczki.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace kalm::test {

// The addressee's ID a delivery row holds: empty while none is given, 0 when given as nobody.
inline QString aid(const TForm_Dostawa* f, int w)
{
    const std::optional<int> id = f->Paczki().dostawa()[w].adresat;
    return id ? QString::number(*id) : QString();
}

// A reception desk ready for parcel work: the delivery and the parcel edit built with what they
// use (and the persons list, which adds a person for them; none of them when `okna` is false),
// connected to a database of the given kind with the administrator logged in and the reception
// list open. Persons: 1 "Admin Adam"
// (operator), 2 "Kowalska Anna" and 3 "Nowak Jan" with addresses, 4 "Bezadresu Ewa" without,
// 5 "Dawny Piotr" inactive.
struct Recepcja {
    enum { Admin = 1, Anna = 2, Jan = 3, Ewa = 4, Piotr = 5 };

    std::unique_ptr<Srodowisko> env;
    std::unique_ptr<BazaPG> pg;
    // What the windows are built with; the windows go before it.
    std::unique_ptr<Uslugi> u;
    std::unique_ptr<kalm::UslugaPowiadomien> uslugaPowiadomien;
    std::unique_ptr<OknaOsob> osoby;
    std::unique_ptr<TForm_Dostawa> dostawa;
    std::unique_ptr<TForm_EdycjaPaczki> edycjaPaczki;

    // Empty when the desk is ready, else why not (no PostgreSQL server for this run, or its
    // database could not be set up).
    QString brak;

    explicit Recepcja(db::Kind rodzaj = db::Kind::SQLite, bool okna = true)
    {
        env = std::make_unique<Srodowisko>();
        db::ConnectionParams parametry = env->parametryBazy();
        if (rodzaj == db::Kind::PostgreSQL) {
            pg = std::make_unique<BazaPG>(QStringLiteral("recepcja"));
            if (!pg->gotowa) {
                brak = pg->blad;
                return;
            }
            parametry = pg->params();
        } else {
            env->utworzBaze();
        }
        u = std::make_unique<Uslugi>();
        Stanowisko& s = u->stan;
        uslugaPowiadomien = std::make_unique<UslugaPowiadomien>(s);
        if (okna) {
            osoby = std::make_unique<OknaOsob>(*u);
            dostawa = std::make_unique<TForm_Dostawa>(s, *u, *u, u->skaner, *uslugaPowiadomien);
            edycjaPaczki = std::make_unique<TForm_EdycjaPaczki>(s, *uslugaPowiadomien);
        }
        s.Polaczenie()->open(parametry);
        osoba(u"Adam"_s, u"Admin"_s, u"admin@recepcja.pl"_s, true);
        osoba(u"Anna"_s, u"Kowalska"_s, u"anna@firma.pl"_s);
        osoba(u"Jan"_s, u"Nowak"_s, u"JAN@firma.pl"_s);
        osoba(u"Ewa"_s, u"Bezadresu"_s, QString());
        osoba(u"Piotr"_s, u"Dawny"_s, u"piotr@firma.pl"_s, false, false);
        s.Zaloguj(Admin);
        s.WczytajOsoby();
        u->ListaPaczek();
    }

    Stanowisko& stan() { return u->stan; }
    db::Database& baza() { return *u->stan.Polaczenie(); }
    // The reception list as the main window reads it, and what the windows asked of it.
    db::DataSet& lista() { return u->ListaPaczek(); }
    Uslugi& glowne() { return *u; }
    // The last note a window asked the main window to show.
    QString notatka() const { return u->notatki.isEmpty() ? QString() : u->notatki.last(); }

    void osoba(const QString& imie, const QString& nazwisko, const QString& email, bool czyOperator = false,
               bool czyAktywna = true)
    {
        baza().execute({u"insert into Osoby (Imie, Nazwisko, EMail, Operator, Aktywny)"_s,
                        u"values (:Imie, :Nazwisko, :EMail, :Operator, :Aktywny)"_s},
                       {{u":Imie"_s, imie},
                        {u":Nazwisko"_s, nazwisko},
                        {u":EMail"_s, email.isEmpty() ? QVariant() : QVariant(email)},
                        {u":Operator"_s, czyOperator ? 1 : 0},
                        {u":Aktywny"_s, czyAktywna ? 1 : 0}});
    }

    // A parcel written as another desk would; `odbiorca` set: handed out.
    void paczka(const QString& kod, int adresat, const QString& opis = QString(),
                std::optional<int> odbiorca = std::nullopt)
    {
        baza().execute({u"insert into Paczki (PKod, OperDostID, AdresatID, OdbiorcaID, DTDostawy, Opis)"_s,
                        u"values (:PKod, 1, :AdresatID, :OdbiorcaID, :DTDostawy, :Opis)"_s},
                       {{u":PKod"_s, kod},
                        {u":AdresatID"_s, adresat},
                        {u":OdbiorcaID"_s, odbiorca ? QVariant(*odbiorca) : QVariant()},
                        {u":DTDostawy"_s, QDateTime(QDate(2026, 3, 5), QTime(9, 30))},
                        {u":Opis"_s, opis}});
    }

    // One query's rows, each as its columns joined by "|".
    QStringList wiersze(const QString& zapytanie)
    {
        QStringList wynik;
        QSqlQuery q(baza().connection());
        if (!q.exec(zapytanie))
            return {u"BŁĄD"_s};
        while (q.next()) {
            QStringList kolumny;
            for (int i = 0; i < q.record().count(); ++i)
                kolumny << q.value(i).toString();
            wynik << kolumny.join(u'|');
        }
        return wynik;
    }

    // The codes of the reception list as the main window holds them.
    QStringList kodyNaLiscie()
    {
        QStringList kody;
        for (int w = 0; w < lista().recordCount(); ++w)
            kody << lista().value(w, u"PKod"_s).toString();
        return kody;
    }

    void powiadomienia(bool doAdresata)
    {
        UstawieniaPowiadomien u = uslugaPowiadomien->Ustawienia();
        u.DoAdresata = doAdresata;
        u.PrzezSMTP = false;
        u.EMail = {};
        uslugaPowiadomien->Ustaw(u);
    }
};

} // namespace kalm::test
