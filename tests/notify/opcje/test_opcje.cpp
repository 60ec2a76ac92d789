/*
 * Drives the options dialog TForm_Opcje through its widgets, found by object name, and checks what
 * it shows and what OK, Cancel, Escape, Ctrl+S and closing leave in the workstation configuration,
 * the notification service and the files on disk. Before each test slot, init builds a fresh
 * Srodowisko, then an Okna holding the services, the notification service, its window and the
 * dialog, in that order; cleanup cancels a dialog still shown, calls the scripted UI's verifyDone
 * and destroys both in reverse. Messages, questions and file dialogs all go through env->ui(), so
 * each answer is queued before the click that asks for it. The SMTP checks talk to local helper
 * servers, and the certificate checks run openssl as a separate process.
 */
#include "Dostepnosc.h"
#include "MilczacySerwer.h"
#include "Pliki.h"
#include "Przywracanie.h"
#include "PseudoTerminal.h"
#include "SmtpTestServer.h"
#include "Srodowisko.h"

#include "Uslugi.h"
#include "app/Unit_Glowne.h"
#include "core/Konfiguracja.h"
#include "core/Stanowisko.h"
#include "devices/Unit_DevRUD3.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "notify/Unit_Opcje.h"
#include "notify/Unit_Powiadomienia.h"
#include "notify/UslugaPowiadomien.h"
#include "platform/error/Error.h"
#include "platform/ini/IniFile.h"
#include "platform/smtp/TrustedCertificates.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;
using kalm::ui::Button;

namespace {

// Looks a widget up among okno's descendants by object name and type. findChild returns null both
// for an unknown name and for a widget of another type; either case ends the whole run through
// qFatal, so callers never get null.
template <typename T = QWidget> T* pole(QWidget* okno, const QString& nazwa)
{
    auto* w = okno->findChild<T*>(nazwa);
    if (!w)
        qFatal("no widget %s", qPrintable(nazwa));
    return w;
}

// Opening with WriteOnly truncates any old content, so the bytes become the whole file. A file
// that cannot be opened is left as it is and nothing is reported; callers find out through what
// they read back afterwards.
void zapisz(const QString& plik, const QByteArray& bajty)
{
    QFile f(plik);
    if (f.open(QIODevice::WriteOnly))
        f.write(bajty);
}

// A self-signed certificate `nazwa`.pem with its key in `katalog`, as an office's own mail
// server has it; it names a host the desk does not use.
bool certyfikatWlasny(const QString& katalog, const QString& nazwa)
{
    // openssl runs inside katalog, so the relative key and certificate names given below are
    // created there. With channels merged, one readAll returns the errors and the normal output
    // together.
    QProcess p;
    p.setWorkingDirectory(katalog);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A new EC key on the prime256v1 curve, written unencrypted (-nodes) so the helper server can
    // load it without a passphrase, and a self-signed certificate valid for two days.
    p.start(u"openssl"_s,
            {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
             u"-nodes"_s, u"-keyout"_s, nazwa + u".key"_s, u"-out"_s, nazwa + u".pem"_s, u"-days"_s, u"2"_s,
             u"-subj"_s, u"/O=Firma/CN=poczta.firma.local"_s});
    // Waits up to 60 s. A timeout and a non-zero exit both count as failure, and the merged output
    // then goes to the log as a warning.
    const bool ok = p.waitForFinished(60000) && p.exitCode() == 0;
    if (!ok)
        qWarning().noquote() << p.readAll();
    return ok;
}

// The certificate's SHA-256 fingerprint as openssl itself gives it ("AB:CD:...").
QString odciskOpenssl(const QString& plik)
{
    QProcess p;
    p.start(u"openssl"_s, {u"x509"_s, u"-in"_s, plik, u"-noout"_s, u"-fingerprint"_s, u"-sha256"_s});
    // On timeout or error the result is empty, which certyfikatSerwera then rejects through its
    // length check of 95 characters.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    const QString wynik = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    // openssl prints one labelled line with the fingerprint after '=', and only the part after the
    // first '=' is kept. If there is no '=', indexOf gives -1, and mid(0) then returns the whole
    // line.
    return wynik.mid(wynik.indexOf(u'=') + 1);
}

QString nazwaDostepna(QWidget* w)
{
    // Asks Qt's accessibility layer for the name that assistive tools get. A widget with no
    // accessible interface yields an empty string, which klawiatura treats as a missing name.
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    return i ? i->text(QAccessible::Name) : QString();
}

} // namespace

// A Qt Test case. Each private slot is one test, each *_data slot feeds rows to the slot of the
// same name, and init and cleanup run around every test, including every data row.
class TestOpcje : public QObject
{
    Q_OBJECT

private:
    // Created first in init and destroyed last in cleanup. It gives access to the scripted UI
    // through ui(), to the temporary folder through folder(), and to the settings file through
    // plikUstawien().
    std::unique_ptr<Srodowisko> env;
    // The options window with what it is built with, the notifications window among it.
    struct Okna {
        Uslugi u;
        // Member order matters here. The default initialisers use u.stan and usl, so u is
        // constructed before usl, and usl before pw and o, which take the service. Destruction
        // runs the other way, so the dialog goes first.
        kalm::UslugaPowiadomien usl{u.stan};
        TForm_Powiadomienia pw{usl};
        TForm_Opcje o{u.stan, u.czytnik, u.skaner, usl};
    };
    // On the heap, so each test starts from newly built windows and services. The three raw
    // pointers below point into it and stay valid only until cleanup resets it.
    std::unique_ptr<Okna> p;
    TForm_Opcje* o = nullptr;
    TForm_Powiadomienia* pw = nullptr;
    kalm::UslugaPowiadomien* usl = nullptr;

    // Changes the notification settings as the options window hands them over.
    template <typename F> void zmien(F&& zmiana)
    {
        // Reads a copy of the settings, lets the lambda edit it, and hands the whole copy back
        // through Ustaw. Fields the lambda does not touch keep their current values.
        kalm::UstawieniaPowiadomien ust = usl->Ustawienia();
        zmiana(ust);
        usl->Ustaw(ust);
    }

    // Shorthand for pole on the options dialog; an unknown name aborts the run.
    template <typename T = QWidget> T* w(const QString& nazwa) { return pole<T>(o, nazwa); }

    void pokaz()
    {
        // The window must be exposed and then active before keyboard clicks, focus checks and
        // hasFocus can reach it. Each wait that times out fails through QVERIFY.
        o->show();
        QVERIFY(QTest::qWaitForWindowExposed(o));
        o->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(o));
    }

    void kliknijWezel(TForm_Opcje::Strona s)
    {
        auto* drzewo = w<QTreeWidget>(u"tvKategorie"_s);
        // Clicks the centre of the item's rectangle in the tree's viewport, as an operator would.
        // A disabled node therefore gets a real click, and the dialog decides whether the page
        // changes; stronaSMTP expects that it does not.
        const QRect r = drzewo->visualItemRect(o->Wezel(s));
        QTest::mouseClick(drzewo->viewport(), Qt::LeftButton, {}, r.center());
    }

    // The lines of section TrescPowiadomienia in the settings file, as bytes.
    QByteArray sekcjaTresci()
    {
        // The header is matched together with CR LF, so the file is expected in that line ending.
        // If the header is missing, the marker text is returned; it never equals an expected
        // section, so the comparison fails and prints it.
        const QByteArray plik = kalm::test::czytajPlik(env->plikUstawien());
        const QByteArray naglowek("[TrescPowiadomienia]\r\n");
        const qsizetype od = plik.indexOf(naglowek);
        if (od < 0)
            return "(no section)";
        const qsizetype poczatek = od + naglowek.size();
        // The header is 22 bytes long, so a header found at offset 10 gives poczatek 32. The
        // section runs up to the next '['. When it is the file's last section, indexOf gives -1,
        // the length goes negative and mid returns everything up to the end.
        return plik.mid(poczatek, plik.indexOf('[', poczatek) - poczatek);
    }

    // What the main window does with the notifications' settings after the options: hands them
    // to the settings file, which it saves; and how it reads them.
    void zapiszUstawienia()
    {
        // Order matters. The service first puts its sections into the Konfiguracja, and only
        // Zapisz writes the whole configuration to disk. Without Zapisz, sekcjaTresci would read
        // an old file or none.
        kalm::Konfiguracja& k = p->u.stan.Ustawienia();
        usl->ZapiszUstawienia(k);
        k.Zapisz();
    }
    // Wczytaj reads the settings file afresh, and the service takes what was read in place of what
    // it held. This is how the tests check what a restart would see.
    void wczytajUstawienia() { usl->WczytajUstawienia(p->u.stan.Ustawienia().Wczytaj()); }

    QString tekstNaglowka() { return w<QLabel>(u"lblNaglowek"_s)->text(); }
    // The tests compare this index with TForm_Opcje::Strona values, which relies on the pages
    // being stacked in that enum's order; naglowek checks this for each node.
    int strona() { return w<QStackedWidget>(u"pcStrony"_s)->currentIndex(); }

private Q_SLOTS:
    void init()
    {
        // A new environment and new windows for every test, and the three pointers updated to
        // them, so no test sees the objects of the one before.
        env = std::make_unique<Srodowisko>();
        p = std::make_unique<Okna>();
        o = &p->o;
        pw = &p->pw;
        usl = &p->usl;
    }

    void cleanup()
    {
        // A test may end with the dialog still shown, on purpose or because a check returned
        // early. Cancelling it first also closes a running port test, as testPortu shows.
        if (o && o->isVisible())
            o->btnAnulujClick();
        // verifyDone runs while the windows still exist. The windows are destroyed next and the
        // environment last, the reverse of init.
        env->ui().verifyDone();
        p.reset();
        env.reset();
    }

    // The pages' controls show the settings; OK without edits stores exactly what was shown.
    void pokazIZastosuj()
    {
        Stanowisko& s = p->u.stan;
        // The scanner fields go in the order checked after OK: port name, baud rate, byte size,
        // parity, stop bits. Parity 3 is expected on screen as "Znacznik".
        s.Ustawienia().UstawSkaner({u"ttyS7"_s, 19200, 7, 3, 2});
        s.Ustawienia().UstawWydanieDodaj(false);
        s.Ustawienia().UstawCzytnik({true});
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.DoAdresata = true;
            ust.Cyklicznie = true;
            ust.CoGodz = 7;
        });
        // Starts the countdown from CoGodz = 7, which the dialog must show as 07:00. The second
        // zmien changes only the SMTP fields.
        usl->UstawLicznik();
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.PrzezSMTP = true;
            ust.EMail = {u"Przesyłka"_s, u"Linia 1\nLinia 2"_s};
            // The SMTP fields in the order the checks after OK name them: sender address, host,
            // port, SSL/TLS, method, user, password. Method 3 must be shown as "TLSv1".
            ust.SMTP = {u"recepcja@firma.pl"_s, u"smtp.firma.pl"_s, 587, true, 3, u"rec"_s, u"tajne"_s};
        });
        pokaz();

        QCOMPARE(w<QComboBox>(u"cbPort"_s)->currentText(), u"ttyS7"_s);
        QCOMPARE(w<QComboBox>(u"cbPredkosc"_s)->currentText(), u"19200"_s);
        QCOMPARE(w<QComboBox>(u"cbBityDanych"_s)->currentText(), u"7"_s);
        QCOMPARE(w<QComboBox>(u"cbParzystosc"_s)->currentText(), u"Znacznik"_s);
        QCOMPARE(w<QComboBox>(u"cbBityStopu"_s)->currentText(), u"2"_s);
        QVERIFY(w<QCheckBox>(u"cbObslugaRUD3"_s)->isChecked());
        QVERIFY(w<QCheckBox>(u"cbPoPrzyjeciu"_s)->isChecked());
        QVERIFY(!w<QCheckBox>(u"cbPoStarcie"_s)->isChecked());
        QVERIFY(w<QCheckBox>(u"cbCyklicznie"_s)->isChecked());
        QCOMPARE(w<QSpinBox>(u"seCoGodz"_s)->value(), 7);
        QCOMPARE(w<QLabel>(u"lblLicznik"_s)->text(), u"07:00"_s);
        QCOMPARE(w<QPlainTextEdit>(u"memTresc"_s)->toPlainText(), u"Linia 1\nLinia 2"_s);
        QCOMPARE(w<QLineEdit>(u"edtPort"_s)->text(), u"587"_s);
        QCOMPARE(w<QComboBox>(u"cbSslMethod"_s)->currentText(), u"TLSv1"_s);
        QCOMPARE(w<QLineEdit>(u"edtPass"_s)->echoMode(), QLineEdit::Password);
        QVERIFY(!w<QCheckBox>(u"cbWydanieDodaj"_s)->isChecked());
        // Filling the controls from the settings is not an edit; Zmiany stays false until the
        // operator changes something.
        QCOMPARE(o->Zmiany, false);

        // OK validates, applies every page and closes with Accepted. Each applied value is then
        // checked field by field, and finally the whole notification section is compared with the
        // configuration's copy.
        w<QPushButton>(u"btnOK"_s)->click();
        QVERIFY(!o->isVisible());
        QCOMPARE(o->result(), int(QDialog::Accepted));
        QCOMPARE(s.Ustawienia().Skaner().PortName, u"ttyS7"_s);
        QCOMPARE(s.Ustawienia().Skaner().BaudRate, 19200);
        QCOMPARE(s.Ustawienia().Skaner().ByteSize, 7);
        QCOMPARE(s.Ustawienia().Skaner().Parity, 3);
        QCOMPARE(s.Ustawienia().Skaner().StopBits, 2);
        QCOMPARE(s.Ustawienia().WydanieDodaj(), false);
        // The reader is told what the settings now hold.
        QCOMPARE(s.Ustawienia().Czytnik().ObslugaRUD3, true);
        // The reader object itself, not only the configuration, now has RUD3 handling switched on.
        QCOMPARE(p->u.czytnik.ObslugaRUD3(), true);
        QCOMPARE(usl->Ustawienia().DoAdresata, true);
        QCOMPARE(usl->Ustawienia().PoStarcie, false);
        QCOMPARE(usl->Ustawienia().Cyklicznie, true);
        QCOMPARE(usl->Ustawienia().CoGodz, 7);
        QCOMPARE(usl->Ustawienia().PrzezSMTP, true);
        QCOMPARE(usl->Ustawienia().EMail.Temat, u"Przesyłka"_s);
        // The editor's text, every line ended by CR LF.
        QCOMPARE(usl->Ustawienia().EMail.Tresc, u"Linia 1\r\nLinia 2\r\n"_s);
        QCOMPARE(usl->Ustawienia().SMTP.Adress, u"recepcja@firma.pl"_s);
        QCOMPARE(usl->Ustawienia().SMTP.Host, u"smtp.firma.pl"_s);
        QCOMPARE(usl->Ustawienia().SMTP.Port, 587);
        QCOMPARE(usl->Ustawienia().SMTP.SslTls, true);
        QCOMPARE(usl->Ustawienia().SMTP.SslMethod, 3);
        QCOMPARE(usl->Ustawienia().SMTP.User, u"rec"_s);
        QCOMPARE(usl->Ustawienia().SMTP.Passwd, u"tajne"_s);
        // The section edited went whole to the settings file's values as well.
        QCOMPARE(s.Ustawienia().Powiadomienia(), usl->Ustawienia());
    }

    // OK hands the pages' sections to the settings, which the writer puts into kalm.ini, and
    // then tells the card reader; a write that fails leaves the settings and the reader as they
    // were, and the window open with what was typed.
    void okOddajeSekcje()
    {
        Stanowisko& s = p->u.stan;
        bool pelnyDysk = true;
        // ZapiszUstawienia is the dialog's hook for writing the configuration to disk. While
        // pelnyDysk is true it throws kalm::Error, and the dialog shows that text after its own
        // prefix.
        o->ZapiszUstawienia = [&] {
            if (pelnyDysk)
                throw kalm::Error(u"brak miejsca na dysku"_s);
            s.Ustawienia().Zapisz();
        };
        // The hook captures pelnyDysk and s by reference. The guard clears it on every way out of
        // this function, including a check that returns early, so the hook never outlives those
        // locals.
        const auto bezZapisu = qScopeGuard([this] { o->ZapiszUstawienia = nullptr; });
        pokaz();
        w<QComboBox>(u"cbPort"_s)->setEditText(u"ttyS3"_s);
        w<QCheckBox>(u"cbObslugaRUD3"_s)->setChecked(true);
        w<QPushButton>(u"btnOK"_s)->click();
        // The failed write is reported exactly once. The window stays open with the typed port and
        // the ticked box, ready for a second try.
        QCOMPARE(env->ui().takeMessages(), QStringList{u"Nie zapisano ustawień:\nbrak miejsca na dysku"_s});
        QVERIFY(o->isVisible());
        // After the failed write, the configuration still has an empty port and RUD3 off, the
        // reader was not switched on, and no settings file exists yet.
        QCOMPARE(s.Ustawienia().Skaner().PortName, QString());
        QCOMPARE(s.Ustawienia().Czytnik().ObslugaRUD3, false);
        QCOMPARE(p->u.czytnik.ObslugaRUD3(), false);
        QVERIFY(!QFile::exists(s.PlikUstawien()));

        // Same typed values, second click: now the hook writes the file and the dialog closes.
        pelnyDysk = false;
        w<QPushButton>(u"btnOK"_s)->click();
        QVERIFY(!o->isVisible());
        // Read back from disk through IniFile, which shows that the ScanerCOMM and CzytnikRFID
        // sections and their keys were really written, not just held in memory.
        const kalm::IniFile ini(s.PlikUstawien());
        QCOMPARE(ini.readString(u"ScanerCOMM"_s, u"PortName"_s, QString()), u"ttyS3"_s);
        QCOMPARE(ini.readBool(u"CzytnikRFID"_s, u"ObslugaRUD3"_s, false), true);
        QCOMPARE(p->u.czytnik.ObslugaRUD3(), true);
    }

    // Values the lists do not hold leave them without a choice, and applying stores 0 or -1;
    // an empty SMTP port is stored as 0.
    void wartosciSpozaList()
    {
        Stanowisko& s = p->u.stan;
        // 1234 baud, 9 data bits, parity 7 and 5 stop bits: values the lists lack, so the checked
        // combos have no current item (index -1).
        s.Ustawienia().UstawSkaner({u"COM3"_s, 1234, 9, 7, 5});
        pokaz();
        QCOMPARE(w<QComboBox>(u"cbPredkosc"_s)->currentIndex(), -1);
        QCOMPARE(w<QComboBox>(u"cbBityDanych"_s)->currentIndex(), -1);
        QCOMPARE(w<QComboBox>(u"cbParzystosc"_s)->currentIndex(), -1);
        // SMTP is not switched on in this test, so the emptied port is taken rather than refused;
        // portSMTP shows the refusal when SMTP is on.
        w<QLineEdit>(u"edtPort"_s)->clear();
        w<QPushButton>(u"btnOK"_s)->click();
        // A combo without a choice gives 0 for baud rate and byte size, but -1 for parity and stop
        // bits.
        QCOMPARE(s.Ustawienia().Skaner().BaudRate, 0);
        QCOMPARE(s.Ustawienia().Skaner().ByteSize, 0);
        QCOMPARE(s.Ustawienia().Skaner().Parity, -1);
        QCOMPARE(s.Ustawienia().Skaner().StopBits, -1);
        QCOMPARE(usl->Ustawienia().SMTP.Port, 0);
    }

    // After OK the settings file holds exactly the body's lines (an emptied body one empty
    // line, so that it stays empty), and the body reads back as shown; the body read back,
    // shown and confirmed again, is written the same way.
    void trescWPliku_data()
    {
        QTest::addColumn<QString>("wpisana");   // the editor's text
        QTest::addColumn<QByteArray>("sekcja"); // what follows "[TrescPowiadomienia]" in the file
        QTest::addColumn<QString>("odczytana"); // the body read back from the file
        QTest::addColumn<QByteArray>("potem");  // the section once that body is confirmed again

        // Lines are numbered from L0, each ended by CR LF, one byte per character as the file
        // keeps them.
        QTest::newRow("one line") << u"Paczka czeka."_s << QByteArray("L0=Paczka czeka.\r\n")
                                  << u"Paczka czeka."_s << QByteArray("L0=Paczka czeka.\r\n");
        // The blank second line is kept as an empty L1. The non-ASCII letter takes a single byte
        // in the file.
        QTest::newRow("several lines, one empty")
            << u"Dzień dobry,\n\nw recepcji czeka paczka.\nRecepcja"_s
            << QByteArray("L0=Dzie\xf1 dobry,\r\nL1=\r\nL2=w recepcji czeka paczka.\r\nL3=Recepcja\r\n")
            << u"Dzień dobry,\n\nw recepcji czeka paczka.\nRecepcja"_s
            << QByteArray("L0=Dzie\xf1 dobry,\r\nL1=\r\nL2=w recepcji czeka paczka.\r\nL3=Recepcja\r\n");
        // The newline that Enter leaves at the end adds no line, so "X\n" is written like "X".
        QTest::newRow("ended by Enter") << u"Paczka czeka.\n"_s << QByteArray("L0=Paczka czeka.\r\n")
                                        << u"Paczka czeka."_s << QByteArray("L0=Paczka czeka.\r\n");
        // The empty last line is written; reading drops empty lines at the ends.
        QTest::newRow("ending in an empty line")
            << u"Paczka czeka.\n\n"_s << QByteArray("L0=Paczka czeka.\r\nL1=\r\n") << u"Paczka czeka."_s
            << QByteArray("L0=Paczka czeka.\r\n");
        // An empty editor gives a single "L0=" line, which reads back as an empty body, so a
        // second OK writes the same line again.
        QTest::newRow("emptied") << QString() << QByteArray("L0=\r\n") << QString() << QByteArray("L0=\r\n");
    }

    void trescWPliku()
    {
        QFETCH(QString, wpisana);
        QFETCH(QByteArray, sekcja);
        QFETCH(QString, odczytana);
        QFETCH(QByteArray, potem);
        // DoAdresata ticks the after-delivery occasion; without an occasion the body editor is
        // disabled (see stronaSMTP).
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.DoAdresata = true; });
        pokaz();
        w<QPlainTextEdit>(u"memTresc"_s)->setPlainText(wpisana);
        w<QPushButton>(u"btnOK"_s)->click();
        QVERIFY(!o->isVisible());
        // What the options action does once the window has closed.
        zapiszUstawienia();
        QCOMPARE(sekcjaTresci(), sekcja);

        // A full round trip: the file is read into the service, the dialog reopens on it, and it
        // is confirmed unchanged. For the row that ends in an empty line, the second write no
        // longer has that line, because reading already dropped it.
        wczytajUstawienia();
        QCOMPARE(usl->Ustawienia().EMail.Tresc, odczytana);
        pokaz();
        QCOMPARE(w<QPlainTextEdit>(u"memTresc"_s)->toPlainText(), odczytana);
        w<QPushButton>(u"btnOK"_s)->click();
        zapiszUstawienia();
        QCOMPARE(sekcjaTresci(), potem);
    }

    // "Wymień paczki w powiadomieniu" can be ticked only while messages go through SMTP; it
    // counts as an edit, OK applies it, and the stored body stays exactly as it was.
    void listaPaczek_data()
    {
        QTest::addColumn<bool>("przezSmtp");
        QTest::addColumn<bool>("przedtem");
        // przedtem is the stored ListaPaczek. In the SMTP rows one click flips it; in the mail
        // program row the box cannot be clicked, so the stored value stays.
        QTest::newRow("ticked, SMTP") << true << false;
        QTest::newRow("unticked, SMTP") << true << true;
        QTest::newRow("mail program") << false << false;
    }

    void listaPaczek()
    {
        QFETCH(bool, przezSmtp);
        QFETCH(bool, przedtem);
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.DoAdresata = true;
            ust.PrzezSMTP = przezSmtp;
            ust.ListaPaczek = przedtem;
            ust.EMail = {u"Paczka"_s, u"Dzień dobry,\n\nw recepcji czeka paczka."_s};
        });
        // The body is written before the dialog opens, so the section can be compared byte for
        // byte afterwards; the list option must leave it alone.
        zapiszUstawienia();
        const QByteArray tresc = sekcjaTresci();
        QCOMPARE(tresc, QByteArray("L0=Dzie\xf1 dobry,\r\nL1=\r\nL2=w recepcji czeka paczka.\r\n"));

        pokaz();
        auto* pole = w<QCheckBox>(u"cbListaPaczek"_s);
        QCOMPARE(pole->text(), u"Wymień paczki w powiadomieniu"_s);
        QCOMPARE(pole->isChecked(), przedtem);
        QCOMPARE(pole->isEnabled(), przezSmtp);
        // Only with SMTP on and an occasion ticked.
        w<QCheckBox>(u"cbPrzezSMTP"_s)->setChecked(!przezSmtp);
        QCOMPARE(pole->isEnabled(), !przezSmtp);
        w<QCheckBox>(u"cbPrzezSMTP"_s)->setChecked(przezSmtp);
        if (przezSmtp) {
            // DoAdresata ticked cbPoPrzyjeciu, the only occasion here, so unticking it disables
            // the box until it is ticked again.
            w<QCheckBox>(u"cbPoPrzyjeciu"_s)->setChecked(false);
            QVERIFY(!pole->isEnabled());
            w<QCheckBox>(u"cbPoPrzyjeciu"_s)->setChecked(true);
            QVERIFY(pole->isEnabled());
            // Reset so that the click alone is shown to count as an edit.
            o->Zmiany = false;
            pole->click();
            QVERIFY(o->Zmiany);
        }
        w<QPushButton>(u"btnOK"_s)->click();
        QVERIFY(!o->isVisible());
        // Flipped where the box could be clicked, kept otherwise.
        QCOMPARE(usl->Ustawienia().ListaPaczek, przezSmtp ? !przedtem : przedtem);
        // The body comes back with CR LF line ends and nothing added to it for the list.
        QCOMPARE(usl->Ustawienia().EMail.Tresc, u"Dzień dobry,\r\n\r\nw recepcji czeka paczka.\r\n"_s);
        zapiszUstawienia();
        QCOMPARE(sekcjaTresci(), tresc);
        const kalm::IniFile ini(env->plikUstawien());
        QCOMPARE(ini.readBool(u"PowiadomienieEMail"_s, u"ListaPaczek"_s, false),
                 usl->Ustawienia().ListaPaczek);
    }

    // "Wymień osoby upoważnione do odbioru": off on a desk that never set it, available with SMTP
    // only, and kept in the settings file once ticked (its key gone again when unticked).
    void upowaznieni()
    {
        // Fresh settings: the option is off before anything has set it.
        QVERIFY(!usl->Ustawienia().Upowaznieni);
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.DoAdresata = true;
            ust.PrzezSMTP = true;
        });
        zapiszUstawienia();
        pokaz();
        auto* pole = w<QCheckBox>(u"cbUpowaznieni"_s);
        QCOMPARE(pole->text(), u"Wymień osoby upoważnione do odbioru"_s);
        QVERIFY(!pole->isChecked());
        QVERIFY(pole->isEnabled());
        w<QCheckBox>(u"cbPrzezSMTP"_s)->setChecked(false);
        QVERIFY(!pole->isEnabled());
        w<QCheckBox>(u"cbPrzezSMTP"_s)->setChecked(true);
        // Reset so that only the click counts as the edit.
        o->Zmiany = false;
        pole->click();
        QVERIFY(o->Zmiany);
        w<QPushButton>(u"btnOK"_s)->click();
        QVERIFY(!o->isVisible());
        QVERIFY(usl->Ustawienia().Upowaznieni);
        zapiszUstawienia();
        QVERIFY(
            kalm::IniFile(env->plikUstawien()).readBool(u"PowiadomienieEMail"_s, u"Upowaznieni"_s, false));
        // Unticked through the service and saved again: the key is removed from the section, not
        // written as 0.
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.Upowaznieni = false; });
        zapiszUstawienia();
        QVERIFY(!kalm::IniFile(env->plikUstawien())
                     .sectionKeys(u"PowiadomienieEMail"_s)
                     .contains(u"Upowaznieni"_s));
    }

    // The SMTP port is a number from 1 to 65535 while the notifications go through SMTP: any
    // other is refused on OK and by "Test", said in words, with the field shown and the setting
    // kept. With SMTP not in use the page cannot be reached and its value is stored as shown.
    void portSMTP_data()
    {
        QTest::addColumn<bool>("przezSmtp");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("zapisany"); // -1: refused

        // 1 and 65535 are the bounds and are accepted. 0, 65536, 67136 and an empty field are
        // refused.
        QTest::newRow("1") << true << u"1"_s << 1;
        QTest::newRow("587") << true << u"587"_s << 587;
        QTest::newRow("65535") << true << u"65535"_s << 65535;
        QTest::newRow("65536") << true << u"65536"_s << -1;
        QTest::newRow("67136") << true << u"67136"_s << -1;
        QTest::newRow("0") << true << u"0"_s << -1;
        QTest::newRow("empty") << true << QString() << -1;
        // With SMTP off, the same out-of-range 67136 passes unchecked and is stored.
        QTest::newRow("SMTP not in use: as shown") << false << u"67136"_s << 67136;
    }

    void portSMTP()
    {
        QFETCH(bool, przezSmtp);
        QFETCH(QString, port);
        QFETCH(int, zapisany);
        // PoStarcie supplies an occasion, so the SMTP page can be reached when PrzezSMTP is set.
        // The stored port 2525 is what every refusal must leave in place.
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.PoStarcie = true;
            ust.PrzezSMTP = przezSmtp;
            ust.SMTP = {u"a@firma.test"_s, u"127.0.0.1"_s, 2525, false, 0, u"u"_s, u"p"_s};
        });
        pokaz();
        auto* pole = w<QLineEdit>(u"edtPort"_s);
        pole->setText(port);
        w<QPushButton>(u"btnOK"_s)->click();
        // Accepted rows end here: the dialog is closed and the typed number is stored.
        if (zapisany >= 0) {
            QVERIFY(!o->isVisible());
            QCOMPARE(usl->Ustawienia().SMTP.Port, zapisany);
            return;
        }
        // The message quotes the field's text exactly as typed, so the empty row shows „”.
        const QStringList komunikat{u"Nieprawidłowy port serwera SMTP: „"_s + port +
                                    u"”.\nPort musi być liczbą od 1 do 65535."_s};
        QCOMPARE(env->ui().takeMessages(), komunikat);
        QVERIFY(o->isVisible());
        // On refusal the dialog switches to the SMTP page, puts focus in the port field, and the
        // service keeps 2525.
        QCOMPARE(strona(), int(TForm_Opcje::tsSMTP));
        QCOMPARE(o->focusWidget(), pole);
        QCOMPARE(usl->Ustawienia().SMTP.Port, 2525);

        // The test sends nothing with it either.
        w<QToolButton>(u"btnEMailTest"_s)->click();
        QCOMPARE(env->ui().takeMessages(), komunikat);
        // The log stays empty: the port check refuses before the test writes its first line.
        QCOMPARE(w<QPlainTextEdit>(u"memWyniki"_s)->toPlainText(), QString());

        // A valid port then lets the same OK through, so nothing is left over from the refusals.
        pole->setText(u"2526"_s);
        w<QPushButton>(u"btnOK"_s)->click();
        QVERIFY(!o->isVisible());
        QCOMPARE(usl->Ustawienia().SMTP.Port, 2526);
    }

    void naglowek_data()
    {
        QTest::addColumn<int>("wezel");
        QTest::addColumn<QString>("tekst");
        // Each row gives a node and the header text it must set; the node's enum value is also the
        // expected index of the stacked page.
        QTest::newRow("scanner") << int(TForm_Opcje::tsSkanerCOMM) << u"Skaner kodów kreskowych"_s;
        QTest::newRow("reader") << int(TForm_Opcje::tsCzytnikRFID) << u"Czytnik kart RFID"_s;
        QTest::newRow("notifications") << int(TForm_Opcje::tsEMail) << u"Wysyłanie powiadomień"_s;
        QTest::newRow("SMTP") << int(TForm_Opcje::tsSMTP) << u"Wysyłanie powiadomień >> Parametry SMTP"_s;
        QTest::newRow("other") << int(TForm_Opcje::tsInne) << u"Inne"_s;
    }

    void naglowek()
    {
        QFETCH(int, wezel);
        QFETCH(QString, tekst);
        // SMTP together with an occasion, so the SMTP node is enabled and its row can be clicked.
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.PoStarcie = true;
            ust.PrzezSMTP = true;
        });
        pokaz();
        // Every showing starts on the scanner page, index 0.
        QCOMPARE(tekstNaglowka(), u"Skaner kodów kreskowych"_s);
        QCOMPARE(strona(), 0);
        kliknijWezel(TForm_Opcje::Strona(wezel));
        QCOMPARE(tekstNaglowka(), tekst);
        QCOMPARE(strona(), wezel);
    }

    // "Parametry SMTP" can be chosen only with an occasion and SMTP both ticked; without an
    // occasion the SMTP box, the subject and the body are off too.
    void stronaSMTP_data()
    {
        QTest::addColumn<QString>("okazja");
        QTest::addColumn<bool>("smtp");
        QTest::addColumn<bool>("dostepna");
        QTest::newRow("no occasion, SMTP") << QString() << true << false;
        QTest::newRow("after delivery, no SMTP") << u"cbPoPrzyjeciu"_s << false << false;
        QTest::newRow("after delivery, SMTP") << u"cbPoPrzyjeciu"_s << true << true;
        QTest::newRow("at start, SMTP") << u"cbPoStarcie"_s << true << true;
        QTest::newRow("periodic, SMTP") << u"cbCyklicznie"_s << true << true;
    }

    void stronaSMTP()
    {
        QFETCH(QString, okazja);
        QFETCH(bool, smtp);
        QFETCH(bool, dostepna);
        // Only PrzezSMTP may be set and no occasion is ticked, so every row starts with the SMTP
        // page switched off.
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.PrzezSMTP = smtp; });
        pokaz();
        // Nothing ticked yet: grey, not selectable.
        QTreeWidgetItem* wezel = o->Wezel(TForm_Opcje::tsSMTP);
        QVERIFY(!(wezel->flags() & Qt::ItemIsEnabled));
        QVERIFY(!w(u"cbPrzezSMTP"_s)->isEnabled());
        QVERIFY(!w(u"edtTemat"_s)->isEnabled());
        QVERIFY(!w(u"memTresc"_s)->isEnabled());
        const QPalette paleta = w(u"tvKategorie"_s)->palette();
        // KoloryWezla returns a pair whose first member is the text colour. A disabled node takes
        // the tree palette's Disabled text colour, an enabled one the Active colour.
        QCOMPARE(o->KoloryWezla(wezel, false).first, paleta.color(QPalette::Disabled, QPalette::Text));
        QCOMPARE(o->KoloryWezla(o->Wezel(TForm_Opcje::tsEMail), false).first,
                 paleta.color(QPalette::Active, QPalette::Text));
        // Clicking the grey node leaves the scanner page shown.
        kliknijWezel(TForm_Opcje::tsSMTP);
        QCOMPARE(strona(), int(TForm_Opcje::tsSkanerCOMM));
        // Keyboard: down from the notifications node passes over the grey one.
        kliknijWezel(TForm_Opcje::tsEMail);
        // From the notifications node, Down skips the disabled SMTP node and lands on tsInne.
        QTest::keyClick(w(u"tvKategorie"_s), Qt::Key_Down);
        QCOMPARE(strona(), int(TForm_Opcje::tsInne));

        // An empty okazja ticks nothing, so the first row shows that SMTP alone does not unlock
        // the page.
        if (!okazja.isEmpty())
            w<QCheckBox>(okazja)->setChecked(true);
        QCOMPARE(bool(wezel->flags() & Qt::ItemIsEnabled), dostepna);
        // The SMTP box and the subject follow the occasion alone, while the node also needs SMTP
        // to be ticked.
        QCOMPARE(w(u"cbPrzezSMTP"_s)->isEnabled(), !okazja.isEmpty());
        QCOMPARE(w(u"edtTemat"_s)->isEnabled(), !okazja.isEmpty());
        kliknijWezel(TForm_Opcje::tsSMTP);
        // A click the dialog refuses leaves the page where Down left it, on tsInne.
        QCOMPARE(strona(), dostepna ? int(TForm_Opcje::tsSMTP) : int(TForm_Opcje::tsInne));
    }

    void koloryZaznaczenia()
    {
        pokaz();
        auto* drzewo = w<QTreeWidget>(u"tvKategorie"_s);
        QTreeWidgetItem* wezel = o->Wezel(TForm_Opcje::tsSkanerCOMM);
        drzewo->setFocus();
        // Focus can arrive only after an event-loop pass, so QTRY_VERIFY waits for it.
        QTRY_VERIFY(drzewo->hasFocus());
        // While the tree has focus, a selected node gets a fixed background colour and an
        // unselected one the palette's Base. Without focus, the selected background changes to a
        // second fixed colour.
        QCOMPARE(o->KoloryWezla(wezel, true).second, QColor(166, 202, 240));
        QCOMPARE(o->KoloryWezla(wezel, false).second,
                 drzewo->palette().color(QPalette::Active, QPalette::Base));
        w(u"btnOK"_s)->setFocus();
        QTRY_VERIFY(!drzewo->hasFocus());
        QCOMPARE(o->KoloryWezla(wezel, true).second, QColor(204, 204, 204));
    }

    void pytanieOZamknieciu_data()
    {
        QTest::addColumn<int>("odpowiedz");
        QTest::newRow("Yes") << int(Button::Yes);
        QTest::newRow("No") << int(Button::No);
        QTest::newRow("Cancel") << int(Button::Cancel);
    }

    void pytanieOZamknieciu()
    {
        QFETCH(int, odpowiedz);
        // An occasion is needed for the subject field to be enabled, so that keyClicks can type
        // into it.
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.PoStarcie = true; });
        pokaz();
        kliknijWezel(TForm_Opcje::tsEMail);
        auto* temat = w<QLineEdit>(u"edtTemat"_s);
        temat->clear();
        // Real key presses, so the edit goes through the same signals an operator's typing would.
        QTest::keyClicks(temat, u"Nowy temat"_s);
        QVERIFY(o->Zmiany);

        // The answer is queued before close() asks through the scripted UI, which hands it over at
        // once.
        env->ui().answerQuestion(Button(odpowiedz));
        o->close();
        const auto pytania = env->ui().takeQuestions();
        QCOMPARE(pytania.size(), 1);
        QCOMPARE(pytania[0].title, u"Opcje"_s);
        QCOMPARE(pytania[0].text, u"Czy zapisać zmiany?"_s);
        // The buttons are compared as an OR of flags: the question offers exactly Yes, No and
        // Cancel.
        QCOMPARE(pytania[0].buttons, int(Button::Yes) | int(Button::No) | int(Button::Cancel));

        // Yes applies and accepts, No discards and rejects, and Cancel keeps the window, the typed
        // text and Zmiany, so a later close asks again. The default subject proves nothing was
        // applied.
        switch (Button(odpowiedz)) {
        case Button::Yes:
            QVERIFY(!o->isVisible());
            QCOMPARE(o->result(), int(QDialog::Accepted));
            QCOMPARE(usl->Ustawienia().EMail.Temat, u"Nowy temat"_s);
            break;
        case Button::No:
            QVERIFY(!o->isVisible());
            QCOMPARE(o->result(), int(QDialog::Rejected));
            QCOMPARE(usl->Ustawienia().EMail.Temat, u"Powiadomienie o paczce"_s);
            break;
        default:
            QVERIFY(o->isVisible());
            QCOMPARE(temat->text(), u"Nowy temat"_s);
            QCOMPARE(usl->Ustawienia().EMail.Temat, u"Powiadomienie o paczce"_s);
            QVERIFY(o->Zmiany);
        }
    }

    // The handout option and "Pokaż" are no edits: closing asks nothing and drops them.
    void zmianyBezPytania()
    {
        pokaz();
        kliknijWezel(TForm_Opcje::tsInne);
        auto* dodaj = w<QCheckBox>(u"cbWydanieDodaj"_s);
        QVERIFY(dodaj->isChecked());
        // Clicked 4 pixels from the left edge at half height, so the box is toggled by a mouse
        // click rather than by setChecked.
        QTest::mouseClick(dodaj, Qt::LeftButton, {}, QPoint(4, dodaj->height() / 2));
        QVERIFY(!dodaj->isChecked());
        o->close();
        QVERIFY(!o->isVisible());
        QVERIFY(env->ui().takeQuestions().isEmpty());
        // The unticked box was dropped, and the setting is still true.
        QCOMPARE(p->u.stan.Ustawienia().WydanieDodaj(), true);

        // Shown again, it starts from the settings; OK applies the same change.
        pokaz();
        // dodaj is still the same widget: the window is reused, and showing it again reloads the
        // control from the settings.
        QVERIFY(dodaj->isChecked());
        dodaj->setChecked(false);
        w<QPushButton>(u"btnOK"_s)->click();
        QCOMPARE(p->u.stan.Ustawienia().WydanieDodaj(), false);
    }

    void potwierdzenieWydania_data()
    {
        using Szablon = kalm::UstawieniaPotwierdzenia::Szablon;
        QTest::addColumn<kalm::UstawieniaPotwierdzenia>("przed");
        QTest::addColumn<kalm::UstawieniaPotwierdzenia>("po");
        // A default-constructed UstawieniaPotwierdzenia is off, with the A4 template and no
        // folder, as the second row's name says.
        QTest::newRow("switched on, narrow, into a folder")
            << kalm::UstawieniaPotwierdzenia{}
            << kalm::UstawieniaPotwierdzenia{true, Szablon::Waski80mm, u"/srv/potwierdzenia"_s};
        QTest::newRow("switched off, back to A4 and the printer")
            << kalm::UstawieniaPotwierdzenia{true, Szablon::Waski80mm, u"/srv/potwierdzenia"_s}
            << kalm::UstawieniaPotwierdzenia{};
    }

    // The receipt's options show the settings, count as edits, and OK stores them (the folder
    // without the blanks around it).
    void potwierdzenieWydania()
    {
        QFETCH(kalm::UstawieniaPotwierdzenia, przed);
        QFETCH(kalm::UstawieniaPotwierdzenia, po);
        p->u.stan.Ustawienia().UstawPotwierdzenie(przed);
        pokaz();
        kliknijWezel(TForm_Opcje::tsInne);
        auto* zawsze = w<QCheckBox>(u"cbPotwierdzeniePoWydaniu"_s);
        auto* szablon = w<QComboBox>(u"cbSzablonPotwierdzenia"_s);
        auto* folder = w<QLineEdit>(u"edtFolderPotwierdzen"_s);
        QCOMPARE(zawsze->text(), u"Drukuj potwierdzenie po każdym wydaniu"_s);
        QCOMPARE(zawsze->isChecked(), przed.PoWydaniu);
        QCOMPARE(szablon->currentText(), przed.Rodzaj == kalm::UstawieniaPotwierdzenia::Szablon::Waski80mm
                                             ? u"Wąska drukarka 80 mm"_s
                                             : u"A4, dwa egzemplarze"_s);
        QCOMPARE(folder->text(), przed.FolderPDF);
        QCOMPARE(szablon->accessibleName(), u"Szablon"_s);
        QCOMPARE(folder->accessibleName(), u"Folder PDF"_s);
        QCOMPARE(o->Zmiany, false);

        zawsze->setChecked(po.PoWydaniu);
        // Index 1 is the narrow template and 0 is A4, matching the texts checked above.
        szablon->setCurrentIndex(po.Rodzaj == kalm::UstawieniaPotwierdzenia::Szablon::Waski80mm ? 1 : 0);
        // The folder is padded with blanks, or is two blanks when it is empty. The stored value
        // must still equal po.FolderPDF exactly, so OK trims it.
        folder->setText(po.FolderPDF.isEmpty() ? u"  "_s : u" "_s + po.FolderPDF + u" "_s);
        QVERIFY(o->Zmiany);
        // The edits stay in the window until OK; the configuration still holds przed.
        QCOMPARE(p->u.stan.Ustawienia().Potwierdzenie(), przed);
        w<QPushButton>(u"btnOK"_s)->click();
        QVERIFY(!o->isVisible());
        QCOMPARE(p->u.stan.Ustawienia().Potwierdzenie(), po);
    }

    // Ctrl+S anywhere in the window stores the options and closes it, as OK does.
    void ctrlSZapisujeJakOK()
    {
        pokaz();
        QCOMPARE(w<QPushButton>(u"btnOK"_s)->toolTip(), u"Zapisz i zamknij (Ctrl+S)"_s);
        kliknijWezel(TForm_Opcje::tsInne);
        auto* dodaj = w<QCheckBox>(u"cbWydanieDodaj"_s);
        // The shortcut goes to a check box inside a page, not to the dialog itself, so it must
        // work from whatever control has focus.
        dodaj->setFocus();
        dodaj->setChecked(false);
        QTest::keyClick(dodaj, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!o->isVisible());
        QCOMPARE(o->result(), int(QDialog::Accepted));
        QCOMPARE(p->u.stan.Ustawienia().WydanieDodaj(), false);
    }

    void escZamykaBezPytania()
    {
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.PoStarcie = true; });
        pokaz();
        // An edit is pending, but Escape closes at once without asking anything, and the subject
        // stays the default.
        w<QLineEdit>(u"edtTemat"_s)->setText(u"x"_s);
        QTest::keyClick(o, Qt::Key_Escape);
        QVERIFY(!o->isVisible());
        QCOMPARE(usl->Ustawienia().EMail.Temat, u"Powiadomienie o paczce"_s);
    }

    void domyslne()
    {
        // 300 baud, 5 data bits, parity 2 and 2 stop bits, to be replaced by the defaults 9600, 8,
        // 0 and 0 that the button puts into the combos.
        p->u.stan.Ustawienia().UstawSkaner({u"ttyS1"_s, 300, 5, 2, 2});
        pokaz();
        w<QPushButton>(u"btnDomyslneCP"_s)->click();
        // The defaults count as an edit and reach the configuration only through OK.
        QVERIFY(o->Zmiany);
        w<QPushButton>(u"btnOK"_s)->click();
        const TCommParam& c = p->u.stan.Ustawienia().Skaner();
        QCOMPARE(c.BaudRate, 9600);
        QCOMPARE(c.ByteSize, 8);
        QCOMPARE(c.Parity, 0);
        QCOMPARE(c.StopBits, 0);
    }

    // OK restarts a running countdown exactly when the periodic settings were touched.
    void restartLicznika_data()
    {
        QTest::addColumn<int>("godziny");        // new value of the hours field, 0 = untouched
        QTest::addColumn<QString>("zaznacz");    // a box to tick afterwards
        QTest::addColumn<QString>("oczekiwany"); // the countdown after OK
        // Countdown from 05:00 with 43 minutes gone leaves 04:17. Touching the hours restarts it
        // at the new value, even when another box is ticked afterwards. Ticking another box alone
        // keeps 04:17.
        QTest::newRow("hours, then another box") << 3 << u"cbPoPrzyjeciu"_s << u"03:00"_s;
        QTest::newRow("hours only") << 2 << QString() << u"02:00"_s;
        QTest::newRow("another box only") << 0 << u"cbPoStarcie"_s << u"04:17"_s;
        QTest::newRow("nothing") << 0 << QString() << u"04:17"_s;
    }

    void restartLicznika()
    {
        QFETCH(int, godziny);
        QFETCH(QString, zaznacz);
        QFETCH(QString, oczekiwany);
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.Cyklicznie = true;
            ust.CoGodz = 5;
        });
        usl->UstawLicznik();
        // 43 minutes gone.
        for (int i = 0; i < 43; ++i)
            usl->tmrMinutaTimer();
        pokaz();
        QCOMPARE(w<QLabel>(u"lblLicznik"_s)->text(), u"04:17"_s);
        if (godziny)
            w<QSpinBox>(u"seCoGodz"_s)->setValue(godziny);
        if (!zaznacz.isEmpty())
            w<QCheckBox>(zaznacz)->setChecked(true);
        w<QPushButton>(u"btnOK"_s)->click();
        // Both the service's text and the dialog's label follow a restart.
        QCOMPARE(usl->TekstLicznika(), oczekiwany);
        QCOMPARE(w<QLabel>(u"lblLicznik"_s)->text(), oczekiwany);
    }

    void cyklicznieWylaczone()
    {
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.Cyklicznie = true; });
        usl->UstawLicznik();
        pokaz();
        // Unticking disables the hours field and hides the countdown at once, before OK.
        w<QCheckBox>(u"cbCyklicznie"_s)->setChecked(false);
        QVERIFY(!w(u"seCoGodz"_s)->isEnabled());
        QVERIFY(!w(u"lblLicznik"_s)->isVisible());
        w<QPushButton>(u"btnOK"_s)->click();
        // After OK, the minute timer is stopped and the countdown text is empty.
        QVERIFY(!usl->Minuta().isActive());
        QCOMPARE(usl->TekstLicznika(), QString());
    }

    void ssliPokaz()
    {
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.PoStarcie = true;
            ust.PrzezSMTP = true;
            ust.SMTP.Passwd = u"tajne"_s;
        });
        pokaz();
        auto* ssl = w<QCheckBox>(u"cbSslTls"_s);
        auto* metoda = w<QComboBox>(u"cbSslMethod"_s);
        QVERIFY(!ssl->isChecked());
        QVERIFY(!metoda->isEnabled());
        // A disabled method combo gets a fixed grey base colour; once enabled, it takes the
        // dialog's Active base colour again.
        QCOMPARE(metoda->palette().color(QPalette::Base), QColor(238, 238, 238));
        ssl->setChecked(true);
        QVERIFY(metoda->isEnabled());
        QCOMPARE(metoda->palette().color(QPalette::Base),
                 o->palette().color(QPalette::Active, QPalette::Base));
        QVERIFY(o->Zmiany);

        // Showing the password only switches the echo mode and is not an edit.
        o->Zmiany = false;
        auto* haslo = w<QLineEdit>(u"edtPass"_s);
        w<QCheckBox>(u"cbPokazHaslo"_s)->setChecked(true);
        QCOMPARE(haslo->echoMode(), QLineEdit::Normal);
        QVERIFY(!o->Zmiany);
        w<QCheckBox>(u"cbPokazHaslo"_s)->setChecked(false);
        QCOMPARE(haslo->echoMode(), QLineEdit::Password);

        // Each showing starts with "Pokaż" off and an empty test log.
        w<QCheckBox>(u"cbPokazHaslo"_s)->setChecked(true);
        // "Pokaż" is left ticked and the log filled before Cancel, so the next showing must reset
        // both.
        w<QPlainTextEdit>(u"memWyniki"_s)->setPlainText(u"stare"_s);
        o->btnAnulujClick();
        pokaz();
        QVERIFY(!w<QCheckBox>(u"cbPokazHaslo"_s)->isChecked());
        QCOMPARE(haslo->echoMode(), QLineEdit::Password);
        QCOMPARE(w<QPlainTextEdit>(u"memWyniki"_s)->toPlainText(), QString());
    }

    // Without SSL/TLS every send logs in with the password in clear: said beside the switch
    // while it is off and a user is set, and only then.
    void ostrzezenieBezTLS_data()
    {
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<QString>("uzytkownik");
        QTest::addColumn<bool>("widoczne");
        // The warning follows the SSL box and the user currently on the page.
        QTest::newRow("off, a user") << false << u"recepcja"_s << true;
        QTest::newRow("off, no user") << false << QString() << false;
        QTest::newRow("on, a user") << true << u"recepcja"_s << false;
    }

    void ostrzezenieBezTLS()
    {
        QFETCH(bool, ssl);
        QFETCH(QString, uzytkownik);
        QFETCH(bool, widoczne);
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.PoStarcie = true;
            ust.PrzezSMTP = true;
            // The stored values are the opposite SSL state and another user, so only the edits
            // made on the page can produce the expected visibility.
            ust.SMTP.SslTls = !ssl;
            ust.SMTP.User = u"ktos"_s;
        });
        pokaz();
        auto* ostrzezenie = w<QLabel>(u"lblBezTLS"_s);
        QCOMPARE(ostrzezenie->text(),
                 u"Bez SSL/TLS login i hasło trafiają do serwera SMTP otwartym tekstem."_s);
        // Changed on the page, as the operator would.
        w<QCheckBox>(u"cbSslTls"_s)->setChecked(ssl);
        w<QLineEdit>(u"edtUser"_s)->setText(uzytkownik);
        // isHidden checks the label's own flag, independent of whether its page is the one
        // currently shown.
        QCOMPARE(!ostrzezenie->isHidden(), widoczne);
        // And as shown when the window opens with these settings.
        w<QPushButton>(u"btnOK"_s)->click();
        pokaz();
        QCOMPARE(!ostrzezenie->isHidden(), widoczne);
    }

    // The settings and profile files keep one byte per character of the SMTP password.
    void hasloSpozaZakresu()
    {
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.PoStarcie = true;
            ust.PrzezSMTP = true;
            ust.SMTP.Passwd = u"stare"_s;
        });
        pokaz();
        auto* haslo = w<QLineEdit>(u"edtPass"_s);
        // ł is outside Latin-1. OK refuses the password with one message naming the field and the
        // character, shows the SMTP page and keeps the old password.
        haslo->setText(u"hasło"_s);
        w<QPushButton>(u"btnOK"_s)->click();
        const QStringList komunikaty = env->ui().takeMessages();
        QCOMPARE(komunikaty.size(), 1);
        QVERIFY2(komunikaty[0].contains(u"Hasło SMTP"_s) && komunikaty[0].contains(u"„ł”"_s),
                 qPrintable(komunikaty[0]));
        QVERIFY(o->isVisible());
        QCOMPARE(strona(), int(TForm_Opcje::tsSMTP));
        QCOMPARE(usl->Ustawienia().SMTP.Passwd, u"stare"_s);

        // Latin-1 letters are kept.
        haslo->setText(u"hasłó"_s.replace(u'ł', u'l'));
        w<QPushButton>(u"btnOK"_s)->click();
        QVERIFY(!o->isVisible());
        QCOMPARE(usl->Ustawienia().SMTP.Passwd, u"haslÓ"_s.replace(u'Ó', u'ó'));
    }

    // A text with a character the settings file cannot hold would come back as "?" at the next
    // start: OK refuses it, naming the field and the character, shows the field, and takes
    // nothing.
    void znakSpozaPlikuUstawien_data()
    {
        QTest::addColumn<QString>("pole");
        QTest::addColumn<QString>("wartosc");
        QTest::addColumn<int>("naStronie");
        QTest::addColumn<QString>("komunikat"); // how the message starts
        // Each row puts one character the settings file cannot hold into a field on a different
        // page. The emoji lies above U+FFFF and is named by its single code point.
        QTest::newRow("PDF folder")
            << u"edtFolderPotwierdzen"_s << u"/srv/kalm/Søren"_s << int(TForm_Opcje::tsInne)
            << u"Pole „Folder PDF” zawiera znak „ø” (U+00F8), którego nie można zapisać"_s;
        QTest::newRow("SMTP host") << u"edtHost"_s << u"poczta.añil.test"_s << int(TForm_Opcje::tsSMTP)
                                   << u"Pole „Serwer” zawiera znak „ñ” (U+00F1)"_s;
        QTest::newRow("body line with an emoji")
            << u"memTresc"_s << u"Paczka czeka.\nMiłego dnia 📦"_s << int(TForm_Opcje::tsEMail)
            << u"Pole „Treść powiadomienia” zawiera znak „📦” (U+1F4E6)"_s;
    }

    void znakSpozaPlikuUstawien()
    {
        QFETCH(QString, pole);
        QFETCH(QString, wartosc);
        QFETCH(int, naStronie);
        QFETCH(QString, komunikat);
        Stanowisko& s = p->u.stan;
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.PoStarcie = true;
            ust.PrzezSMTP = true;
            ust.SMTP = {u"a@firma.test"_s, u"127.0.0.1"_s, 2525, false, 0, u"u"_s, u"p"_s};
        });
        // Snapshots of the three stored groups, compared afterwards to show that the refusal took
        // nothing from any page.
        const TEMail email = usl->Ustawienia().EMail;
        const TSMTP smtp = usl->Ustawienia().SMTP;
        const kalm::UstawieniaPotwierdzenia potwierdzenie = s.Ustawienia().Potwierdzenie();
        pokaz();
        QWidget* edycja = w(pole);
        // The body editor is a QPlainTextEdit and the other fields are QLineEdits; the cast picks
        // the right setter.
        if (auto* e = qobject_cast<QLineEdit*>(edycja))
            e->setText(wartosc);
        else
            qobject_cast<QPlainTextEdit*>(edycja)->setPlainText(wartosc);
        w<QPushButton>(u"btnOK"_s)->click();
        const QStringList komunikaty = env->ui().takeMessages();
        QCOMPARE(komunikaty.size(), 1);
        QVERIFY2(komunikaty[0].startsWith(komunikat), qPrintable(komunikaty[0]));
        QVERIFY(o->isVisible());
        QCOMPARE(strona(), naStronie);
        // Focus lands on the offending field itself, on the page named in the row.
        QCOMPARE(o->focusWidget(), edycja);
        QCOMPARE(usl->Ustawienia().EMail, email);
        QCOMPARE(usl->Ustawienia().SMTP, smtp);
        QCOMPARE(s.Ustawienia().Potwierdzenie(), potwierdzenie);
    }

    void stanSkanera()
    {
        pokaz();
        auto* port = w<QComboBox>(u"cbPort"_s);
        // The port list starts with an empty entry, current while no port is set; everything that
        // needs a port is disabled until then.
        QCOMPARE(port->itemText(0), QString());
        QCOMPARE(port->currentText(), QString());
        for (const char* n : {"cbPredkosc", "cbBityDanych", "cbParzystosc", "cbBityStopu", "btnDomyslneCP",
                              "btnTestComm", "edtKodTestowy"})
            QVERIFY2(!w(QString::fromLatin1(n))->isEnabled(), n);
        QVERIFY(!w(u"imgTestPortu"_s)->isVisible());
        // Typing a port name enables the line settings and the test button, and counts as an edit.
        // The test code field stays off until a test runs.
        QTest::keyClicks(port, u"ttyS0"_s);
        QVERIFY(o->Zmiany);
        for (const char* n :
             {"cbPredkosc", "cbBityDanych", "cbParzystosc", "cbBityStopu", "btnDomyslneCP", "btnTestComm"})
            QVERIFY2(w(QString::fromLatin1(n))->isEnabled(), n);
        QVERIFY(!w(u"edtKodTestowy"_s)->isEnabled());

        // 1.5 stop bits stays a choice, but the window says what the port does with it.
        auto* stop = w<QComboBox>(u"cbBityStopu"_s);
        // Index 1 is the 1.5 stop bits choice. Outside Windows a note about it appears; index 2
        // hides it again.
        stop->setCurrentIndex(1);
#ifndef Q_OS_WIN
        QVERIFY(w(u"lblStopPortu"_s)->isVisible());
#endif
        stop->setCurrentIndex(2);
        QVERIFY(!w(u"lblStopPortu"_s)->isVisible());

        // Reloading the list keeps the typed port and is no edit.
        o->Zmiany = false;
        w<QToolButton>(u"btnPrzeladujCL"_s)->click();
        QCOMPARE(port->currentText(), u"ttyS0"_s);
        QVERIFY(!o->Zmiany);
    }

    void testPortu()
    {
        // A pseudo-terminal acts as a serial line whose other end the test can write to.
        PseudoTerminal linia;
        QVERIFY(linia.isValid());
        {
            // Only the port name changes; the other line settings stay as the configuration has
            // them.
            TCommParam skaner = p->u.stan.Ustawienia().Skaner();
            skaner.PortName = linia.path();
            p->u.stan.Ustawienia().UstawSkaner(skaner);
        }
        pokaz();
        auto* testuj = w<QPushButton>(u"btnTestComm"_s);
        // btnTestComm is a toggle. While checked, the port is open, the code field is enabled, and
        // the port, the line settings and the reload button are locked.
        QTest::mouseClick(testuj, Qt::LeftButton);
        QVERIFY(testuj->isChecked());
        QVERIFY(p->u.skaner.Otwarty());
        QVERIFY(w(u"imgTestPortu"_s)->isVisible());
        QVERIFY(w(u"edtKodTestowy"_s)->isEnabled());
        QVERIFY(!w(u"cbPort"_s)->isEnabled());
        QVERIFY(!w(u"cbPredkosc"_s)->isEnabled());
        QVERIFY(!w(u"btnPrzeladujCL"_s)->isEnabled());
        // Each code ends with CR. The field shows only the latest code, so KOD-2 replaces KOD-1.
        // QTRY waits for the bytes to arrive.
        QVERIFY(linia.write("KOD-1\r"));
        QTRY_COMPARE(w<QLineEdit>(u"edtKodTestowy"_s)->text(), u"KOD-1"_s);
        QVERIFY(linia.write("KOD-2\r"));
        QTRY_COMPARE(w<QLineEdit>(u"edtKodTestowy"_s)->text(), u"KOD-2"_s);

        // A second click closes the port and unlocks the settings.
        QTest::mouseClick(testuj, Qt::LeftButton);
        QVERIFY(!p->u.skaner.Otwarty());
        QVERIFY(!w(u"imgTestPortu"_s)->isVisible());
        QVERIFY(w(u"cbPredkosc"_s)->isEnabled());

        // Closing the window ends a test still running.
        QTest::mouseClick(testuj, Qt::LeftButton);
        QVERIFY(p->u.skaner.Otwarty());
        // Cancel closes the port and also unchecks the button.
        o->btnAnulujClick();
        QVERIFY(!p->u.skaner.Otwarty());
        QVERIFY(!testuj->isChecked());
    }

    void testPortuBezPortu()
    {
        {
            TCommParam skaner = p->u.stan.Ustawienia().Skaner();
            // A path in the test folder that does not exist, so opening the port fails.
            skaner.PortName = env->folder() + u"/brak-portu"_s;
            p->u.stan.Ustawienia().UstawSkaner(skaner);
        }
        pokaz();
        auto* testuj = w<QPushButton>(u"btnTestComm"_s);
        QTest::mouseClick(testuj, Qt::LeftButton);
        // One message; the button springs back unchecked, and the port and line settings stay
        // editable.
        QCOMPARE(env->ui().takeMessages(),
                 QStringList{u"Błąd portu COMM:\nNiewłaściwa identyfikacja urządzenia"_s});
        QVERIFY(!testuj->isChecked());
        QVERIFY(!w(u"imgTestPortu"_s)->isVisible());
        QVERIFY(w(u"cbPort"_s)->isEnabled());
        QVERIFY(w(u"cbPredkosc"_s)->isEnabled());
    }

    // Tab reaches every control of every page, each announced by a name.
    void klawiatura()
    {
        {
            TCommParam skaner = p->u.stan.Ustawienia().Skaner();
            skaner.PortName = u"ttyS0"_s;
            p->u.stan.Ustawienia().UstawSkaner(skaner);
        }
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            // Every option that unlocks controls is on, so each page shows all its controls
            // enabled.
            ust.DoAdresata = ust.Cyklicznie = ust.PrzezSMTP = true;
            ust.SMTP.SslTls = true;
        });
        pokaz();
        auto* drzewo = w<QTreeWidget>(u"tvKategorie"_s);
        for (int s = 0; s < TForm_Opcje::LiczbaStron; ++s) {
            kliknijWezel(TForm_Opcje::Strona(s));
            QCOMPARE(strona(), s);
            QWidget* strona = w<QStackedWidget>(u"pcStrony"_s)->currentWidget();
            // The tree and the two buttons lie outside the pages and must be in every page's Tab
            // cycle.
            QList<QWidget*> oczekiwane{drzewo, w(u"btnOK"_s), w(u"btnAnuluj"_s)};
            // Every control an operator works, whatever focus policy it was given.
            for (QWidget* k : strona->findChildren<QWidget*>()) {
                const bool kontrolka = qobject_cast<QAbstractButton*>(k) || qobject_cast<QComboBox*>(k) ||
                                       qobject_cast<QLineEdit*>(k) || qobject_cast<QAbstractSpinBox*>(k) ||
                                       qobject_cast<QPlainTextEdit*>(k);
                // Inner parts of combos and spin boxes, such as their line edits, are skipped; the
                // outer widget counts as the control.
                const bool wewnatrz = qobject_cast<QComboBox*>(k->parentWidget()) ||
                                      qobject_cast<QAbstractSpinBox*>(k->parentWidget());
                if (kontrolka && !wewnatrz && k->isVisible() && k->isEnabled())
                    oczekiwane.append(k);
            }
            drzewo->setFocus();
            QList<QWidget*> osiagniete;
            // At most 40 Tab presses per page. Each newly focused widget is walked up to the
            // nearest expected control, so focus on an inner part counts for its control.
            for (int i = 0; i < 40 && osiagniete.size() < oczekiwane.size() + 1; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget* f = QApplication::focusWidget();
                while (f && !oczekiwane.contains(f))
                    f = f->parentWidget();
                if (f && !osiagniete.contains(f))
                    osiagniete.append(f);
            }
            // Every expected control must have been reached and must have a non-empty accessible
            // name.
            for (QWidget* k : std::as_const(oczekiwane)) {
                QVERIFY2(osiagniete.contains(k),
                         qPrintable(u"page %1: Tab never reaches %2"_s.arg(s).arg(k->objectName())));
                QVERIFY2(!nazwaDostepna(k).isEmpty(),
                         qPrintable(u"%1 has no accessible name"_s.arg(k->objectName())));
            }
        }
        // Two names fixed exactly: the host field is named after its label, the test button by its
        // text.
        QCOMPARE(nazwaDostepna(w(u"edtHost"_s)), u"Serwer"_s);
        QCOMPARE(nazwaDostepna(w(u"btnEMailTest"_s)), u"Test"_s);
    }

    // Restoring the program from the task bar is no new showing: the page chosen and what was
    // typed stay. On every page each control is reached and named, each label read by what it
    // shows.
    void przywrocenieZachowujeWpisane()
    {
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.DoAdresata = ust.Cyklicznie = ust.PrzezSMTP = true;
        });
        usl->UstawLicznik();
        pokaz();
        for (int s = 0; s < TForm_Opcje::LiczbaStron; ++s) {
            kliknijWezel(TForm_Opcje::Strona(s));
            // brakiDostepnosci returns the problems found on the page now shown; an empty list
            // passes.
            const QStringList braki = brakiDostepnosci(o);
            QVERIFY2(braki.isEmpty(), qPrintable(u"page %1: "_s.arg(s) + braki.join(u"; "_s)));
        }
        kliknijWezel(TForm_Opcje::tsSMTP);
        w<QLineEdit>(u"edtHost"_s)->setText(u"inny.firma.pl"_s);
        // After przywroc, the chosen page and the host typed but not applied are as they were.
        przywroc(o);
        QCOMPARE(strona(), int(TForm_Opcje::tsSMTP));
        QCOMPARE(w<QLineEdit>(u"edtHost"_s)->text(), u"inny.firma.pl"_s);
    }

    // Larger than its least size, the window gives the room to the pages' multi-line fields.
    void rozmiar()
    {
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.PoStarcie = ust.PrzezSMTP = true; });
        pokaz();
        kliknijWezel(TForm_Opcje::tsSMTP);
        auto* wyniki = w(u"memWyniki"_s);
        const int przed = wyniki->height();
        // Grown by 100 × 150, the window must give the log field more than 100 of the extra pixels
        // in height; QTRY waits for the layout to follow.
        o->resize(o->width() + 100, o->height() + 150);
        QTRY_VERIFY(wyniki->height() > przed + 100);
        // A minimum size is set, so the window cannot be shrunk to nothing.
        QVERIFY(o->minimumSize().width() > 0);
    }

    void srodekEkranu()
    {
        pokaz();
        const QPoint srodek = o->screen()->availableGeometry().center();
        // The frame's centre must lie within 8 pixels, in Manhattan distance, of the centre of the
        // screen's available area. On failure the message prints both geometries.
        QVERIFY2((o->frameGeometry().center() - srodek).manhattanLength() <= 8,
                 qPrintable(u"%1,%2 %3x%4 screen %5x%6"_s.arg(o->frameGeometry().x())
                                .arg(o->frameGeometry().y())
                                .arg(o->frameGeometry().width())
                                .arg(o->frameGeometry().height())
                                .arg(o->screen()->availableGeometry().width())
                                .arg(o->screen()->availableGeometry().height())));
    }

    // --- SMTP profile files and the test ---

    void profilZapisIOdczyt()
    {
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.PoStarcie = ust.PrzezSMTP = true; });
        pokaz();
        kliknijWezel(TForm_Opcje::tsSMTP);
        w<QLineEdit>(u"edtHost"_s)->setText(u"smtp.firma.pl"_s);
        w<QLineEdit>(u"edtPort"_s)->setText(u"587"_s);
        w<QCheckBox>(u"cbSslTls"_s)->setChecked(true);
        // Index 1 reads back below as "SSLv23".
        w<QComboBox>(u"cbSslMethod"_s)->setCurrentIndex(1);
        w<QLineEdit>(u"edtUser"_s)->setText(u"recepcja"_s);
        w<QLineEdit>(u"edtPass"_s)->setText(u"tajne"_s);
        w<QLineEdit>(u"edtEMail"_s)->setText(u"recepcja@firma.pl"_s);
        // A name without an extension gets ".smtp".
        env->ui().answerFile(env->folder() + u"/serwer"_s);
        w<QToolButton>(u"btnEMailZapisz"_s)->click();
        const QString plik = env->folder() + u"/serwer.smtp"_s;
        // The profile is key=value lines ending in CR LF, with SSL as 1 or 0, the method as its
        // index, and the password encoded rather than stored as typed.
        QCOMPARE(kalm::test::czytajPlik(plik),
                 QByteArray("host=smtp.firma.pl\r\nport=587\r\nssltls=1\r\nsslmethod=1\r\n"
                            "user=recepcja\r\npass=dGFqbmU=\r\nemail=recepcja@firma.pl\r\n"));
        // Saving changes no setting and is no edit of its own.
        QCOMPARE(usl->Ustawienia().SMTP.Host, QString());

        // The fields are emptied and SSL unticked, so every value shown after loading must come
        // from the file.
        for (const char* n : {"edtHost", "edtPort", "edtUser", "edtPass", "edtEMail"})
            w<QLineEdit>(QString::fromLatin1(n))->clear();
        w<QCheckBox>(u"cbSslTls"_s)->setChecked(false);
        o->Zmiany = false;
        env->ui().answerFile(plik);
        w<QToolButton>(u"btnEMailOtworz"_s)->click();
        QCOMPARE(w<QLineEdit>(u"edtHost"_s)->text(), u"smtp.firma.pl"_s);
        QCOMPARE(w<QLineEdit>(u"edtPort"_s)->text(), u"587"_s);
        QVERIFY(w<QCheckBox>(u"cbSslTls"_s)->isChecked());
        QVERIFY(w(u"cbSslMethod"_s)->isEnabled());
        QCOMPARE(w<QComboBox>(u"cbSslMethod"_s)->currentText(), u"SSLv23"_s);
        QCOMPARE(w<QLineEdit>(u"edtUser"_s)->text(), u"recepcja"_s);
        QCOMPARE(w<QLineEdit>(u"edtPass"_s)->text(), u"tajne"_s);
        QCOMPARE(w<QLineEdit>(u"edtEMail"_s)->text(), u"recepcja@firma.pl"_s);
        // Loaded values are edits: closing asks.
        QVERIFY(o->Zmiany);
        env->ui().answerQuestion(Button::No);
        o->close();
        QCOMPARE(env->ui().takeQuestions().size(), 1);
    }

    void profilOdczyt_data()
    {
        QTest::addColumn<QByteArray>("plik");
        QTest::addColumn<QStringList>("pola"); // host, port, user, pass, email, method
        QTest::addColumn<bool>("ssl");
        // Missing keys fall back: port 25, method index 0 shown as "SSLv2", everything else empty.
        QTest::newRow("host only") << QByteArray("host=h.pl\r\n")
                                   << QStringList{u"h.pl"_s, u"25"_s, {}, {}, {}, u"SSLv2"_s} << false;
        // Only "1" ticks SSL. An unknown method number leaves the combo without text, and a port
        // that is not a number becomes 25.
        QTest::newRow("ssltls=true is not ticked") << QByteArray("ssltls=true\r\nsslmethod=9\r\nport=x\r\n")
                                                   << QStringList{{}, u"25"_s, {}, {}, {}, {}} << false;
        // Keys match in any case, and for a repeated key the first value wins: HOST=a beats
        // host=b.
        QTest::newRow("keys in any case, the first counts")
            << QByteArray("HOST=a\r\nhost=b\r\nSslTls=1\r\nsslmethod=3\r\nPASS=dGFqbmU=\r\n")
            << QStringList{u"a"_s, u"25"_s, {}, u"tajne"_s, {}, u"TLSv1"_s} << true;
    }

    void profilOdczyt()
    {
        QFETCH(QByteArray, plik);
        QFETCH(QStringList, pola);
        QFETCH(bool, ssl);
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.PoStarcie = ust.PrzezSMTP = true;
            // Every old value differs from the expected ones, so a field the file does not name
            // must still be replaced, not kept.
            ust.SMTP = {u"stary@firma.pl"_s, u"stary"_s, 465, true, 2, u"stary"_s, u"stare"_s};
        });
        pokaz();
        const QString nazwa = env->folder() + u"/p.smtp"_s;
        zapisz(nazwa, plik);
        env->ui().answerFile(nazwa);
        w<QToolButton>(u"btnEMailOtworz"_s)->click();
        QCOMPARE(w<QLineEdit>(u"edtHost"_s)->text(), pola[0]);
        QCOMPARE(w<QLineEdit>(u"edtPort"_s)->text(), pola[1]);
        QCOMPARE(w<QLineEdit>(u"edtUser"_s)->text(), pola[2]);
        QCOMPARE(w<QLineEdit>(u"edtPass"_s)->text(), pola[3]);
        QCOMPARE(w<QLineEdit>(u"edtEMail"_s)->text(), pola[4]);
        QCOMPARE(w<QComboBox>(u"cbSslMethod"_s)->currentText(), pola[5]);
        QCOMPARE(w<QCheckBox>(u"cbSslTls"_s)->isChecked(), ssl);
        QCOMPARE(w(u"cbSslMethod"_s)->isEnabled(), ssl);
    }

    // An empty password or port leaves its line out; loading gives them back empty and 25.
    void profilPustePola()
    {
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.PoStarcie = ust.PrzezSMTP = true;
            ust.SMTP = {u"a@firma.pl"_s, u"h"_s, 25, false, 0, u"u"_s, QString()};
        });
        pokaz();
        w<QLineEdit>(u"edtPort"_s)->clear();
        const QString nazwa = env->folder() + u"/p.smtp"_s;
        env->ui().answerFile(nazwa);
        w<QToolButton>(u"btnEMailZapisz"_s)->click();
        // Neither a pass nor a port line is written; host, ssltls, sslmethod, user and email
        // follow in that order.
        QCOMPARE(kalm::test::czytajPlik(nazwa),
                 QByteArray("host=h\r\nssltls=0\r\nsslmethod=0\r\nuser=u\r\nemail=a@firma.pl\r\n"));
        // The password field is filled before loading, so the check shows that loading empties it
        // rather than keeping it.
        w<QLineEdit>(u"edtPass"_s)->setText(u"x"_s);
        env->ui().answerFile(nazwa);
        w<QToolButton>(u"btnEMailOtworz"_s)->click();
        QCOMPARE(w<QLineEdit>(u"edtPass"_s)->text(), QString());
        QCOMPARE(w<QLineEdit>(u"edtPort"_s)->text(), u"25"_s);
    }

    // Cancelled dialogs change nothing; files that cannot be read or written are reported and
    // leave the fields and the old file as they were.
    void profilBledy()
    {
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.PoStarcie = ust.PrzezSMTP = true;
            ust.SMTP.Host = u"h"_s;
        });
        pokaz();
        o->Zmiany = false;
        // An empty file answer stands for a cancelled dialog; neither click changes a field or
        // Zmiany.
        env->ui().answerFile(QString());
        w<QToolButton>(u"btnEMailOtworz"_s)->click();
        env->ui().answerFile(QString());
        w<QToolButton>(u"btnEMailZapisz"_s)->click();
        QVERIFY(!o->Zmiany);

        // A missing file gives one message, and the host field and Zmiany stay as they were.
        env->ui().answerFile(env->folder() + u"/nie-ma.smtp"_s);
        w<QToolButton>(u"btnEMailOtworz"_s)->click();
        QStringList komunikaty = env->ui().takeMessages();
        QCOMPARE(komunikaty.size(), 1);
        QVERIFY2(komunikaty[0].startsWith(u"Nie można odczytać pliku"_s), qPrintable(komunikaty[0]));
        QCOMPARE(w<QLineEdit>(u"edtHost"_s)->text(), u"h"_s);
        QVERIFY(!o->Zmiany);

        // A file nobody may write: the old content stays.
        const QString nazwa = env->folder() + u"/stary.smtp"_s;
        zapisz(nazwa, "host=stary\r\n");
        // The file can only be read by its owner, and the folder loses its write permission, so
        // neither overwriting the file nor creating a new one beside it can succeed.
        QFile::setPermissions(nazwa, QFileDevice::ReadOwner);
        QFile::setPermissions(env->folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        env->ui().answerFile(nazwa);
        w<QToolButton>(u"btnEMailZapisz"_s)->click();
        // Permissions are restored right after the click, before any check that could return early
        // and leave the folder unwritable.
        QFile::setPermissions(env->folder(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        komunikaty = env->ui().takeMessages();
        QCOMPARE(komunikaty.size(), 1);
        QVERIFY2(komunikaty[0].startsWith(u"Nie można zapisać pliku"_s), qPrintable(komunikaty[0]));
        QCOMPARE(kalm::test::czytajPlik(nazwa), QByteArray("host=stary\r\n"));
        // No other file whose name contains .smtp, hidden ones included, is left in the folder;
        // only the original remains.
        QCOMPARE(QDir(env->folder()).entryList({u"*.smtp*"_s}, QDir::Files | QDir::Hidden),
                 QStringList{u"stary.smtp"_s});
    }

    void profilHasloSpozaZakresu()
    {
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.PoStarcie = ust.PrzezSMTP = true; });
        pokaz();
        // ż is outside Latin-1, and the message must name it.
        w<QLineEdit>(u"edtPass"_s)->setText(u"żółw"_s);
        // No file dialog: the refusal comes first.
        w<QToolButton>(u"btnEMailZapisz"_s)->click();
        const QStringList komunikaty = env->ui().takeMessages();
        QCOMPARE(komunikaty.size(), 1);
        QVERIFY(komunikaty[0].contains(u"„ż”"_s));
    }

    // The test sends what the pages show, applied or not, to the sender's own address.
    void testSMTP()
    {
        // A local SMTP server that requires the login jan / tajne; a non-zero port means it is
        // listening.
        SmtpTestServer serwer({u"--user"_s, u"jan"_s, u"--password"_s, u"tajne"_s});
        QVERIFY(serwer.port());
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.PoStarcie = ust.PrzezSMTP = true; });
        pokaz();
        w<QLineEdit>(u"edtTemat"_s)->setText(u"Próba – zażółć"_s);
        w<QPlainTextEdit>(u"memTresc"_s)->setPlainText(u"Pierwsza\nDruga"_s);
        w<QLineEdit>(u"edtHost"_s)->setText(u"127.0.0.1"_s);
        w<QLineEdit>(u"edtPort"_s)->setText(QString::number(serwer.port()));
        w<QLineEdit>(u"edtUser"_s)->setText(u"jan"_s);
        w<QLineEdit>(u"edtPass"_s)->setText(u"tajne"_s);
        w<QLineEdit>(u"edtEMail"_s)->setText(u"recepcja@firma.test"_s);
        w<QPlainTextEdit>(u"memWyniki"_s)->setPlainText(u"stare"_s);
        // Zmiany is reset so the check afterwards shows that running the test is not an edit.
        o->Zmiany = false;

        int zajetosc = -1;
        bool przycisk = true;
        QString wyniki;
        // Runs when the result message is posted, while the test is still busy. It records the
        // busy depth, whether the test button is enabled, and the log at that moment.
        env->ui().onMessage = [&](const QString&) {
            zajetosc = env->ui().busyDepth;
            przycisk = w(u"btnEMailTest"_s)->isEnabled();
            wyniki = w<QPlainTextEdit>(u"memWyniki"_s)->toPlainText();
        };
        const int przed = env->ui().busyDepth;
        w<QToolButton>(u"btnEMailTest"_s)->click();
        QCOMPARE(env->ui().takeMessages(), QStringList{u"Wynik testu: POZYTYWNY"_s});
        // Busy one level deeper during the test, the test button disabled, and the depth restored
        // afterwards.
        QCOMPARE(zajetosc, przed + 1);
        QVERIFY(!przycisk);
        QCOMPARE(wyniki.split(u'\n'),
                 (QStringList{u"Wysyłanie powiadomienia e-mail..."_s, u"Wyślij do: recepcja@firma.test"_s,
                              u"Temat: Próba – zażółć"_s, u"Łączenie z serwerem SMTP..."_s, u"Połączono."_s,
                              u"Wysyłanie powiadomienia..."_s, u"Wysłano."_s}));
        QCOMPARE(env->ui().busyDepth, przed);
        QVERIFY(w(u"btnEMailTest"_s)->isEnabled());
        // The notifications window stays hidden; the test writes only to the dialog's own log.
        QVERIFY(!pw->isVisible());
        QVERIFY(!o->Zmiany);
        // The typed subject went into the message but was never applied to the settings.
        QCOMPARE(usl->Ustawienia().EMail.Temat, u"Powiadomienie o paczce"_s);

        const auto wiadomosci = SmtpTestServer::only(serwer.takeEvents(), u"message"_s);
        QCOMPARE(wiadomosci.size(), 1);
        QCOMPARE(wiadomosci[0][u"subject"_s].toString(), u"Próba – zażółć"_s);
        // The body lines arrive with CR LF line ends.
        QCOMPARE(wiadomosci[0][u"body"_s].toString(), u"Pierwsza\r\nDruga\r\n"_s);
        QCOMPARE(wiadomosci[0][u"rcpt_tos"_s].toArray().at(0).toString(), u"recepcja@firma.test"_s);

        // Without a host and a user: the fields missing named by their labels, and a negative
        // result.
        env->ui().onMessage = nullptr;
        w<QLineEdit>(u"edtHost"_s)->clear();
        w<QLineEdit>(u"edtUser"_s)->clear();
        w<QToolButton>(u"btnEMailTest"_s)->click();
        QCOMPARE(env->ui().takeMessages(), QStringList{u"Wynik testu: NEGATYWNY"_s});
        // The log names each missing field by its label without the colon; the labels are listed
        // below to pin that link.
        QCOMPARE(w<QPlainTextEdit>(u"memWyniki"_s)->toPlainText(),
                 u"Brak danych do wysłania maila.\nNie podano: Serwer, Użytkownik."_s);
        QStringList etykiety;
        for (const char* nazwa : {"lblHost", "lblUser", "lblPass", "lblEMailAdres"})
            etykiety << w<QLabel>(QString::fromLatin1(nazwa))->text();
        QCOMPARE(etykiety, (QStringList{u"Serwer:"_s, u"Użytkownik:"_s, u"Hasło:"_s, u"Adres nadawcy:"_s}));
    }

    // A port out of range in the settings file is read as it stands (the mail layer takes
    // its low 16 bits); the window shows it and does not take it back on OK.
    void portSMTPZPliku()
    {
        // The settings file is written by hand with an out-of-range port, and reading keeps 67136
        // as it is.
        zapisz(env->plikUstawien(), "[PowiadomienieEMail]\r\nPoStarcie=1\r\nPrzezSMTP=1\r\n"
                                    "[SMTP]\r\nPort=67136\r\n");
        wczytajUstawienia();
        QCOMPARE(usl->Ustawienia().SMTP.Port, 67136);
        pokaz();
        QCOMPARE(w<QLineEdit>(u"edtPort"_s)->text(), u"67136"_s);
        // OK applies the 1 to 65535 rule to a loaded value as well, so the dialog cannot be
        // confirmed until the port is corrected.
        w<QPushButton>(u"btnOK"_s)->click();
        QCOMPARE(
            env->ui().takeMessages(),
            QStringList{u"Nieprawidłowy port serwera SMTP: „67136”.\nPort musi być liczbą od 1 do 65535."_s});
        QVERIFY(o->isVisible());
        QCOMPARE(strona(), int(TForm_Opcje::tsSMTP));
    }

    // "Test" pressed while a notification is on its way: the test waits for its turn, and each
    // keeps its own lines to the end: the notification's failure in its window, the test's
    // lines alone in "Wyniki testu:".
    void testSMTPWTrakciePowiadomienia()
    {
        SmtpTestServer serwer({u"--user"_s, u"jan"_s, u"--password"_s, u"tajne"_s});
        QVERIFY(serwer.port());
        // A server that stays silent, so a notification aimed at it remains in progress until it
        // goes away.
        MilczacySerwer wolny;
        QVERIFY(wolny.port());
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.PoStarcie = ust.PrzezSMTP = true;
            ust.SMTP = {
                u"recepcja@firma.test"_s, u"127.0.0.1"_s, wolny.port(), false, 0, u"jan"_s, u"tajne"_s};
        });
        // The spy records each WysylkaZakonczona; the first argument is the success flag.
        QSignalSpy koniec(usl, &kalm::UslugaPowiadomien::WysylkaZakonczona);
        usl->PowiadomAdresatow(u"anna@firma.test"_s);
        QVERIFY(usl->WysylkaTrwa());
        // Waits until the notification has reached its connect step, so the test surely starts
        // while it is running.
        QTRY_VERIFY(pw->memLog->toPlainText().contains(u"Łączenie z serwerem SMTP..."_s));

        pokaz();
        kliknijWezel(TForm_Opcje::tsSMTP);
        w<QLineEdit>(u"edtPort"_s)->setText(QString::number(serwer.port()));
        // The notification's server goes away while the test waits for its turn.
        QTimer::singleShot(0, this, [&wolny] { wolny.zamknij(); });
        w<QToolButton>(u"btnEMailTest"_s)->click();
        QCOMPARE(env->ui().takeMessages(), QStringList{u"Wynik testu: POZYTYWNY"_s});
        QCOMPARE(w<QPlainTextEdit>(u"memWyniki"_s)->toPlainText().split(u'\n'),
                 (QStringList{u"Wysyłanie powiadomienia e-mail..."_s, u"Wyślij do: recepcja@firma.test"_s,
                              u"Temat: Powiadomienie o paczce"_s, u"Łączenie z serwerem SMTP..."_s,
                              u"Połączono."_s, u"Wysyłanie powiadomienia..."_s, u"Wysłano."_s}));

        // Two ends are signalled, and the first one reports failure.
        QCOMPARE(koniec.size(), 2);
        QCOMPARE(koniec[0][0].toBool(), false);
        QVERIFY(pw->isVisible());
        const QStringList log = pw->memLog->toPlainText().split(u'\n');
        // The notification's log holds its own lines, from its first line to the error heading and
        // a non-empty reason, and none of the test's lines.
        QCOMPARE(log.mid(0, 2),
                 (QStringList{u"Wysyłanie powiadomienia e-mail..."_s, u"Wyślij do: anna@firma.test"_s}));
        QCOMPARE(log.at(log.size() - 2), u"Błąd wysyłania powiadomienia e-mail:"_s);
        QVERIFY(!log.last().isEmpty());
        QVERIFY(!log.contains(u"Wysłano."_s));
        const auto wiadomosci = SmtpTestServer::only(serwer.takeEvents(), u"message"_s);
        QCOMPARE(wiadomosci.size(), 1);
        // The notifications window was left shown after the failure; hiding it keeps it out of
        // later checks.
        pw->hide();
    }

    // While the test waits for the server, its lines appear and the window keeps painting.
    void testSMTPOdswieza()
    {
        MilczacySerwer serwer;
        QVERIFY(serwer.port());
        // Silent for a while, then gone: the test ends negative.
        QTimer::singleShot(500, this, [&serwer] { serwer.zamknij(); });
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.PoStarcie = ust.PrzezSMTP = true;
            ust.SMTP = {u"a@firma.test"_s, u"127.0.0.1"_s, serwer.port(), false, 0, u"u"_s, u"p"_s};
        });
        pokaz();
        kliknijWezel(TForm_Opcje::tsSMTP);
        auto* wyniki = w<QPlainTextEdit>(u"memWyniki"_s);
        int malowania = 0;
        QStringList widziane;
        // Counts paint events on the log's viewport and lets each one through.
        struct Licznik : QObject {
            int& n;
            explicit Licznik(int& n) : n(n) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    ++n;
                return false;
            }
        } licznik(malowania);
        wyniki->viewport()->installEventFilter(&licznik);
        // A 1 ms timer samples the log while the test button is disabled. Any sample taken at all
        // proves that the event loop runs during the click.
        QTimer probka;
        probka.setInterval(1);
        connect(&probka, &QTimer::timeout, this, [&] {
            if (!w(u"btnEMailTest"_s)->isEnabled())
                widziane = wyniki->toPlainText().split(u'\n');
        });
        probka.start();
        // Reset right before the click, so only paints during the test are counted.
        malowania = 0;
        w<QToolButton>(u"btnEMailTest"_s)->click();
        probka.stop();
        QCOMPARE(env->ui().takeMessages(), QStringList{u"Wynik testu: NEGATYWNY"_s});
        // Seen from inside the test, before its end.
        QVERIFY2(widziane.contains(u"Łączenie z serwerem SMTP..."_s), qPrintable(widziane.join(u'|')));
        QVERIFY(malowania > 0);
    }

    // A server whose certificate no known authority signed: the test shows whose it is and its
    // fingerprint and offers to trust exactly that one; trusted, it is the only certificate
    // that server may show, to the test and to notifications alike.
    void certyfikatSerwera()
    {
        const QString katalog = env->folder();
        QVERIFY(certyfikatWlasny(katalog, u"wlasny"_s));
        QVERIFY(certyfikatWlasny(katalog, u"nowy"_s));
        const QString odcisk = odciskOpenssl(katalog + u"/wlasny.pem"_s);
        const QString nowyOdcisk = odciskOpenssl(katalog + u"/nowy.pem"_s);
        // 32 bytes as two hex digits each, joined by 31 colons: 64 + 31 = 95 characters. An empty
        // result from a failed openssl run fails here.
        QCOMPARE(odcisk.size(), 95);
        QVERIFY(nowyOdcisk != odcisk);
        // The owner in the form the dialog must show it, matching the -subj given to openssl.
        const QString wlasciciel = u"CN=poczta.firma.local,O=Firma"_s;
        // Starts a TLS server with one of the generated pairs. Port 0 lets it pick a free port; a
        // given port brings a restarted server back on the same one.
        const auto uruchom = [&](const QString& nazwa, int port) {
            return std::make_unique<SmtpTestServer>(
                QStringList{u"--user"_s, u"jan"_s, u"--password"_s, u"tajne"_s, u"--cert"_s,
                            katalog + u'/' + nazwa + u".pem"_s, u"--key"_s,
                            katalog + u'/' + nazwa + u".key"_s, u"--port"_s, QString::number(port)});
        };
        auto serwer = uruchom(u"wlasny"_s, 0);
        const int port = serwer->port();
        QVERIFY(port);
        // Host and port together identify the server in the question, in the log and in the trust
        // file.
        const QString nazwaSerwera = u"127.0.0.1:"_s + QString::number(port);
        const QString plik = env->folderUstawien() + u"zaufane-certyfikaty.ini"_s;

        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.PoStarcie = ust.PrzezSMTP = true;
            // SSL/TLS on with method 1, at the server's own port.
            ust.SMTP = {u"recepcja@firma.test"_s, u"127.0.0.1"_s, port, true, 1, u"jan"_s, u"tajne"_s};
        });
        pokaz();
        kliknijWezel(TForm_Opcje::tsSMTP);
        QVERIFY(w<QCheckBox>(u"cbSslTls"_s)->isChecked());
        const auto wyniki = [&] { return w<QPlainTextEdit>(u"memWyniki"_s)->toPlainText().split(u'\n'); };
        const auto testuj = [&](const QString& wynik) {
            w<QToolButton>(u"btnEMailTest"_s)->click();
            QCOMPARE(env->ui().takeMessages(), QStringList{u"Wynik testu: "_s + wynik});
        };

        // "No": refused as before, and nothing kept.
        env->ui().answerQuestion(Button::No);
        testuj(u"NEGATYWNY"_s);
        QList<ScriptedUi::Question> pytania = env->ui().takeQuestions();
        QCOMPARE(pytania.size(), 1);
        QCOMPARE(pytania[0].title, u"Opcje"_s);
        QCOMPARE(pytania[0].buttons, int(Button::Yes) | int(Button::No));
        // No is the default button, and the question names the server and shows its owner and
        // fingerprint.
        QCOMPARE(pytania[0].defaultButton, Button::No);
        QVERIFY2(pytania[0].text.startsWith(u"Nie można zweryfikować certyfikatu serwera "_s + nazwaSerwera),
                 qPrintable(pytania[0].text));
        QVERIFY2(pytania[0].text.contains(u"Właściciel: "_s + wlasciciel + u"\nOdcisk SHA-256:\n"_s + odcisk),
                 qPrintable(pytania[0].text));
        QVERIFY2(wyniki().contains(u"Certyfikat serwera: "_s + wlasciciel), qPrintable(wyniki().join(u'|')));
        QVERIFY(wyniki().contains(u"Odcisk SHA-256: "_s + odcisk));
        QVERIFY(!QFile::exists(plik));
        QVERIFY(SmtpTestServer::only(serwer->takeEvents(), u"message"_s).isEmpty());

        // "Yes": kept in a file of its own beside the settings file, for the owner alone; the
        // next test goes through.
        env->ui().answerQuestion(Button::Yes);
        // Trusting still ends this run as negative; the stored certificate takes effect from the
        // next test on.
        testuj(u"NEGATYWNY"_s);
        QCOMPARE(env->ui().takeQuestions().size(), 1);
        QCOMPARE(wyniki().last(),
                 u"Zaufano certyfikatowi serwera "_s + nazwaSerwera + u" na tym stanowisku."_s);
        // 0600 means read and write for the owner only.
        QCOMPARE(kalm::test::trybPliku(plik), 0600);
        QVERIFY(kalm::test::czytajPlik(plik).contains(odcisk.toLatin1()));
        // The fingerprint stays out of the settings file: that file either does not exist or does
        // not contain it.
        QVERIFY(!QFile::exists(env->plikUstawien()) ||
                !kalm::test::czytajPlik(env->plikUstawien()).contains(odcisk.toLatin1()));
        testuj(u"POZYTYWNY"_s);
        QVERIFY(env->ui().takeQuestions().isEmpty());
        QCOMPARE(wyniki().last(), u"Wysłano."_s);
        QList<QJsonObject> wiadomosci = SmtpTestServer::only(serwer->takeEvents(), u"message"_s);
        QCOMPARE(wiadomosci.size(), 1);
        // The message went over TLS, and neither trusting nor testing counted as an edit.
        QVERIFY(wiadomosci[0][u"tls"_s].toBool());
        QVERIFY(!o->Zmiany);

        // A notification trusts it as well.
        QSignalSpy koniec(usl, &kalm::UslugaPowiadomien::WysylkaZakonczona);
        // A notification sent through the service, outside the dialog, uses the same trust file.
        usl->PowiadomAdresatow(u"anna@firma.test"_s);
        QTRY_COMPARE(koniec.size(), 1);
        QCOMPARE(koniec[0][0].toBool(), true);
        QCOMPARE(SmtpTestServer::only(serwer->takeEvents(), u"message"_s).size(), 1);

        // The server gets another certificate: refused again, both fingerprints shown.
        serwer.reset();
        serwer = uruchom(u"nowy"_s, port);
        QCOMPARE(serwer->port(), port);
        usl->PowiadomAdresatow(u"anna@firma.test"_s);
        QTRY_COMPARE(koniec.size(), 2);
        QCOMPARE(koniec[1][0].toBool(), false);
        const QStringList log = pw->memLog->toPlainText().split(u'\n');
        QVERIFY2(log.contains(u"Certyfikat serwera nie jest tym, któremu zaufano na tym stanowisku."_s),
                 qPrintable(log.join(u'|')));
        QVERIFY(log.contains(u"Odcisk SHA-256: "_s + nowyOdcisk));
        QVERIFY(log.contains(u"Zaufany odcisk SHA-256: "_s + odcisk));
        pw->hide();

        env->ui().answerQuestion(Button::No);
        testuj(u"NEGATYWNY"_s);
        pytania = env->ui().takeQuestions();
        QCOMPARE(pytania.size(), 1);
        QVERIFY2(pytania[0].text.startsWith(u"Certyfikat serwera "_s + nazwaSerwera + u" zmienił się"_s),
                 qPrintable(pytania[0].text));
        QVERIFY2(pytania[0].text.contains(u"Właściciel: "_s + wlasciciel + u"\nNowy odcisk SHA-256:\n"_s +
                                          nowyOdcisk + u"\nZaufany odcisk SHA-256:\n"_s + odcisk),
                 qPrintable(pytania[0].text));
        QVERIFY(wyniki().contains(u"Odcisk SHA-256: "_s + nowyOdcisk));
        QVERIFY(wyniki().contains(u"Zaufany odcisk SHA-256: "_s + odcisk));
        QCOMPARE(kalm::smtp::fingerprintText(
                     kalm::smtp::TrustedCertificates(plik).find(u"127.0.0.1"_s, port).sha256),
                 odcisk);
        QVERIFY(SmtpTestServer::only(serwer->takeEvents(), u"message"_s).isEmpty());

        // "Yes" puts the new one in the old one's place.
        env->ui().answerQuestion(Button::Yes);
        // Accepting replaces the entry: negative for this run, positive for the next, and the file
        // keeps mode 0600.
        testuj(u"NEGATYWNY"_s);
        QCOMPARE(env->ui().takeQuestions().size(), 1);
        testuj(u"POZYTYWNY"_s);
        QCOMPARE(kalm::test::trybPliku(plik), 0600);
        QCOMPARE(kalm::smtp::fingerprintText(
                     kalm::smtp::TrustedCertificates(plik).find(u"127.0.0.1"_s, port).sha256),
                 nowyOdcisk);
    }
};

// Creates the application object the widgets need and runs every test slot. The moc include
// supplies the meta-object for the Q_OBJECT class defined in this .cpp file.
QTEST_MAIN(TestOpcje)
#include "test_opcje.moc"
