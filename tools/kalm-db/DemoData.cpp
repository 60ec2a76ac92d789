/*
 * Fills a KALM database with sample persons and parcels for trying the program out. addDemoData
 * refuses to run when a person with login recepcja already exists. Otherwise, in one transaction,
 * it inserts the recepcja operator and the persons below, reads every person ID back into active,
 * inactive and operator lists, and inserts parcels whose delivery times spread over the last 120
 * days, oldest first. A fixed seed makes the random draws repeat from run to run, while the dates
 * follow the current day.
 */
#include "DemoData.h"

#include "core/Przewoznik.h"
#include "platform/db/DataSet.h"
#include "platform/db/Dialect.h"
#include "platform/db/Transaction.h"
#include "platform/error/Error.h"

#include <QDateTime>
#include <QHash>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

using namespace kalm;

using kalm::Error;
using namespace kalm::db;

namespace {

// One sample person; an empty karta or telefon is stored as NULL by the text lambda in
// addDemoData.
struct Person {
    const char* imie;
    const char* nazwisko;
    const char* karta;   // RFID card number or empty
    const char* telefon; // or empty
    bool aktywny;
};

// Names in UTF-8, Polish letters included. Cards as a desk meets them: numbers printed with
// leading zeros, as HR lists keep them, and numbers as the reader gives them.
const Person persons[] = {
    {"Jan", "Kowalski", "0004521873", "+48 601 234 567", true},
    {"Anna", "Nowak", "0012345678", "", true},
    {"Piotr", "Wiśniewski", "4521874", "+48 602 345 678", true},
    {"Katarzyna", "Wójcik", "", "", true},
    {"Tomasz", "Kowalczyk", "", "22 555 01 23", true},
    {"Agnieszka", "Kamińska", "", "", true},
    {"Paweł", "Lewandowski", "98765", "", true},
    {"Małgorzata", "Zielińska", "", "+48 603 456 789", true},
    {"Michał", "Szymański", "", "", true},
    {"Joanna", "Woźniak", "", "", true},
    {"Krzysztof", "Dąbrowski", "", "", true},
    {"Ewa", "Kozłowska", "", "", true},
    {"Łukasz", "Jankowski", "0009876543", "", true},
    {"Magdalena", "Mazur", "0001122334", "", true},
    {"Grzegorz", "Kwiatkowski", "", "", true},
    {"Barbara", "Krawczyk", "", "", true},
    {"Marcin", "Piotrowski", "", "", true},
    {"Zofia", "Grabowska", "0005566778", "", true},
    {"Andrzej", "Nowakowski", "", "", true},
    {"Dorota", "Pawłowska", "", "", true},
    {"Jakub", "Michalski", "", "", true},
    {"Aleksandra", "Król", "", "", true},
    {"Wojciech", "Wieczorek", "", "", true},
    {"Monika", "Jabłońska", "", "", true},
    {"Rafał", "Wróbel", "", "", true},
    {"Beata", "Majewska", "", "", true},
    {"Sławomir", "Olszewski", "", "", true},
    {"Elżbieta", "Stępień", "", "", true},
    {"Mateusz", "Jaworski", "", "", true},
    {"Urszula", "Malinowska", "", "", true},
    {"Bartosz", "Górski", "", "", true},
    {"Iwona", "Sikorska", "", "", true},
    {"Szymon", "Żak", "", "", true},
    {"Halina", "Baran", "", "", true},
    {"Zbigniew", "Duda", "0007788990", "", false},
    {"Grażyna", "Szewczyk", "", "", false},
    {"Jerzy", "Tomaszewski", "", "", false},
};

// Seven entries: the index drawn by rng.bounded(7) in addDemoData must stay below this count.
const char* const descriptions[] = {
    "Karton",         "Koperta A4",        "Dwie paczki w folii", "Pilne - dział kadr",
    "Odbiór z rampy", "Zwrot do nadawcy?", "Uwaga: szkło"};

QString asciiEmail(const QString& imie, const QString& nazwisko)
{
    static const QHash<QChar, QChar> plain{{u'ą', u'a'}, {u'ć', u'c'}, {u'ę', u'e'},
                                           {u'ł', u'l'}, {u'ń', u'n'}, {u'ó', u'o'},
                                           {u'ś', u's'}, {u'ź', u'z'}, {u'ż', u'z'}};
    QString s = (imie + QLatin1Char('.') + nazwisko).toLower();
    for (QChar& c : s)
        c = plain.value(c, c);
    return s + QStringLiteral("@example.com");
}

// n is eight random digits followed by the last four digits of i. For example, a draw of 12345678
// with i = 7 gives 123456780007, at most twelve digits. One of four code shapes is then picked at
// random.
QString parcelCode(QRandomGenerator& rng, int i)
{
    const quint64 n = rng.bounded(100000000u) * 10000ull + quint64(i % 10000);
    switch (rng.bounded(4)) {
    case 0:
        return QStringLiteral("JJD%1").arg(n, 18, 10, QLatin1Char('0'));
    case 1:
        // Keeps the last ten digits: 123456780007 becomes 3456780007, giving "00003456780007U".
        return QStringLiteral("0000%1U").arg(n % 10000000000ull, 10, 10, QLatin1Char('0'));
    case 2: {
        // The postal form with its right check digit, as a real item's code has it.
        const QString serial = QStringLiteral("%1").arg(n % 100000000ull, 8, 10, QLatin1Char('0'));
        return QStringLiteral("CC%1%2PL").arg(serial).arg(kalm::CyfraKontrolnaS10(serial));
    }
    default:
        return QStringLiteral("6%1").arg(n, 12, 10, QLatin1Char('0'));
    }
}

// Turns a failed exec into kalm::Error carrying the dialect's text for the driver's error.
void exec(QSqlQuery& q, const Database& db)
{
    if (!q.exec())
        throw Error(db.dialect().errorText(q.lastError()));
}

} // namespace

DemoSummary addDemoData(Database& db, int parcels, const QString& recepcjaDigest)
{
    // The recepcja login marks sample data already added, so a second run throws before inserting
    // anything.
    DataSet existing(&db);
    existing.setSql({QStringLiteral("select ID from Osoby where Login = 'recepcja'")});
    existing.open();
    if (!existing.isEmpty())
        throw Error(QStringLiteral("Dane przykładowe już są w bazie (jest operator recepcja)."));

    DemoSummary summary;
    // A fixed seed gives the same sequence of draws on every run; only the dates move with today.
    QRandomGenerator rng(20240305);
    // Every insert below is committed together at the end; an exception leaves before commit().
    kalm::db::Transaction transakcja(db);
    const QStringList insertPerson{
        QStringLiteral("insert into Osoby (Imie, Nazwisko, NrRFID, EMail, Telefon, Login, Haslo, "
                       "Operator, Aktywny)"),
        QStringLiteral(
            "values (:Imie, :Nazwisko, :NrRFID, :EMail, :Telefon, :Login, :Haslo, :Operator, :Aktywny)")};
    // An empty C string becomes a null QVariant, so missing cards and phones go in as NULL, not as
    // "".
    const auto text = [](const char* s) { return *s ? QVariant(QString::fromUtf8(s)) : QVariant(); };
    // The recepcja operator goes in first, with the password digest the caller passes in.
    db.execute(insertPerson, {{QStringLiteral("Imie"), QStringLiteral("Anna")},
                              {QStringLiteral("Nazwisko"), QStringLiteral("Wiśniewska")},
                              {QStringLiteral("NrRFID"), QStringLiteral("1234567890")},
                              {QStringLiteral("EMail"), QStringLiteral("recepcja@example.com")},
                              {QStringLiteral("Telefon"), QStringLiteral("22 555 01 00")},
                              {QStringLiteral("Login"), QStringLiteral("recepcja")},
                              {QStringLiteral("Haslo"), recepcjaDigest},
                              {QStringLiteral("Operator"), 1},
                              {QStringLiteral("Aktywny"), 1}});
    ++summary.persons;
    for (const Person& p : persons) {
        const QString imie = QString::fromUtf8(p.imie);
        const QString nazwisko = QString::fromUtf8(p.nazwisko);
        db.execute(insertPerson, {{QStringLiteral("Imie"), imie},
                                  {QStringLiteral("Nazwisko"), nazwisko},
                                  {QStringLiteral("NrRFID"), text(p.karta)},
                                  {QStringLiteral("EMail"), asciiEmail(imie, nazwisko)},
                                  {QStringLiteral("Telefon"), text(p.telefon)},
                                  {QStringLiteral("Login"), QVariant()},
                                  {QStringLiteral("Haslo"), QVariant()},
                                  {QStringLiteral("Operator"), 0},
                                  {QStringLiteral("Aktywny"), p.aktywny ? 1 : 0}});
        ++summary.persons;
    }

    // IDs are read back because the inserts return none. The lists take in every row of Osoby,
    // including persons added before this run. operators is never empty, because recepcja was
    // inserted with Operator 1.
    QList<int> active, inactive, operators;
    DataSet people(&db);
    people.setSql({QStringLiteral("select ID, Operator, Aktywny from Osoby order by ID")});
    people.open();
    for (int r = 0; r < people.recordCount(); ++r) {
        const int id = people.value(r, 0).toInt();
        (people.value(r, 2).toInt() == 1 ? active : inactive) << id;
        if (people.value(r, 1).toInt() == 1)
            operators << id;
    }

    // Prepared once and reused for each parcel. Every row binds all eight positions, and both
    // branches below set 2, 4 and 6, so no value is left over from the previous row.
    QSqlQuery q(db.connection());
    q.prepare(
        QStringLiteral("insert into Paczki (PKod, OperDostID, OperWydID, AdresatID, OdbiorcaID, DTDostawy, "
                       "DTWydania, Opis) values (?, ?, ?, ?, ?, ?, ?, ?)"));
    const QDateTime now = QDateTime::currentDateTime();
    const QDate today = now.date();
    const Dialect& dialect = db.dialect();
    QList<QDateTime> deliveries;
    for (int i = 0; i < parcels; ++i) {
        // Spreads parcels evenly over 120 days: with 300 parcels, i = 150 gives 60 days ago. qMax
        // keeps the divisor at least 1.
        const int daysAgo = int(qint64(i) * 120 / qMax(parcels, 1));
        // A time between 08:00 and 16:00 on that day.
        QDateTime delivered(today.addDays(-daysAgo), QTime(8, 0).addSecs(int(rng.bounded(8 * 3600))));
        // A time later today than now is moved to between one minute and about an hour ago.
        if (delivered > now)
            delivered = now.addSecs(-int(rng.bounded(3600)) - 60);
        deliveries << delivered;
    }
    // Oldest first, so that ascending ID is the order of delivery, as at the desk.
    std::sort(deliveries.begin(), deliveries.end());
    for (int i = 0; i < parcels; ++i) {
        const QDateTime delivered = deliveries.at(i);
        const qint64 daysAgo = delivered.date().daysTo(today);
        // About one in ten parcels older than 60 days is addressed to an inactive person. The
        // third draw happens only when the first two conditions hold, which shapes the rest of the
        // sequence.
        const bool oldForPerson = daysAgo > 60 && !inactive.isEmpty() && rng.bounded(10) == 0;
        const int adresat = oldForPerson ? inactive.at(int(rng.bounded(inactive.size())))
                                         : active.at(int(rng.bounded(active.size())));
        // Handed out between 30 minutes and four days plus 30 minutes after delivery.
        QDateTime handedOut = delivered.addSecs(1800 + qint64(rng.bounded(4 * 24 * 3600)));
        // A parcel still waits when it is recent (about 70% of those at most four days old), by a
        // 1-in-40 chance, or when its handout time would not yet have come.
        const bool waiting =
            (daysAgo <= 4 && rng.bounded(10) < 7) || rng.bounded(40) == 0 || handedOut >= now;
        const int operatorDost = operators.at(int(rng.bounded(operators.size())));
        q.bindValue(0, parcelCode(rng, i));
        q.bindValue(1, operatorDost);
        q.bindValue(3, adresat);
        q.bindValue(5, dialect.toParam(delivered));
        q.bindValue(7, rng.bounded(6) == 0 ? QVariant(QString::fromUtf8(descriptions[rng.bounded(7)]))
                                           : QVariant());
        if (waiting) {
            q.bindValue(2, QVariant());
            q.bindValue(4, QVariant());
            q.bindValue(6, QVariant());
            ++summary.waiting;
        } else {
            // About one in eight parcels is picked up by another active person instead of the
            // addressee.
            const int odbiorca = rng.bounded(8) == 0 ? active.at(int(rng.bounded(active.size()))) : adresat;
            q.bindValue(2, operators.at(int(rng.bounded(operators.size()))));
            q.bindValue(4, odbiorca);
            q.bindValue(6, dialect.toParam(handedOut));
        }
        exec(q, db);
        ++summary.parcels;
    }
    // Releases the prepared query before the transaction commits.
    q.finish();
    transakcja.commit();
    return summary;
}
