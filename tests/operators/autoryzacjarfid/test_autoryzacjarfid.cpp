#include "Dostepnosc.h"
#include "Przywracanie.h"
#include "SimReader.h"
#include "Srodowisko.h"
#include "Uslugi.h"

#include "core/Stanowisko.h"
#include "devices/Unit_DevRUD3.h"
#include "operators/Unit_AutoryzacjaRFID.h"
#include "platform/ui/Notatka.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;
using Sound = ScriptedUi::Sound;

// The recipient's confirmation by card, with the simulated reader library behind the real
// reader module and the persons directory read from a real database.
class TestAutoryzacjaRFID : public QObject
{
    Q_OBJECT

    std::unique_ptr<Srodowisko> env;
    std::unique_ptr<SimReader> czytnik;
    std::unique_ptr<Uslugi> uslugi;
    std::unique_ptr<TForm_AutoryzacjaRFID> autoryzacja;
    TForm_AutoryzacjaRFID* okno = nullptr;
    int kowalski = 0;

    template <typename T> T* w(const char* name) { return okno->findChild<T*>(QString::fromLatin1(name)); }

    int pokaz(const std::function<void()>& akcja)
    {
        gdyWidoczne([this] { return okno; }, akcja);
        return okno->exec();
    }

    // Presents a card and waits until the window has answered it with a sound.
    void karta(const QByteArray& nr, Sound dzwiek)
    {
        QVERIFY(czytnik->send("card " + nr));
        QTRY_COMPARE(env->ui().sounds.size(), 1);
        QCOMPARE(env->ui().takeSounds(), QList<Sound>{dzwiek});
    }

private Q_SLOTS:
    void initTestCase()
    {
#ifdef KALM_RUD3_SIM_LIBRARY
        czytnik = SimReader::install(QStringLiteral(KALM_RUD3_SIM_LIBRARY));
        QVERIFY2(czytnik->isValid(), qPrintable(czytnik->errorString()));
#endif
    }

    void init()
    {
        env = std::make_unique<Srodowisko>();
        env->utworzBaze();
        env->dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, u"tajne"_s, true});
        kowalski = env->dodajOsobe({u"Jan"_s, u"Kowalski"_s, {}, {}, false, true, u"A1B2"_s});
        env->dodajOsobe({u"Ewa"_s, u"Dawna"_s, {}, {}, false, false, u"D0D0"_s});
        uslugi = std::make_unique<Uslugi>();
        uslugi->stan.Polaczenie()->open(env->parametryBazy());
        uslugi->stan.WczytajOsoby();
        autoryzacja = std::make_unique<TForm_AutoryzacjaRFID>(uslugi->stan, uslugi->czytnik);
        okno = autoryzacja.get();
    }

    void cleanup()
    {
        env->ui().verifyDone();
        autoryzacja.reset();
        uslugi.reset();
        env.reset();
    }

    void okOnlyForCardOfActivePerson()
    {
#ifndef KALM_RUD3_SIM_LIBRARY
        QSKIP("the simulated card reader is built on Unix only");
#else
        uslugi->czytnik.Zastosuj({true});
        const int wynik = pokaz([&] {
            QPushButton* ok = w<QPushButton>("btnOk");
            QVERIFY(!ok->isEnabled());
            QCOMPARE(w<QLabel>("lblOdbiorca")->text(), QString());
            // Enter before any card does nothing.
            QTest::keyClick(okno, Qt::Key_Return);
            QVERIFY(okno->isVisible());
            // Nobody's card, and the card of an inactive person.
            for (const QByteArray& nr : {"FFFF"_ba, "D0D0"_ba}) {
                karta(nr, Sound::Failure);
                QVERIFY(!ok->isEnabled());
                QCOMPARE(okno->IdOdbiorcy, 0);
                QCOMPARE(w<QLabel>("lblOdbiorca")->text(), QString());
            }
            karta("A1B2", Sound::Success);
            QVERIFY(ok->isEnabled());
            QCOMPARE(okno->IdOdbiorcy, kowalski);
            QCOMPARE(w<QLabel>("lblOdbiorca")->text(), u"Kowalski Jan"_s);
            QCOMPARE(okno->focusWidget(), ok);
            // A later card of nobody takes it all back.
            karta("FFFF", Sound::Failure);
            QVERIFY(!ok->isEnabled());
            QCOMPARE(okno->IdOdbiorcy, 0);
            karta("A1B2", Sound::Success);
            QTest::keyClick(okno, Qt::Key_Return);
        });
        QCOMPARE(wynik, int(QDialog::Accepted));
        QCOMPARE(okno->IdOdbiorcy, kowalski);
        // Closing stopped the reader.
        QTRY_VERIFY(!uslugi->czytnik.tmrOdpytaj.isActive());
        QVERIFY(!uslugi->czytnik.Otwarty());

        // The next showing starts from nothing.
        const int drugi = pokaz([&] {
            QCOMPARE(w<QLabel>("lblOdbiorca")->text(), QString());
            QVERIFY(!w<QPushButton>("btnOk")->isEnabled());
            QCOMPARE(okno->IdOdbiorcy, 0);
            // Every control reached by keyboard, with the name assistive technology reads.
            int sprawdzone = 0;
            const QStringList braki = brakiDostepnosci(okno, {}, &sprawdzone);
            QVERIFY2(braki.isEmpty(), qPrintable(braki.join(u"; "_s)));
            QVERIFY(sprawdzone >= 2);
            QTest::keyClick(okno, Qt::Key_Escape);
        });
        QCOMPARE(drugi, int(QDialog::Rejected));
#endif
    }

    // Without a loudspeaker a refused card must still show: a highlighted line names it, read
    // by a screen reader as its name, until the card of an active person comes.
    void refusedCardIsShownUntilAGoodOne()
    {
#ifndef KALM_RUD3_SIM_LIBRARY
        QSKIP("the simulated card reader is built on Unix only");
#else
        uslugi->czytnik.Zastosuj({true});
        auto* notatka = okno->findChild<kalm::ui::Notatka*>(u"Notatka"_s);
        QVERIFY(notatka);
        pokaz([&] {
            QCOMPARE(notatka->text(), QString());
            for (const QByteArray& nr : {"5566778"_ba, "D0D0"_ba}) {
                karta(nr, Sound::Failure);
                const QString tekst = u"Nieznana karta RFID "_s + QString::fromLatin1(nr);
                QCOMPARE(notatka->text(), tekst);
                QCOMPARE(notatka->accessibleName(), tekst);
                QVERIFY(notatka->jestOdmowa());
                // Shown whole inside the window, not squeezed by its fixed size.
                QVERIFY(notatka->isVisible());
                QVERIFY(notatka->height() >= notatka->fontMetrics().height());
                QVERIFY(okno->rect().contains(notatka->geometry()));
                QVERIFY(notatka->fontMetrics().horizontalAdvance(tekst) <= notatka->contentsRect().width());
            }
            karta("A1B2", Sound::Success);
            QCOMPARE(notatka->text(), QString());
            QCOMPARE(notatka->accessibleName(), QString());
            QVERIFY(!notatka->jestOdmowa());
            karta("FFFF", Sound::Failure);
            QCOMPARE(notatka->text(), u"Nieznana karta RFID FFFF"_s);
            QTest::keyClick(okno, Qt::Key_Escape);
        });
        // The next showing starts without the last refusal.
        pokaz([&] {
            QCOMPARE(notatka->text(), QString());
            QTest::keyClick(okno, Qt::Key_Escape);
        });
#endif
    }

    void cardHandlingOffSaysSoOncePerShowing()
    {
        uslugi->czytnik.Zastosuj({false});
        QSignalSpy sprawdzenia(okno->tmrSprawdzObsluge, &QTimer::timeout);
        for (int pokazanie = 0; pokazanie < 2; ++pokazanie) {
            const int wynik = pokaz([&] {
                QTRY_COMPARE(env->ui().messages.size(), 1);
                // One check per showing, and no other one pending.
                QCOMPARE(sprawdzenia.size(), pokazanie + 1);
                QVERIFY(!okno->tmrSprawdzObsluge->isActive());
                QCOMPARE(env->ui().takeMessages(),
                         QStringList{u"Obsługa kart RFID jest wyłączona. \nWłącz obsługę kart RFID w oknie "
                                     u"'Opcje'"_s});
                QVERIFY(!w<QPushButton>("btnOk")->isEnabled());
                QTest::mouseClick(w<QPushButton>("btnAnuluj"), Qt::LeftButton);
            });
            QCOMPARE(wynik, int(QDialog::Rejected));
        }
    }

    // Assistive technology reads the card's owner, labelled "Odbiorca:", not the caption twice.
    void recipientReadByName()
    {
#ifndef KALM_RUD3_SIM_LIBRARY
        QSKIP("the simulated card reader is built on Unix only");
#else
        uslugi->czytnik.Zastosuj({true});
        pokaz([&] {
            karta("A1B2", Sound::Success);
            QAccessibleInterface* odbiorca = QAccessible::queryAccessibleInterface(w<QLabel>("lblOdbiorca"));
            QVERIFY(odbiorca);
            QCOMPARE(odbiorca->text(QAccessible::Name), u"Kowalski Jan"_s);
            const auto podpisy = odbiorca->relations(QAccessible::Label);
            QCOMPARE(podpisy.size(), 1);
            QCOMPARE(podpisy[0].first->text(QAccessible::Name), u"Odbiorca:"_s);
            const QStringList braki = brakiDostepnosci(okno);
            QVERIFY2(braki.isEmpty(), qPrintable(braki.join(u"; "_s)));
            okno->reject();
        });
#endif
    }

    // Restoring the program from the task bar is no new showing: the card read stays, the
    // reader keeps answering, and the check of card handling does not come again.
    void restoredWindowKeepsTheCard_data()
    {
        QTest::addColumn<bool>("obsluga");
        QTest::newRow("a card read") << true;
        QTest::newRow("card handling off, said once") << false;
    }

    void restoredWindowKeepsTheCard()
    {
        QFETCH(bool, obsluga);
#ifndef KALM_RUD3_SIM_LIBRARY
        if (obsluga)
            QSKIP("the simulated card reader is built on Unix only");
#endif
        uslugi->czytnik.Zastosuj({obsluga});
        const int wynik = pokaz([&] {
            if (obsluga) {
                karta("A1B2", Sound::Success);
            } else {
                QTRY_COMPARE(env->ui().messages.size(), 1);
                env->ui().takeMessages();
            }
            przywroc(okno);
            QVERIFY(!okno->tmrSprawdzObsluge->isActive());
            QCOMPARE(w<QLabel>("lblOdbiorca")->text(), obsluga ? u"Kowalski Jan"_s : QString());
            QCOMPARE(w<QPushButton>("btnOk")->isEnabled(), obsluga);
            QCOMPARE(okno->IdOdbiorcy, obsluga ? kowalski : 0);
            if (obsluga) {
                karta("FFFF", Sound::Failure);
                karta("A1B2", Sound::Success);
                QTest::mouseClick(w<QPushButton>("btnOk"), Qt::LeftButton);
            } else {
                QTest::mouseClick(w<QPushButton>("btnAnuluj"), Qt::LeftButton);
            }
        });
        QCOMPARE(wynik, int(obsluga ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(okno->IdOdbiorcy, obsluga ? kowalski : 0);
    }

    void noMessageAfterClosing()
    {
        uslugi->czytnik.Zastosuj({false});
        QSignalSpy sprawdzenia(okno->tmrSprawdzObsluge, &QTimer::timeout);
        // Closed before the check is due: the check must not come over the window behind.
        pokaz([&] { okno->reject(); });
        QVERIFY(!okno->tmrSprawdzObsluge->isActive());
        QCoreApplication::processEvents();
        QCOMPARE(sprawdzenia.size(), 0);
        QVERIFY(env->ui().messages.isEmpty());
    }
};

QTEST_MAIN(TestAutoryzacjaRFID)
#include "test_autoryzacjarfid.moc"
