#include "stores/MagazynOsob.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

namespace kalm {

void MagazynOsob::UstawKatalog(db::DataSet& ds) const
{
    // The order is the lists' order: Polish, as the connection of the moment writes it.
    ds.setSql(
        {QStringLiteral("select ID, Imie, Nazwisko, NrRFID, EMail, Aktywny"), QStringLiteral("from Osoby"),
         QStringLiteral("order by %1, %2")
             .arg(baza_.polishOrder(QStringLiteral("Nazwisko")), baza_.polishOrder(QStringLiteral("Imie")))});
}

void MagazynOsob::UstawOperatorow(db::DataSet& ds) const
{
    ds.setSql({QStringLiteral("select ID, Imie, Nazwisko, NrRFID, Login, Haslo"),
               QStringLiteral("from Osoby"), QStringLiteral("where Operator = 1"),
               QStringLiteral("order by ") + baza_.polishOrder(QStringLiteral("Login"))});
}

void MagazynOsob::UstawOsobe(db::DataSet& ds, int id) const
{
    ds.setSql({QStringLiteral("select ID, Imie, Nazwisko, Haslo"), QStringLiteral("from Osoby"),
               QStringLiteral("where ID = :OperID")});
    ds.clearParams();
    ds.setParam(QStringLiteral("OperID"), id);
}

void MagazynOsob::UstawListe(db::DataSet& ds, const QString& kolumna, bool nieaktywni) const
{
    QString zapytanie = QStringLiteral("select * from Osoby");
    if (!nieaktywni)
        zapytanie += QStringLiteral(" where Aktywny = 1");
    // Names and addresses in Polish order; numbers, flags and card numbers as they are.
    const bool tekst = kolumna == QLatin1String("Imie") || kolumna == QLatin1String("Nazwisko") ||
                       kolumna == QLatin1String("EMail") || kolumna == QLatin1String("Login");
    zapytanie += QStringLiteral(" order by ") + (tekst ? baza_.polishOrder(kolumna) : kolumna);
    ds.setSql({zapytanie});
    ds.setUpdateTable(QStringLiteral("Osoby"));
}

void MagazynOsob::UstawWszystkich(db::DataSet& ds) const
{
    ds.setSql({QStringLiteral("select * from Osoby")});
    ds.setUpdateTable(QStringLiteral("Osoby"));
}

bool MagazynOsob::PrzypiszKarte(int id, const QString& nrKarty) const
{
    db::Transaction transakcja(baza_);
    const int zmienione =
        baza_.execute({QStringLiteral("UPDATE Osoby"), QStringLiteral("SET NrRFID = :NrRFID"),
                       QStringLiteral("WHERE ID = :ID")},
                      {{QStringLiteral("NrRFID"), nrKarty}, {QStringLiteral("ID"), id}});
    // The person may have been deleted at another desk since the directory was read.
    if (zmienione != 1)
        return false;
    transakcja.commit();
    return true;
}

bool MagazynOsob::ZmienHaslo(int id, const QString& skrot) const
{
    db::Transaction transakcja(baza_);
    const int zmienione = baza_.execute({QStringLiteral("UPDATE Osoby"), QStringLiteral("SET Haslo = :Haslo"),
                                         QStringLiteral("WHERE ID = :ID")},
                                        {{QStringLiteral("Haslo"), skrot}, {QStringLiteral("ID"), id}});
    if (zmienione != 1)
        return false;
    transakcja.commit();
    return true;
}

} // namespace kalm
