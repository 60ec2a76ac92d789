/*
 * Exercises KatalogOsob, the directory of persons, together with the card-number helpers. init
 * rebuilds a fixed directory before each test with awkward entries: inactive persons, a surname
 * without a first name, duplicate names, cards differing only in letter case, a far ID, a negative
 * ID and one ID added twice. lookups is table-driven over every lookup by name, ID text or card.
 * Rows whose key is a plain decimal ID are repeated through the numeric and UTF-8 overloads.
 * Further tests cover card comparison without leading zeros and the hash keys, masking, Polish
 * list order, adding persons after a lookup, and clearing.
 */
#include "core/KatalogOsob.h"
#include "core/NumerKarty.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm;

// The directory as the windows meet it: names for old parcels, active persons for lists,
// cards of active persons, first match among duplicates.
class TestKatalogOsob : public QObject
{
    Q_OBJECT

    KatalogOsob k;

private Q_SLOTS:
    void init()
    {
        // k is a member that lives across test functions, so without clearing, every init would
        // add the same persons again.
        k.Wyczysc();
        // In the database's order: surname, then first name.
        k.Dodaj(7, QStringLiteral("Anna"), QStringLiteral("Kowalska"), QStringLiteral("00AB12"),
                QStringLiteral("anna@example.com"), true);
        // Jan is inactive: a lookup of his name by ID still finds him, but lookups of his ID by
        // name, his e-mail and his card do not.
        k.Dodaj(3, QStringLiteral("Jan"), QStringLiteral("Kowalski"), QStringLiteral("555"), QString(),
                false);
        // No first name: the name is the surname alone, with no trailing blank.
        k.Dodaj(9, QString(), QStringLiteral("Magazyn"), QString(), QStringLiteral("mag@example.com"), true);
        // 00ab12 differs from Anna's 00AB12 only in letter case, so it is the same card, and Anna,
        // added first, owns it.
        k.Dodaj(4, QStringLiteral("Ewa"), QStringLiteral("Nowak"), QStringLiteral("00ab12"), QString(), true);
        // Two Ewa Nowak entries: a lookup by name gives the first, 4, and both stay in the lists.
        k.Dodaj(5, QStringLiteral("Ewa"), QStringLiteral("Nowak"), QStringLiteral("777"), QString(), true);
        // IDs far from the others, and one ID twice: the first entry wins each lookup.
        k.Dodaj(2000000000, QStringLiteral("Zofia"), QStringLiteral("Zdalna"), QStringLiteral("Z1"),
                QStringLiteral("z@example.com"), true);
        k.Dodaj(-4, QStringLiteral("Ujemny"), QStringLiteral("Test"), QString(), QString(), true);
        k.Dodaj(12, QStringLiteral("Jerzy"), QStringLiteral("Wcześniejszy"), QStringLiteral("12A"), QString(),
                false);
        k.Dodaj(12, QStringLiteral("Jerzy"), QStringLiteral("Późniejszy"), QStringLiteral("12B"),
                QStringLiteral("p@example.com"), true);
    }

    // Each row gives the lookup in jak, the key as text and the expected result as text; IdKarty's
    // int is compared as its decimal string, so "0" means no holder.
    void lookups_data()
    {
        QTest::addColumn<QString>("jak");
        QTest::addColumn<QString>("klucz");
        QTest::addColumn<QString>("wynik");
        QTest::newRow("name of active") << "NazwaOsoby"
                                        << "7"
                                        << "Kowalska Anna";
        QTest::newRow("name of inactive") << "NazwaOsoby"
                                          << "3"
                                          << "Kowalski Jan";
        QTest::newRow("no first name, no trailing blank") << "NazwaOsoby"
                                                          << "9"
                                                          << "Magazyn";
        // ID 0 and an ID never added both give an empty name.
        QTest::newRow("ID 0") << "NazwaOsoby"
                              << "0"
                              << "";
        QTest::newRow("unknown ID") << "NazwaOsoby"
                                    << "42"
                                    << "";
        QTest::newRow("ID by name, case-insensitive") << "IdOsoby"
                                                      << "kowalska anna"
                                                      << "7";
        QTest::newRow("inactive not offered") << "IdOsoby"
                                              << "Kowalski Jan"
                                              << "";
        QTest::newRow("duplicate name: first wins") << "IdOsoby"
                                                    << "Nowak Ewa"
                                                    << "4";
        QTest::newRow("e-mail of active") << "EMailOsoby"
                                          << "9"
                                          << "mag@example.com";
        QTest::newRow("e-mail of inactive hidden") << "EMailOsoby"
                                                   << "3"
                                                   << "";
        QTest::newRow("card, other letter case") << "NazwaKarty"
                                                 << "00ab12"
                                                 << "Kowalska Anna";
        QTest::newRow("card of inactive") << "NazwaKarty"
                                          << "555"
                                          << "";
        QTest::newRow("ID by card") << "IdKarty"
                                    << "777"
                                    << "5";
        QTest::newRow("unknown card") << "IdKarty"
                                      << "123"
                                      << "0";
        QTest::newRow("own card") << "KartaOsoby"
                                  << "7"
                                  << "00AB12";
        // Ewa (4) holds 00ab12, but Anna owns that card, so Ewa has no card of her own.
        QTest::newRow("card shared with an earlier person") << "KartaOsoby"
                                                            << "4"
                                                            << "";
        QTest::newRow("person without card") << "KartaOsoby"
                                             << "9"
                                             << "";
        QTest::newRow("card of inactive person") << "KartaOsoby"
                                                 << "3"
                                                 << "";
        QTest::newRow("far ID") << "NazwaOsoby"
                                << "2000000000"
                                << "Zdalna Zofia";
        QTest::newRow("negative ID") << "NazwaOsoby"
                                     << "-4"
                                     << "Test Ujemny";
        // Only the plain decimal spelling finds an ID: "07", "+7" and "7 " find nothing although 7
        // exists, and neither does a number beyond the IDs in use.
        QTest::newRow("ID spelt with a leading zero") << "NazwaOsoby"
                                                      << "07"
                                                      << "";
        QTest::newRow("ID spelt with a plus") << "NazwaOsoby"
                                              << "+7"
                                              << "";
        QTest::newRow("ID with a blank") << "NazwaOsoby"
                                         << "7 "
                                         << "";
        QTest::newRow("ID beyond integers") << "NazwaOsoby"
                                            << "99999999999"
                                            << "";
        // With ID 12 twice, the name comes from the first entry even though it is inactive, while
        // the e-mail and card come from the active later entry, because those of inactive persons
        // are hidden.
        QTest::newRow("ID twice: the first name") << "NazwaOsoby"
                                                  << "12"
                                                  << "Wcześniejszy Jerzy";
        QTest::newRow("ID twice: the first active one's e-mail") << "EMailOsoby"
                                                                 << "12"
                                                                 << "p@example.com";
        QTest::newRow("ID twice: the first active one's card") << "KartaOsoby"
                                                               << "12"
                                                               << "12B";
        // The card lookup ignores letter case, so z1 finds Z1 at the far ID.
        QTest::newRow("card of a far ID") << "IdKarty"
                                          << "z1"
                                          << "2000000000";
    }

    void lookups()
    {
        QFETCH(QString, jak);
        QFETCH(QString, klucz);
        QFETCH(QString, wynik);
        QString jest;
        // Chooses the lookup named in jak; any other name falls to KartaOsoby.
        if (jak == QLatin1String("NazwaOsoby"))
            jest = k.NazwaOsoby(klucz);
        else if (jak == QLatin1String("IdOsoby"))
            jest = k.IdOsoby(klucz);
        else if (jak == QLatin1String("EMailOsoby"))
            jest = k.EMailOsoby(klucz);
        else if (jak == QLatin1String("NazwaKarty"))
            jest = k.NazwaKarty(klucz);
        else if (jak == QLatin1String("IdKarty"))
            jest = QString::number(k.IdKarty(klucz));
        else
            jest = k.KartaOsoby(klucz);
        QCOMPARE(jest, wynik);

        // An ID given as a number finds what its decimal text finds.
        bool liczba = false;
        const qint64 id = klucz.toLongLong(&liczba);
        // The numeric lookups run only where the text round-trips: "07" parses to 7 but prints as
        // "7", so that row is skipped, while "99999999999" parses and round-trips, so the numeric
        // overload must also give an empty name for it.
        if (liczba && QString::number(id) == klucz) {
            if (jak == QLatin1String("NazwaOsoby")) {
                QCOMPARE(k.NazwaOsoby(id), wynik);
                // The UTF-8 view is compared as bytes, so an expected empty name means an empty
                // view.
                const std::string_view utf8 = k.NazwaOsobyUtf8(id);
                QCOMPARE(QByteArray(utf8.data(), qsizetype(utf8.size())), wynik.toUtf8());
            } else if (jak == QLatin1String("EMailOsoby"))
                QCOMPARE(k.EMailOsoby(id), wynik);
            else if (jak == QLatin1String("KartaOsoby"))
                QCOMPARE(k.KartaOsoby(id), wynik);
        }
    }

    // A name in UTF-8 is the bytes toUtf8() makes of the name, whatever its characters.
    void namesInUtf8_data()
    {
        // The rows need one to four bytes per character, plus lone surrogates, whose expected
        // bytes are whatever toUtf8() makes of them.
        QTest::addColumn<QString>("nazwisko");
        QTest::newRow("ASCII") << u"Kowalski"_s;
        QTest::newRow("Polish letters") << u"Żółć-Łęcka"_s;
        QTest::newRow("three bytes") << u"Ｋｏｗａｌ€"_s;
        QTest::newRow("four bytes") << QString::fromUcs4(U"Nuta \U0001D11E i \U0001F600");
        QTest::newRow("a lone high surrogate") << u"A"_s + QChar(0xD834) + u"b"_s;
        QTest::newRow("a lone low surrogate at the end") << u"Ab"_s + QChar(0xDD1E);
        QTest::newRow("a high surrogate at the end") << u"Ab"_s + QChar(0xD834);
    }
    void namesInUtf8()
    {
        QFETCH(QString, nazwisko);
        k.Dodaj(30, u"Ala"_s, nazwisko, QString(), QString(), true);
        // A long surname: 60 'ż' make 120 bytes before the surname itself.
        k.Dodaj(40, u"Ola"_s, QString(60, u'ż') + nazwisko, QString(), QString(), true);
        // IDs 7 and 2000000000 from init are checked too, so the new entries must not disturb the
        // old ones.
        for (const qint64 id : {30, 40, 7, 2000000000}) {
            const std::string_view utf8 = k.NazwaOsobyUtf8(id);
            QCOMPARE(QByteArray(utf8.data(), qsizetype(utf8.size())), k.NazwaOsoby(id).toUtf8());
        }
    }

    // The reader gives numbers without leading zeros; persons keep them as typed or imported.
    void cardsComparedWithoutLeadingZeros_data()
    {
        QTest::addColumn<QString>("zapisana");  // held by the first person
        QTest::addColumn<QString>("odczytana"); // read, and held by a second person too
        QTest::addColumn<bool>("taSama");
        QTest::newRow("stored with zeros, read without") << u"0004511223"_s << u"4511223"_s << true;
        QTest::newRow("stored without, given with") << u"4511223"_s << u"0004511223"_s << true;
        QTest::newRow("both with zeros, not as many") << u"04511223"_s << u"0004511223"_s << true;
        QTest::newRow("no zeros") << u"4511223"_s << u"4511223"_s << true;
        QTest::newRow("letters after zeros, other case") << u"00AB12"_s << u"ab12"_s << true;
        QTest::newRow("Polish letters, other case") << u"00ŻÓŁ1"_s << u"żół1"_s << true;
        QTest::newRow("trailing zeros count") << u"4511223"_s << u"45112230"_s << false;
        QTest::newRow("a zero inside counts") << u"4051122"_s << u"451122"_s << false;
        QTest::newRow("another number") << u"0004511223"_s << u"4511224"_s << false;
        // Stripping keeps one zero of an all-zero number, so 000 and 0 are the same card.
        QTest::newRow("all zeros against one zero") << u"000"_s << u"0"_s << true;
        QTest::newRow("one zero against all zeros") << u"0"_s << u"00"_s << true;
        // An empty number matches nothing, not even another empty number.
        QTest::newRow("zeros are not an empty number") << u"000"_s << u""_s << false;
        QTest::newRow("no card is nobody's card") << u""_s << u""_s << false;
        QTest::newRow("no card against a zero") << u""_s << u"0"_s << false;
    }

    void cardsComparedWithoutLeadingZeros()
    {
        QFETCH(QString, zapisana);
        QFETCH(QString, odczytana);
        QFETCH(bool, taSama);
        // Checked in both orders, so the comparison must be symmetric.
        QCOMPARE(kalm::TaSamaKarta(zapisana, odczytana, Qt::CaseInsensitive), taSama);
        QCOMPARE(kalm::TaSamaKarta(odczytana, zapisana, Qt::CaseInsensitive), taSama);
        // The keys cards are hashed by say the same, made from text or from UTF-8 alike.
        if (!zapisana.isEmpty() && !odczytana.isEmpty())
            QCOMPARE(kalm::KluczKarty(zapisana) == kalm::KluczKarty(odczytana), taSama);
        for (const QString& nr : {zapisana, odczytana}) {
            // klucz starts with other text, so the check shows that KluczKartyUtf8 replaces the
            // output rather than appending to it.
            std::string klucz = "stale";
            kalm::KluczKartyUtf8(nr.toUtf8(), klucz);
            QCOMPARE(QString::fromStdString(klucz), kalm::KluczKarty(nr));
        }

        KatalogOsob karty;
        karty.Dodaj(1, u"Jan"_s, u"Pierwszy"_s, zapisana, QString(), true);
        karty.Dodaj(2, u"Ewa"_s, u"Druga"_s, odczytana, QString(), true);
        // The first holder of a card owns it; the number stays as stored.
        const int wlasciciel = taSama ? 1 : odczytana.isEmpty() ? 0 : 2;
        QCOMPARE(karty.IdKarty(odczytana), wlasciciel);
        QCOMPARE(karty.NazwaKarty(odczytana), wlasciciel == 1   ? u"Pierwszy Jan"_s
                                              : wlasciciel == 2 ? u"Druga Ewa"_s
                                                                : QString());
        QCOMPARE(karty.IdKarty(zapisana), zapisana.isEmpty() ? 0 : 1);
        // The number comes back as stored, for example 0004511223, and not stripped.
        QCOMPARE(karty.KartaOsoby(u"1"_s), zapisana);
        // A second holder of the same card has none of its own.
        QCOMPARE(karty.KartaOsoby(u"2"_s), taSama ? QString() : odczytana);
    }

    void cardNumbersKeepTheirLetterCaseWhenAsked()
    {
        // Without the case argument, letter case counts: AB and ab differ.
        QVERIFY(kalm::TaSamaKarta(u"0055AB66"_s, u"55AB66"_s));
        QVERIFY(!kalm::TaSamaKarta(u"0055AB66"_s, u"55ab66"_s));
        // Leading zeros are stripped, an all-zero number keeps one zero, and an empty number gives
        // a null view.
        QCOMPARE(kalm::NumerKartyBezZer(u"0005566778"), QStringView(u"5566778"));
        QCOMPARE(kalm::NumerKartyBezZer(u"000"), QStringView(u"0"));
        QCOMPARE(kalm::NumerKartyBezZer(u""), QStringView());
    }

    void maskedCardNumberShowsOnlyItsEnd_data()
    {
        QTest::addColumn<QString>("numer");
        QTest::addColumn<QString>("zamaskowany");
        // Longer numbers show only their last four characters, zeros included; at four or fewer,
        // less shows: 1234 gives ***4, C1 gives *1 and 7 gives *.
        QTest::newRow("ten digits") << u"1234567890"_s << u"******7890"_s;
        QTest::newRow("leading zeros kept as given") << u"0005566778"_s << u"******6778"_s;
        QTest::newRow("five") << u"AB123"_s << u"*B123"_s;
        QTest::newRow("four: never whole") << u"1234"_s << u"***4"_s;
        QTest::newRow("two") << u"C1"_s << u"*1"_s;
        QTest::newRow("one") << u"7"_s << u"*"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void maskedCardNumberShowsOnlyItsEnd()
    {
        QFETCH(QString, numer);
        QFETCH(QString, zamaskowany);
        QCOMPARE(kalm::ZamaskowanyNumerKarty(numer), zamaskowany);
    }

    void listsInPolishOrder()
    {
        // The active list leaves out Jan and the inactive Jerzy, keeps both Ewa Nowak entries, and
        // sorts Magazyn by its surname alone.
        QCOMPARE(k.ListaAktywnych(),
                 (QStringList{QStringLiteral("Kowalska Anna"), QStringLiteral("Magazyn"),
                              QStringLiteral("Nowak Ewa"), QStringLiteral("Nowak Ewa"),
                              QStringLiteral("Późniejszy Jerzy"), QStringLiteral("Test Ujemny"),
                              QStringLiteral("Zdalna Zofia")}));
        // The full list adds the two inactive persons in their Polish places.
        QCOMPARE(
            k.ListaWszystkich(),
            (QStringList{QStringLiteral("Kowalska Anna"), QStringLiteral("Kowalski Jan"),
                         QStringLiteral("Magazyn"), QStringLiteral("Nowak Ewa"), QStringLiteral("Nowak Ewa"),
                         QStringLiteral("Późniejszy Jerzy"), QStringLiteral("Test Ujemny"),
                         QStringLiteral("Wcześniejszy Jerzy"), QStringLiteral("Zdalna Zofia")}));
    }

    // A database without a Polish collation gives code-point order (Ł after Z); the lists
    // are Polish all the same, and the lookups still find the first of the database's order.
    void listsInPolishOrderWhateverTheDatabaseGave()
    {
        k.Wyczysc();
        // IDs 1 to 10 follow the code-point order given; the inactive Łęcka added after them gets
        // 11.
        int id = 1;
        for (const QString& nazwisko : {u"Grabowska"_s, u"Górski"_s, u"Lis"_s, u"Maj"_s, u"Wróbel"_s,
                                        u"Wójcik"_s, u"wójcik"_s, u"Zięba"_s, u"Łęcka"_s, u"Żak"_s})
            k.Dodaj(id++, u"Ola"_s, nazwisko, QString(), QString(), true);
        k.Dodaj(id++, u"Ola"_s, u"Łęcka"_s, QString(), QString(), false);
        // The expected Polish order puts Górski before Grabowska, Łęcka between Lis and Maj, and
        // lowercase wójcik before Wójcik.
        const QStringList polsku{u"Górski Ola"_s, u"Grabowska Ola"_s, u"Lis Ola"_s,    u"Łęcka Ola"_s,
                                 u"Maj Ola"_s,    u"wójcik Ola"_s,    u"Wójcik Ola"_s, u"Wróbel Ola"_s,
                                 u"Zięba Ola"_s,  u"Żak Ola"_s};
        QCOMPARE(k.ListaAktywnych(), polsku);
        QStringList wszyscy = polsku;
        // The inactive Łęcka appears only in the full list, beside the active one at index 4.
        wszyscy.insert(4, u"Łęcka Ola"_s);
        QCOMPARE(k.ListaWszystkich(), wszyscy);
        // The answer is 9, the active Łęcka; the inactive 11 is never offered by name.
        QCOMPARE(k.IdOsoby(u"łęcka ola"_s), u"9"_s);
    }

    void personsAddedAfterALookupAreFound()
    {
        // The lookup comes before the addition, so every later lookup (by ID, UTF-8, name and
        // card) must also see person 8.
        QCOMPARE(k.IdOsoby(QStringLiteral("Magazyn")), QStringLiteral("9"));
        k.Dodaj(8, QStringLiteral("Adam"), QStringLiteral("Nowy"), QStringLiteral("888"), QString(), true);
        QCOMPARE(k.NazwaOsoby(qint64(8)), QStringLiteral("Nowy Adam"));
        QCOMPARE(k.NazwaOsobyUtf8(8), std::string_view("Nowy Adam"));
        QCOMPARE(k.IdOsoby(QStringLiteral("nowy adam")), QStringLiteral("8"));
        QCOMPARE(k.IdKarty(QStringLiteral("888")), 8);
        QCOMPARE(k.KartaOsoby(QStringLiteral("8")), QStringLiteral("888"));
    }

    void clearForgetsEverything()
    {
        k.Wyczysc();
        QVERIFY(k.ListaWszystkich().isEmpty());
        QCOMPARE(k.NazwaOsoby(QStringLiteral("7")), QString());
        QCOMPARE(k.KartaOsoby(QStringLiteral("7")), QString());
        // The far ID and the UTF-8 name are gone as well.
        QCOMPARE(k.NazwaOsoby(qint64(2000000000)), QString());
        QVERIFY(k.NazwaOsobyUtf8(7).empty());
        QCOMPARE(k.IdKarty(QStringLiteral("777")), 0);
    }
};

QTEST_APPLESS_MAIN(TestKatalogOsob)
#include "test_katalogosob.moc"
