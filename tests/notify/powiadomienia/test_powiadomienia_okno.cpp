#include "Srodowisko.h"

#include "Uslugi.h"
#include "core/Stanowisko.h"
#include "notify/Unit_Powiadomienia.h"
#include "notify/UslugaPowiadomien.h"
#include "platform/db/Database.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;

// The notification window without a mail server: the collective query, the "mailto:" path,
// the countdown driven tick by tick, and the window's own behaviour.
class TestPowiadomieniaOkno : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Srodowisko> env;
    // The window with what it is built with; dropping it is closing the program.
    struct Okno {
        kalm::test::Uslugi u;
        kalm::UslugaPowiadomien usl{u.stan};
        TForm_Powiadomienia pw{usl};
    };
    std::unique_ptr<Okno> p;
    TForm_Powiadomienia* pw = nullptr;
    kalm::UslugaPowiadomien* usl = nullptr;

    // Changes the notification settings as the options window hands them over.
    template <typename F> void zmien(F&& zmiana)
    {
        kalm::UstawieniaPowiadomien ust = usl->Ustawienia();
        zmiana(ust);
        usl->Ustaw(ust);
    }

    void polacz() { p->u.stan.Polaczenie()->open(env->parametryBazy()); }

    // Anna waits for two parcels, Jan (no address) for one; Ewa's parcel has been handed out.
    void oczekujacy()
    {
        const int anna =
            env->dodajOsobe({u"Anna"_s, u"Zielińska"_s, {}, {}, false, true, {}, u"anna@firma.pl"_s});
        const int jan = env->dodajOsobe({u"Jan"_s, u"Bez"_s});
        const int ewa = env->dodajOsobe({u"Ewa"_s, u"Wydana"_s, {}, {}, false, true, {}, u"ewa@firma.pl"_s});
        const QDateTime t = QDateTime::currentDateTime();
        env->dodajPaczke(u"P-1"_s, anna, t);
        env->dodajPaczke(u"P-2"_s, anna, t);
        env->dodajPaczke(u"P-3"_s, jan, t);
        env->dodajPaczke(u"P-4"_s, ewa, t, QString(), anna);
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<Srodowisko>();
        env->utworzBaze();
        p = std::make_unique<Okno>();
        pw = &p->pw;
        usl = &p->usl;
        polacz();
    }

    void cleanup()
    {
        env->ui().verifyDone();
        p.reset();
        env.reset();
    }

    void adresyOczekujacych()
    {
        QCOMPARE(usl->AdresyOczekujacych(), QString());
        // No parcel waiting: a collective run does nothing at all.
        usl->PowiadomOczekujacych();
        QVERIFY(env->ui().takeOpened().isEmpty());
        QVERIFY(!pw->isVisible());

        oczekujacy();
        // One address per person; a person without one leaves an empty item.
        QStringList adresy = usl->AdresyOczekujacych().split(u';');
        adresy.sort();
        QCOMPARE(adresy, (QStringList{QString(), u"anna@firma.pl"_s}));
        usl->PowiadomOczekujacych();
        // The empty item goes into the address as it is; the query gives the two in either order.
        const QStringList otwarte = env->ui().takeOpened();
        const QString reszta =
            u"?subject=Powiadomienie%20o%20paczce&body=Powiadomienie%20o%20paczce%20do%20odbioru%20w%20recepcji."_s;
        const QStringList mozliwe{u"mailto:anna@firma.pl;"_s + reszta, u"mailto:;anna@firma.pl"_s + reszta};
        QCOMPARE(otwarte.size(), 1);
        QVERIFY2(mozliwe.contains(otwarte.first()), qPrintable(otwarte.first()));
        QVERIFY(!pw->isVisible());
    }

    void mailto_data()
    {
        QTest::addColumn<QString>("adresy");
        QTest::addColumn<QString>("temat");
        QTest::addColumn<QString>("tresc");
        QTest::addColumn<QString>("adres");

        QTest::newRow("subject and two lines")
            << u"a@x.pl"_s << u"Paczka"_s << u"A\nB"_s << u"mailto:a@x.pl?subject=Paczka&body=A%0D%0AB"_s;
        QTest::newRow("no subject") << u"a@x.pl;b@x.pl"_s << QString() << u"Treść"_s
                                    << u"mailto:a@x.pl;b@x.pl?body=Tre%C5%9B%C4%87"_s;
        QTest::newRow("no body") << u"a@x.pl"_s << u"Paczka dla Ciebie"_s << QString()
                                 << u"mailto:a@x.pl?subject=Paczka%20dla%20Ciebie"_s;
        QTest::newRow("neither") << u"a@x.pl;;b@x.pl"_s << QString() << QString()
                                 << u"mailto:a@x.pl;;b@x.pl"_s;
        QTest::newRow("& # ? = % in the text")
            << u"a@x.pl"_s << u"R&D?"_s << u"Nr #5 & 10% = ok?\r\n"_s
            << u"mailto:a@x.pl?subject=R%26D%3F&body=Nr%20%235%20%26%2010%25%20%3D%20ok%3F%0D%0A"_s;
        QTest::newRow("every kind of line end becomes CR LF")
            << u"a@x.pl"_s << u"P"_s << u"A\rB\r\nC\nD\n\nE"_s
            << u"mailto:a@x.pl?subject=P&body=A%0D%0AB%0D%0AC%0D%0AD%0D%0A%0D%0AE"_s;
        // Nothing in an address reaches the header fields or ends the addresses early.
        QTest::newRow("? in an address adds no header")
            << u"x@y.pl?bcc=z@w.pl;a@x.pl"_s << u"Paczka"_s << u"A"_s
            << u"mailto:x@y.pl%3Fbcc%3Dz@w.pl;a@x.pl?subject=Paczka&body=A"_s;
        QTest::newRow("# in an address keeps subject and body")
            << u"a#b@x.pl"_s << u"Paczka"_s << u"A"_s << u"mailto:a%23b@x.pl?subject=Paczka&body=A"_s;
        QTest::newRow("& = % in addresses, no subject") << u"a&body=x@x.pl;p%41@x.pl"_s << QString() << u"A"_s
                                                        << u"mailto:a%26body%3Dx@x.pl;p%2541@x.pl?body=A"_s;
        QTest::newRow("blank, comma, letters beyond ASCII, + and / in addresses")
            << u"Jan Nowak <jan@x.pl>;ł,b@x.pl;j+p/q@x.pl"_s << u"P"_s << QString()
            << u"mailto:Jan%20Nowak%20%3Cjan@x.pl%3E;%C5%82%2Cb@x.pl;j%2Bp%2Fq@x.pl?subject=P"_s;
    }

    void mailto()
    {
        QFETCH(QString, adresy);
        QFETCH(QString, temat);
        QFETCH(QString, tresc);
        QFETCH(QString, adres);
        usl->WyslijMailto(adresy, temat, tresc);
        const QStringList otwarte = env->ui().takeOpened();
        QCOMPARE(otwarte, QStringList{adres});
        // A mail program reads back exactly the addresses, the subject and the body (its lines
        // ended by CR LF), and no other field.
        const QUrl url(otwarte[0], QUrl::StrictMode);
        QVERIFY2(url.isValid(), qPrintable(url.errorString()));
        QCOMPARE(url.scheme(), u"mailto"_s);
        QVERIFY(!url.hasFragment());
        QStringList odczytane;
        for (const QString& a : url.path(QUrl::FullyEncoded).split(u';'))
            odczytane.append(QUrl::fromPercentEncoding(a.toLatin1()));
        QCOMPARE(odczytane, adresy.split(u';'));
        const QUrlQuery zapytanie(url);
        QStringList pola;
        for (const auto& [nazwa, wartosc] : zapytanie.queryItems(QUrl::FullyDecoded))
            pola.append(nazwa);
        QStringList oczekiwane;
        if (!temat.isEmpty())
            oczekiwane.append(u"subject"_s);
        if (!tresc.isEmpty())
            oczekiwane.append(u"body"_s);
        QCOMPARE(pola, oczekiwane);
        QCOMPARE(zapytanie.queryItemValue(u"subject"_s, QUrl::FullyDecoded), temat);
        QString linie = tresc;
        linie.replace(QRegularExpression(u"\\r\\n|\\n|\\r"_s), u"\r\n"_s);
        QCOMPARE(zapytanie.queryItemValue(u"body"_s, QUrl::FullyDecoded), linie);
        QVERIFY(!pw->isVisible());
    }

    // No mail program takes the link: the desk says that nothing went out.
    void mailtoWithoutMailProgram()
    {
        env->ui().shellResult = false;
        usl->WyslijMailto(u"a@x.pl"_s, u"Paczka"_s, u"A"_s);
        env->ui().shellResult = true;
        QCOMPARE(env->ui().takeOpened(), QStringList{u"mailto:a@x.pl?subject=Paczka&body=A"_s});
        QCOMPARE(env->ui().takeMessages(),
                 QStringList{u"Nie można otworzyć programu pocztowego, powiadomienie nie zostało wysłane.\n"
                             "Sprawdź, czy na tym komputerze jest program do poczty e-mail."_s});
    }

    // The countdown, one call of the tick per minute.
    void licznik_data()
    {
        QTest::addColumn<int>("coGodz");
        QTest::addColumn<QStringList>("teksty");   // after 0, 1, ... ticks
        QTest::addColumn<QList<int>>("przebiegi"); // ticks that run

        QStringList godzina{u"01:00"_s};
        for (int m = 59; m >= 0; --m)
            godzina << u"00:%1"_s.arg(m, 2, 10, QLatin1Char('0'));
        godzina << u"01:00"_s << u"00:59"_s;
        QTest::newRow("CoGodz = 1") << 1 << godzina << QList<int>{61};
        QTest::newRow("CoGodz = 0") << 0 << QStringList{u"00:00"_s, u"00:00"_s, u"00:00"_s, u"00:00"_s}
                                    << QList<int>{1, 2, 3};
    }

    void licznik()
    {
        QFETCH(int, coGodz);
        QFETCH(QStringList, teksty);
        QFETCH(QList<int>, przebiegi);
        oczekujacy();
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.Cyklicznie = true;
            ust.CoGodz = coGodz;
        });
        usl->UstawLicznik();
        QCOMPARE(usl->TekstLicznika(), teksty[0]);
        for (int tick = 1; tick < teksty.size(); ++tick) {
            usl->tmrMinutaTimer();
            QCOMPARE(usl->TekstLicznika(), teksty[tick]);
            QCOMPARE(env->ui().takeOpened().size(), przebiegi.contains(tick) ? 1 : 0);
        }
    }

    // A run that falls due under a modal window waits for the last one to close, then runs once.
    void zbiorczyPodOknemModalnym()
    {
        oczekujacy();
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.Cyklicznie = true;
            ust.CoGodz = 0;
        });
        usl->UstawLicznik();
        QDialog zewnetrzne;
        QDialog wewnetrzne(&zewnetrzne);
        bool sprawdzone = false;
        gdyWidoczne([&] { return &zewnetrzne; },
                    [&] {
                        usl->tmrMinutaTimer();
                        gdyWidoczne([&] { return &wewnetrzne; },
                                    [&] {
                                        usl->tmrMinutaTimer();
                                        QTest::qWait(300);
                                        sprawdzone = env->ui().opened.isEmpty();
                                        wewnetrzne.accept();
                                    });
                        wewnetrzne.exec();
                        QTest::qWait(300);
                        sprawdzone = sprawdzone && env->ui().opened.isEmpty();
                        zewnetrzne.accept();
                    });
        zewnetrzne.exec();
        QVERIFY(sprawdzone);
        QTRY_COMPARE(env->ui().opened.size(), 1);
        QTest::qWait(300);
        QCOMPARE(env->ui().takeOpened().size(), 1);
    }

    // Missing sender, host or user: one line, no connection, the window left open with it.
    void brakDanych_data()
    {
        QTest::addColumn<QString>("pusty");
        QTest::newRow("sender") << u"Adress"_s;
        QTest::newRow("host") << u"Host"_s;
        QTest::newRow("user") << u"User"_s;
    }

    void brakDanych()
    {
        QFETCH(QString, pusty);
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.PrzezSMTP = true; });
        // A port nobody listens on: were a connection tried, its error would be logged.
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.SMTP = {u"a@x.pl"_s, u"127.0.0.1"_s, 1, false, 0, u"u"_s, u"p"_s};
        });
        if (pusty == u"Adress"_s)
            zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.SMTP.Adress.clear(); });
        else if (pusty == u"Host"_s)
            zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.SMTP.Host.clear(); });
        else
            zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.SMTP.User.clear(); });
        usl->PowiadomAdresatow(u"b@x.pl"_s);
        QVERIFY(pw->isVisible());
        QVERIFY(!usl->WysylkaTrwa());
        const QString brak = u"Brak danych do wysłania maila.\nNie podano: "_s +
                             (pusty == u"Adress"_s ? u"Adres nadawcy"_s
                              : pusty == u"Host"_s ? u"Serwer"_s
                                                   : u"Użytkownik"_s) +
                             u'.';
        QCOMPARE(pw->memLog->toPlainText(), brak);

        // A send of the SMTP test says the same to its caller, and the window is not involved.
        pw->hide();
        QPlainTextEdit wyniki;
        QVERIFY(!usl->WyslijTeraz(u"a@x.pl"_s, usl->Ustawienia().EMail, usl->Ustawienia().SMTP,
                                  [&wyniki](const QString& linia) { kalm::DopiszDoLogu(&wyniki, linia); })
                     .ok);
        QCOMPARE(wyniki.toPlainText(), brak);
        QVERIFY(!pw->isVisible());
    }

    void okno()
    {
        QCOMPARE(pw->windowTitle(), u"Powiadomienia E-Mail"_s);
        QVERIFY(pw->windowFlags() & Qt::Tool);
        QVERIFY(pw->memLog->isReadOnly());
        // A long reason wraps: nothing of it is cut at the window's edge.
        QCOMPARE(pw->memLog->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // Every character as wide as every other (some fixed-pitch fonts do not say they are).
        const QFontMetrics metryka(pw->memLog->font());
        QCOMPARE(metryka.horizontalAdvance(u'i'), metryka.horizontalAdvance(u'W'));
        QCOMPARE(metryka.horizontalAdvance(u'.'), metryka.horizontalAdvance(u'ł'));
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.PrzezSMTP = true; });
        usl->PowiadomAdresatow(u"b@x.pl"_s);
        QVERIFY(QTest::qWaitForWindowExposed(pw));
        const QRect obszar = pw->screen()->availableGeometry();
        const QRect ramka = pw->frameGeometry();
        QCOMPARE(ramka.right(), obszar.right());
        QCOMPARE(ramka.bottom(), obszar.bottom());
    }

    // A server nobody listens at: the reason in Polish, libcurl's words after it, the whole
    // line in sight.
    void powodPoPolsku()
    {
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.PrzezSMTP = true;
            ust.SMTP = {u"a@x.pl"_s, u"127.0.0.1"_s, 1, false, 0, u"u"_s, u"p"_s};
        });
        QSignalSpy koniec(usl, &kalm::UslugaPowiadomien::WysylkaZakonczona);
        usl->PowiadomAdresatow(u"b@x.pl"_s);
        QTRY_COMPARE_WITH_TIMEOUT(koniec.size(), 1, 20000);
        QVERIFY(QTest::qWaitForWindowExposed(pw));
        const QStringList linie = pw->memLog->toPlainText().split(u'\n');
        QCOMPARE(linie.at(linie.size() - 2), u"Błąd wysyłania powiadomienia e-mail:"_s);
        QVERIFY2(linie.last().startsWith(u"Nie można połączyć się z serwerem ("_s), qPrintable(linie.last()));
        QVERIFY2(linie.last().size() * pw->memLog->fontMetrics().averageCharWidth() >
                     pw->memLog->viewport()->width(),
                 "the line is long enough to be cut");
        QCOMPARE(pw->memLog->horizontalScrollBar()->maximum(), 0);
    }

    // Shown while a modal window is open, the window still takes the operator's input.
    void oknoNadModalnym_data()
    {
        QTest::addColumn<bool>("wczesniej");
        QTest::newRow("shown under the modal window") << false;
        QTest::newRow("modal window opened after it") << true;
    }

    void oknoNadModalnym()
    {
        QFETCH(bool, wczesniej);
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.PrzezSMTP = true; });
        if (wczesniej)
            usl->PowiadomAdresatow(u"b@x.pl"_s);
        QDialog modalne;
        modalne.resize(300, 200);
        int pozycja = -1;
        gdyWidoczne([&] { return &modalne; },
                    [&] {
                        if (!wczesniej)
                            usl->PowiadomAdresatow(u"b@x.pl"_s);
                        QVERIFY(QTest::qWaitForWindowExposed(pw));
                        QTest::qWait(50);
                        QPlainTextEdit* log = pw->memLog;
                        log->moveCursor(QTextCursor::Start);
                        const QRect koniec = log->cursorRect(QTextCursor(log->document()->lastBlock()));
                        // Through the window system, which drops input to a window a modal one blocks.
                        const QPoint punkt = log->viewport()->mapTo(
                            pw, QPoint(log->viewport()->width() - 5, koniec.center().y()));
                        QTest::mouseClick(pw->windowHandle(), Qt::LeftButton, {}, punkt);
                        pozycja = log->textCursor().position();
                        modalne.accept();
                    });
        modalne.exec();
        QCOMPARE(pozycja, pw->memLog->toPlainText().size());
    }
};

QTEST_MAIN(TestPowiadomieniaOkno)
#include "test_powiadomienia_okno.moc"
