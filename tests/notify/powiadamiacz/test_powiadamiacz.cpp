/*
 * Exercises kalm::Powiadamiacz, the queue that sends notification e-mails one job at a time,
 * against a local SMTP test server and a listener that never answers. Each test builds a job with
 * wysylka(), records every signal of the notifier in a Zapis in arrival order, then checks that
 * sequence and the final WynikWysylki. sygnalyPoKolei follows one successful job, niepowodzenie
 * covers server failures and missing settings, and jedenPoDrugim queues jobs and a blocking Wyslij
 * to show that they run strictly in turn. The server's recorded events confirm which messages were
 * actually delivered.
 */
#include "MilczacySerwer.h"
#include "SmtpTestServer.h"

#include "notify/Powiadamiacz.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace kalm;

namespace {

const QString nadawca = u"recepcja@firma.test"_s;
// The login the test server is started with; wysylka() uses the same user and password, so only a
// row that changes them sees a failed login.
const QStringList logowanie{u"--user"_s, u"jan"_s, u"--password"_s, u"tajne hasło"_s};

// Builds a job aimed at the loopback on the given port, with TLS off and the login the server
// accepts; the subject holds non-ASCII letters, so the server's decoded subject shows they
// survived the trip.
kalm::Wysylka wysylka(int port, const QString& adresy)
{
    kalm::Wysylka w;
    w.adresy = adresy;
    w.email = {u"Paczka czeka – źdźbło"_s, u"Dzień dobry,\nw recepcji czeka paczka."_s};
    w.smtp = {nadawca, u"127.0.0.1"_s, port, false, 0, u"jan"_s, u"tajne hasło"_s};
    w.nadawca = u"Recepcja"_s;
    return w;
}

// Turns a JSON array from the server's event record into strings; a value that is not an array
// yields an empty list, since QJsonValue::toArray returns an empty array then.
QStringList teksty(const QJsonValue& tablica)
{
    QStringList wynik;
    for (const QJsonValue& v : tablica.toArray())
        wynik.append(v.toString());
    return wynik;
}

// Everything a notifier says, in the order it says it.
struct Zapis {
    // Each signal flattened to one string ("start N", "N: line", "koniec N ok|błąd" or "wolny"),
    // so a whole sequence can be checked with a single QCOMPARE.
    QStringList zdarzenia;
    // The result of each finished job keyed by its number; a second end for the same number would
    // overwrite the first.
    QMap<quint64, kalm::WynikWysylki> wyniki;

    // The connections exist before any job is added, so signals emitted inside Dodaj itself, as
    // when a job fails at once, are still recorded.
    explicit Zapis(kalm::Powiadamiacz& p)
    {
        QObject::connect(&p, &kalm::Powiadamiacz::ZadanieRozpoczete,
                         [this](quint64 n) { zdarzenia.append(u"start %1"_s.arg(n)); });
        QObject::connect(&p, &kalm::Powiadamiacz::LiniaLogu, [this](quint64 n, const QString& linia) {
            zdarzenia.append(u"%1: %2"_s.arg(n).arg(linia));
        });
        QObject::connect(&p, &kalm::Powiadamiacz::ZadanieZakonczone,
                         [this](quint64 n, const kalm::WynikWysylki& w) {
                             zdarzenia.append(u"koniec %1 %2"_s.arg(n).arg(w.ok ? u"ok"_s : u"błąd"_s));
                             wyniki.insert(n, w);
                         });
        QObject::connect(&p, &kalm::Powiadamiacz::Wolny, [this] { zdarzenia.append(u"wolny"_s); });
    }

    // The lines of one job, as its signals gave them.
    QStringList linie(quint64 n) const
    {
        // The trailing ": " keeps job 1 from matching the lines of job 12.
        const QString poczatek = u"%1: "_s.arg(n);
        QStringList wynik;
        for (const QString& z : zdarzenia)
            if (z.startsWith(poczatek))
                wynik.append(z.mid(poczatek.size()));
        return wynik;
    }
};

} // namespace

// The notifier without any window: a real SMTP server (aiosmtpd) on the loopback.
class TestPowiadamiacz : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A job's start, each of its lines and its end, in that order, then the notifier is free;
    // the result holds the same lines.
    void sygnalyPoKolei()
    {
        SmtpTestServer serwer(logowanie);
        QVERIFY(serwer.port());
        kalm::Powiadamiacz p;
        Zapis zapis(p);
        kalm::Wysylka w = wysylka(serwer.port(), u"anna@firma.test"_s);
        w.kody = QStringList{u"P-1"_s, u"P-2"_s};
        // Dodaj returns the job number at once, and the job is already current by then, as Zajety
        // and Biezace show.
        const quint64 n = p.Dodaj(w);
        QVERIFY(p.Zajety());
        QCOMPARE(p.Biezace(), n);
        // The send progresses only while the event loop runs, so QTRY spins it until the notifier
        // reports itself free.
        QTRY_VERIFY_WITH_TIMEOUT(zapis.zdarzenia.contains(u"wolny"_s), 20000);
        QVERIFY(!p.Zajety());

        // The addresses, the parcel codes joined by ", " and the subject are logged before the
        // connection is made.
        const QStringList linie{u"Wysyłanie powiadomienia e-mail..."_s,
                                u"Wyślij do: anna@firma.test"_s,
                                u"Paczki: P-1, P-2"_s,
                                u"Temat: Paczka czeka – źdźbło"_s,
                                u"Łączenie z serwerem SMTP..."_s,
                                u"Połączono."_s,
                                u"Wysyłanie powiadomienia..."_s,
                                u"Wysłano."_s};
        // Exactly one start, the eight lines, one end and one wolny with nothing between; any
        // extra signal fails the comparison.
        QStringList oczekiwane{u"start %1"_s.arg(n)};
        for (const QString& l : linie)
            oczekiwane.append(u"%1: %2"_s.arg(n).arg(l));
        oczekiwane += QStringList{u"koniec %1 ok"_s.arg(n), u"wolny"_s};
        QCOMPARE(zapis.zdarzenia, oczekiwane);
        const kalm::WynikWysylki wynik = zapis.wyniki.value(n);
        QVERIFY(wynik.ok);
        QVERIFY(wynik.blad.isEmpty());
        QVERIFY(!wynik.pominiete);
        QCOMPARE(wynik.linie, linie);

        // only() keeps the events of type message, one per delivered mail.
        const auto wiadomosci = SmtpTestServer::only(serwer.takeEvents(), u"message"_s);
        QCOMPARE(wiadomosci.size(), 1);
        // Wysylka::nadawca becomes the display name, while the SMTP sender setting becomes the
        // address.
        QCOMPARE(wiadomosci[0][u"from_name"_s].toString(), u"Recepcja"_s);
        QCOMPARE(wiadomosci[0][u"from_address"_s].toString(), nadawca);
        QCOMPARE(teksty(wiadomosci[0][u"rcpt_tos"_s]), QStringList{u"anna@firma.test"_s});
        QCOMPARE(wiadomosci[0][u"subject"_s].toString(), w.email.Temat);
    }

    // A job that fails says so at its end, with the error's own text, which is also its last
    // line; one whose settings lack a part ends before Dodaj returns, without a connection.
    void niepowodzenie_data()
    {
        QTest::addColumn<QString>("przypadek");
        QTest::newRow("wrong password") << u"haslo"_s;
        QTest::newRow("every address refused") << u"odrzucony"_s;
        QTest::newRow("nobody listening") << u"nikt"_s;
        QTest::newRow("no sender") << u"bez nadawcy"_s;
        QTest::newRow("no server") << u"bez serwera"_s;
        QTest::newRow("no user") << u"bez uzytkownika"_s;
    }

    void niepowodzenie()
    {
        QFETCH(QString, przypadek);
        SmtpTestServer serwer(logowanie +
                              QStringList{u"--auth-required"_s, u"--refuse"_s, u"zly@firma.test"_s});
        QVERIFY(serwer.port());
        // A listener that accepts connections but sends nothing; rows missing a setting point at
        // it, so any attempted connection would show in polaczono().
        MilczacySerwer milczacy;
        QVERIFY(milczacy.port());
        kalm::Wysylka w = wysylka(serwer.port(), u"anna@firma.test"_s);
        // Rows named "bez ..." fail validation before any network use.
        const bool brakDanych = przypadek.startsWith(u"bez "_s);
        if (przypadek == u"haslo"_s) {
            w.smtp.Passwd = u"złe"_s;
        } else if (przypadek == u"odrzucony"_s) {
            // Every recipient refused: the only row expected to set pominiete.
            w.adresy = u"zly@firma.test"_s;
        } else if (przypadek == u"nikt"_s) {
            // A port just freed: nobody listens there any more.
            w.smtp.Port = milczacy.port();
            milczacy.zamknij();
        } else {
            // The others keep pointing at a listener, which must hear nothing.
            w.smtp.Port = milczacy.port();
            (przypadek == u"bez nadawcy"_s   ? w.smtp.Adress
             : przypadek == u"bez serwera"_s ? w.smtp.Host
                                             : w.smtp.User)
                .clear();
        }

        kalm::Powiadamiacz p;
        Zapis zapis(p);
        QSignalSpy koniec(&p, &kalm::Powiadamiacz::ZadanieZakonczone);
        const quint64 n = p.Dodaj(w);
        // A validation failure is signalled synchronously inside Dodaj, so the end has already
        // been emitted and the notifier is free before any event loop runs.
        if (brakDanych) {
            QCOMPARE(koniec.size(), 1);
            QVERIFY(!p.Zajety());
        }
        // Network rows wait here up to 30 s; validation rows pass at once.
        QTRY_COMPARE_WITH_TIMEOUT(koniec.size(), 1, 30000);
        QCOMPARE(koniec[0][0].toULongLong(), n);
        const kalm::WynikWysylki wynik = koniec[0][1].value<kalm::WynikWysylki>();
        QVERIFY(!wynik.ok);
        QVERIFY(!wynik.blad.isEmpty());
        // The lines sent through LiniaLogu must equal the result's lines, with none dropped or
        // added.
        QCOMPARE(zapis.linie(n), wynik.linie);
        QCOMPARE(zapis.zdarzenia.first(), u"start %1"_s.arg(n));
        QCOMPARE(zapis.zdarzenia.mid(zapis.zdarzenia.size() - 2),
                 (QStringList{u"koniec %1 błąd"_s.arg(n), u"wolny"_s}));
        if (brakDanych) {
            // The field missing named by its label.
            const QString pole = przypadek == u"bez nadawcy"_s   ? u"Adres nadawcy"_s
                                 : przypadek == u"bez serwera"_s ? u"Serwer"_s
                                                                 : u"Użytkownik"_s;
            QCOMPARE(wynik.linie,
                     (QStringList{u"Brak danych do wysłania maila."_s, u"Nie podano: "_s + pole + u'.'}));
            // For these rows the error text is the two lines joined by a newline, e.g. "Brak
            // danych do wysłania maila.\nNie podano: Serwer.".
            QCOMPARE(wynik.blad, wynik.linie.join(u'\n'));
            QVERIFY(!milczacy.polaczono());
        } else {
            // Network failures end with a fixed header line followed by the error text itself.
            QCOMPARE(wynik.linie.mid(wynik.linie.size() - 2),
                     (QStringList{u"Błąd wysyłania powiadomienia e-mail:"_s, wynik.blad}));
            QVERIFY(!wynik.linie.contains(u"Wysłano."_s));
        }
        QCOMPARE(wynik.pominiete, przypadek == u"odrzucony"_s);
        // No row may deliver a message, the refused-address one included.
        QVERIFY(SmtpTestServer::only(serwer.takeEvents(), u"message"_s).isEmpty());
    }

    // Jobs run one after another in the order they came, each with the settings it was given:
    // the second starts only once the first (on a server that keeps silent) has ended, and a
    // send that waits for its result waits for both and gets only its own lines.
    void jedenPoDrugim()
    {
        SmtpTestServer serwer(logowanie);
        QVERIFY(serwer.port());
        MilczacySerwer wolny;
        QVERIFY(wolny.port());
        kalm::Powiadamiacz p;
        Zapis zapis(p);

        // The first job goes to the silent listener, so it keeps the queue busy until that
        // listener closes.
        const quint64 pierwszy = p.Dodaj(wysylka(wolny.port(), u"pierwszy@firma.test"_s));
        // Waits until the first job is connecting, so the second is added while it is really
        // running.
        QTRY_VERIFY(zapis.linie(pierwszy).contains(u"Łączenie z serwerem SMTP..."_s));
        const quint64 drugi = p.Dodaj(wysylka(serwer.port(), u"drugi@firma.test"_s));
        QVERIFY(drugi > pierwszy);
        // Added while busy, the second job only queues: the first is still current and no start
        // has been signalled for the second.
        QCOMPARE(p.Biezace(), pierwszy);
        QVERIFY(!zapis.zdarzenia.contains(u"start %1"_s.arg(drugi)));

        // The first fails once its server goes away, while the third waits for its turn.
        QTimer::singleShot(0, this, [&wolny] { wolny.zamknij(); });
        QStringList linieTrzeciego;
        // The number the next job will get, read before Wyslij so the third job's events can be
        // found in the record.
        const quint64 trzeci = p.NastepnyNumer();
        // Wyslij returns only after its own job ends; meanwhile the zero-delay timer closes the
        // silent listener, the first job fails, the second sends, then the third runs.
        const kalm::WynikWysylki wynik = p.Wyslij(wysylka(serwer.port(), u"trzeci@firma.test"_s),
                                                  [&](const QString& l) { linieTrzeciego.append(l); });
        QVERIFY(wynik.ok);
        QCOMPARE(linieTrzeciego, wynik.linie);
        QCOMPARE(linieTrzeciego.value(1), u"Wyślij do: trzeci@firma.test"_s);
        QCOMPARE(zapis.linie(trzeci), linieTrzeciego);
        QVERIFY(!p.Zajety());

        // Each job between its own start and end, none overlapping.
        QStringList granice;
        for (const QString& z : zapis.zdarzenia)
            if (z.startsWith(u"start "_s) || z.startsWith(u"koniec "_s))
                granice.append(z);
        // Each start follows the previous job's end, in the order the jobs were added.
        QCOMPARE(granice, (QStringList{u"start %1"_s.arg(pierwszy), u"koniec %1 błąd"_s.arg(pierwszy),
                                       u"start %1"_s.arg(drugi), u"koniec %1 ok"_s.arg(drugi),
                                       u"start %1"_s.arg(trzeci), u"koniec %1 ok"_s.arg(trzeci)}));
        for (const quint64 n : {pierwszy, drugi, trzeci}) {
            const qsizetype od = zapis.zdarzenia.indexOf(u"start %1"_s.arg(n));
            // The pattern finds a job's end whatever its outcome.
            const qsizetype po = zapis.zdarzenia.indexOf(QRegularExpression(u"koniec %1 .*"_s.arg(n)));
            // Between a job's start and end lie exactly its own lines, prefixed with its number,
            // so no other job's lines interleave.
            QCOMPARE(zapis.zdarzenia.mid(od + 1, po - od - 1), [&] {
                QStringList l;
                for (const QString& linia : zapis.wyniki.value(n).linie)
                    l.append(u"%1: %2"_s.arg(n).arg(linia));
                return l;
            }());
        }
        // The notifier reports itself free once, after the last job, and not between queued ones.
        QCOMPARE(zapis.zdarzenia.count(u"wolny"_s), 1);
        QCOMPARE(zapis.zdarzenia.last(), u"wolny"_s);

        const auto wiadomosci = SmtpTestServer::only(serwer.takeEvents(), u"message"_s);
        // Only the second and third jobs reach the server, in queue order.
        QCOMPARE(wiadomosci.size(), 2);
        QCOMPARE(teksty(wiadomosci[0][u"rcpt_tos"_s]), QStringList{u"drugi@firma.test"_s});
        QCOMPARE(teksty(wiadomosci[1][u"rcpt_tos"_s]), QStringList{u"trzeci@firma.test"_s});
    }
};

QTEST_GUILESS_MAIN(TestPowiadamiacz)
#include "test_powiadamiacz.moc"
