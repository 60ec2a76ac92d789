/*
 * Drives the persons edit window through its list as an operator would, by typed keys, clicks and
 * a simulated card reader, and checks what reaches the persons and authorisations tables. Each
 * test function, and each of its data rows, gets a fresh environment from init: a database holding
 * the four persons of osobyTestu, services logged in as the administrator, and the list and edit
 * windows built over them. cleanup then requires that no transaction is left open on the window's
 * connection. edytuj is the common path: it opens the list, opens the edit window by its add or
 * edit action, runs the case's steps inside it and returns the dialog result. Several cases run
 * again on PostgreSQL by reopening the window's connection there with the same persons.
 */
#include "BazyTestowe.h"
#include "OknaOsob.h"
#include "Przywracanie.h"
#include "SimReader.h"
#include "Srodowisko.h"
#include "Uslugi.h"

#include "core/Md5.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "devices/Unit_DevRUD3.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "registers/Unit_Osoby.h"
#include "stores/MagazynUpowaznien.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;

namespace {

// Replaces an edit's text as the operator would: select all, type over it.
void wpisz(QLineEdit* e, const QString& tekst)
{
    // Focus comes first, so the edit takes the key events that follow as it would take the
    // operator's typing.
    e->setFocus();
    e->selectAll();
    // Backspace over the selection empties the edit through a real key event; on an edit that is
    // already empty it changes nothing, so the result is the same whatever was shown before.
    QTest::keyClick(e, Qt::Key_Backspace);
    // Key clicks carry Latin-1 only; insert() types anything, as typing does.
    e->insert(tekst);
}

} // namespace

// Holds one test function per behaviour of the edit window; the data-driven ones run once per row,
// each row with its own fresh environment from init.
class TestOsobyEdycja : public QObject
{
    Q_OBJECT

    std::unique_ptr<Srodowisko> env;
    // Holds the services and the connection the windows use; init opens it on env's database, and
    // some cases reopen it on PostgreSQL.
    std::unique_ptr<Uslugi> uslugi;
    // Owns both windows; lista and okno below point into it and stay valid only until cleanup
    // resets it.
    std::unique_ptr<OknaOsob> okna;
    TForm_Osoby* lista = nullptr;
    TForm_OsobyEdycja* okno = nullptr;
    // IDs of the four persons of osobyTestu, taken by index in init: the administrator, one with
    // no login, an operator with a stored password and an operator with none.
    int admin = 0, zwykla = 0, ola = 0, jan = 0;

    // Finds a child of the edit window by its object name; findChild gives nullptr when no child
    // has that name and type, so a misspelt name fails at its first use.
    template <typename T> T* w(const QString& name) { return okno->findChild<T*>(name); }

    // Reads through the windows' own connection, so on the PostgreSQL cases it sees what the
    // window wrote there; it gives a null QVariant when no row has that ID.
    QVariant pole(int id, const QString& kolumna)
    {
        QSqlQuery q(uslugi->stan.Polaczenie()->connection());
        q.exec(u"select %1 from Osoby where ID = %2"_s.arg(kolumna).arg(id));
        return q.next() ? q.value(0) : QVariant();
    }
    // Counts rows through env's own connection, the one init filled, and not through the window's.
    int wierszy()
    {
        QSqlQuery q(env->baza().connection());
        q.exec(u"select count(*) from Osoby"_s);
        q.next();
        return q.value(0).toInt();
    }

    // Shows the list, opens the edit window over person `id` by "Edytuj" (0: by "Dodaj"),
    // runs `akcja` in it and returns the window's result; `biezacy` is then the list's current
    // person.
    int biezacy = 0;
    int edytuj(int id, const std::function<void()>& akcja)
    {
        // Stays -1 when the list's callback never reaches the window, a value that no dialog
        // result takes.
        int wynik = -1;
        gdyWidoczne([this] { return lista; },
                    [&] {
                        // The steps are registered before the action that opens the window, so
                        // they are waiting when it shows; the result is read right after the
                        // action, once the window has closed.
                        gdyWidoczne([this] { return okno; }, akcja);
                        if (id == 0) {
                            QVERIFY(kalm::test::triggerAction(lista, u"aDodaj"_s));
                        } else {
                            // locate makes that ID the list's current row, and editing acts on
                            // that row, so a missing ID fails here instead of editing another
                            // person.
                            QVERIFY(lista->sqlOsoby->locate(u"ID"_s, id));
                            QVERIFY(kalm::test::triggerAction(lista, u"aEdytuj"_s));
                        }
                        wynik = okno->result();
                        // After an add this is the new row's ID, which the adding cases read back
                        // as the saved person; after an edit it must equal id.
                        biezacy = lista->sqlOsoby->value(u"ID"_s).toInt();
                        // Closing the list lets exec below return.
                        lista->reject();
                    });
        // Modal: it blocks until the callback above rejects the list.
        lista->exec();
        return wynik;
    }

    // The persons of every case, in order of ID: the administrator first.
    static QList<Osoba> osobyTestu()
    {
        // The order fixes the IDs that init hands out, so reordering it changes admin, zwykla, ola
        // and jan. The fourth entry's std::nullopt gives an operator login with no stored
        // password, the case that jan stands for in validation.
        return {{u"Adam"_s, u"Nowak"_s, u"admin"_s, u"tajne"_s, true},
                {u"Barbara"_s, u"Zwykła"_s, {}, {}, false},
                {u"Ola"_s, u"Operatorka"_s, u"ola"_s, u"stare"_s, true},
                {u"Jan"_s, u"Bezhasła"_s, u"jan"_s, std::nullopt, true}};
    }

    // Moves the desk to a PostgreSQL database holding the same persons.
    void naPostgres(BazaPG& pg)
    {
        // Reopens the window's connection on the PostgreSQL database. The persons inserted next
        // must receive the same IDs as in init, because the cases keep using those IDs.
        uslugi->stan.Polaczenie()->open(pg.params());
        for (const Osoba& o : osobyTestu())
            dodajOsobe(*uslugi->stan.Polaczenie(), o);
    }

private Q_SLOTS:
    void initTestCase()
    {
#ifdef KALM_RUD3_SIM_LIBRARY
        // Points the device layer at the simulated reader before init creates any service.
        qputenv("KALM_RUD3_LIBRARY", KALM_RUD3_SIM_LIBRARY);
        // The socket path carries the process ID, so runs side by side do not share a socket.
        qputenv("KALM_RUD3_SIM_SOCKET",
                QDir::temp()
                    .filePath(u"kalm-test-osobyedycja-%1.sock"_s.arg(QCoreApplication::applicationPid()))
                    .toLocal8Bit());
#endif
    }

    void init()
    {
        // A fresh database for every test function and data row, so no case sees another case's
        // writes.
        env = std::make_unique<Srodowisko>();
        env->utworzBaze();
        QList<int> id;
        for (const Osoba& o : osobyTestu())
            id << env->dodajOsobe(o);
        // The indexes follow the order of osobyTestu.
        admin = id[0];
        zwykla = id[1];
        ola = id[2];
        jan = id[3];
        uslugi = std::make_unique<Uslugi>();
        // The services get their own connection to the same database instead of sharing env's.
        uslugi->stan.Polaczenie()->open(env->parametryBazy());
        // The administrator is logged in by default; cases that need another operator log in
        // again.
        uslugi->stan.Zaloguj(admin);
        // The windows are built after the login, over the open connection.
        okna = std::make_unique<OknaOsob>(*uslugi);
        lista = &okna->lista;
        okno = &okna->edycja;
    }

    void cleanup()
    {
        // Every case must end with the scripted UI checked as done and with no transaction open on
        // the window's connection.
        env->ui().verifyDone();
        QVERIFY(!uslugi->stan.Polaczenie()->inTransaction());
        // Resets in reverse order of creation: the windows sit over the services, and the services
        // over the database.
        okna.reset();
        uslugi.reset();
        env.reset();
    }

    void validation_data()
    {
        QTest::addColumn<QString>("kto"); // "", "ola" (stored password) or "jan" (none stored)
        QTest::addColumn<QString>("imie");
        QTest::addColumn<QString>("nazwisko");
        QTest::addColumn<bool>("operatorKalm");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("nowe");
        QTest::addColumn<QString>("powtorz");
        QTest::addColumn<QString>("komunikat"); // empty: saved
        // The object name of the widget that must hold focus after a refusal; empty when the row
        // saves.
        QTest::addColumn<QString>("fokus");

        // Each row gives who is edited, the typed fields, the one message expected, if any, and
        // where focus lands.
        QTest::newRow("both names empty") << ""
                                          << ""
                                          << "" << false << ""
                                          << ""
                                          << ""
                                          << "Brak imienia i nazwiska."
                                          << "edtImie";
        // Only two empty names are refused: one name alone is saved, even when it is a single
        // blank.
        QTest::newRow("surname alone is a name") << ""
                                                 << ""
                                                 << "Solo" << false << ""
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << "";
        QTest::newRow("blanks are a name") << ""
                                           << " "
                                           << "" << false << ""
                                           << ""
                                           << ""
                                           << ""
                                           << "";
        // With the operator box ticked but no login, the two password entries are not compared,
        // and the first entry is the one that gets stored.
        QTest::newRow("operator without login: passwords not compared") << ""
                                                                        << "Ewa"
                                                                        << "Bez" << true << ""
                                                                        << "pierwsze"
                                                                        << "drugie"
                                                                        << ""
                                                                        << "";
        // jan has a login but no stored password, so an empty new password is refused; ola's
        // stored password makes the same empty entry acceptable further down.
        QTest::newRow("login, no new and no stored password")
            << "jan"
            << "Jan"
            << "Bezhasła" << true << "jan"
            << ""
            << ""
            << "Wpisano login operatora ale nie podano hasła."
            << "edtHaslo";
        QTest::newRow("new password and repeat differ") << "ola"
                                                        << "Ola"
                                                        << "Operatorka" << true << "ola"
                                                        << "x"
                                                        << "y"
                                                        << "Niezgodność podanego hasła."
                                                        << "edtHaslo";
        // A repeat typed without a new password still counts as a mismatch.
        QTest::newRow("only the repeat filled") << "ola"
                                                << "Ola"
                                                << "Operatorka" << true << "ola"
                                                << ""
                                                << "y"
                                                << "Niezgodność podanego hasła."
                                                << "edtHaslo";
        QTest::newRow("stored password kept") << "ola"
                                              << "Ola"
                                              << "Operatorka" << true << "ola"
                                              << ""
                                              << ""
                                              << ""
                                              << "";
        // A password character that cannot be stored is refused, and the message quotes the first
        // such character.
        QTest::newRow("code page cannot hold the password")
            << "ola"
            << "Ola"
            << "Operatorka" << true << "ola"
            << "日本"
            << "日本"
            << "Hasło zawiera znak, którego nie można zapisać: „日”. Użyj liter alfabetu łacińskiego "
               "(także polskich), cyfr i znaków z klawiatury."
            << "edtHaslo";
    }

    void validation()
    {
        QFETCH(QString, kto);
        QFETCH(QString, imie);
        QFETCH(QString, nazwisko);
        QFETCH(bool, operatorKalm);
        QFETCH(QString, login);
        QFETCH(QString, nowe);
        QFETCH(QString, powtorz);
        QFETCH(QString, komunikat);
        QFETCH(QString, fokus);
        // kto picks the row: "ola" or "jan" edits that person, and anything else adds a new one
        // through edytuj's 0.
        const int id = kto == u"ola"_s ? ola : kto == u"jan"_s ? jan : 0;
        const int przed = wierszy();
        // Keeps the stored password from before the edit, to prove that a refused or empty entry
        // leaves it untouched.
        const QVariant hasloPrzed = id ? pole(id, u"Haslo"_s) : QVariant();

        const int wynik = edytuj(id, [&] {
            QCOMPARE(okno->windowTitle(), u"Osoby - Edycja"_s);
            // The window must open with focus on the first name.
            QCOMPARE(okno->focusWidget(), w<QWidget>(u"edtImie"_s));
            wpisz(w<QLineEdit>(u"edtImie"_s), imie);
            wpisz(w<QLineEdit>(u"edtNazwisko"_s), nazwisko);
            // click() runs only when the state differs, so the box's own handlers run as they do
            // for the operator, and a box already in the right state is left alone.
            if (w<QCheckBox>(u"cbOperator"_s)->isChecked() != operatorKalm)
                w<QCheckBox>(u"cbOperator"_s)->click();
            wpisz(w<QLineEdit>(u"edtLogin"_s), login);
            wpisz(w<QLineEdit>(u"edtHaslo"_s), nowe);
            wpisz(w<QLineEdit>(u"edtHasloPowtorz"_s), powtorz);
            // mouseClick instead of click(): the button takes focus as it would from a real mouse,
            // so the focus check below sees where the window moved focus on refusal.
            QTest::mouseClick(w<QPushButton>(u"btnOK"_s), Qt::LeftButton);
            // A closed window means the row saved; the checks below apply only to a refusal.
            if (!okno->isVisible())
                return;
            QCOMPARE(env->ui().takeMessages(), QStringList{komunikat});
            QVERIFY(okno->isVisible());
            QCOMPARE(okno->focusWidget(), w<QWidget>(fokus));
            // Rejecting gives the Rejected result that the rows with a message expect.
            okno->reject();
        });
        // Refused: no row is added, and on an edit the password column is exactly as before.
        if (!komunikat.isEmpty()) {
            QCOMPARE(wynik, int(QDialog::Rejected));
            QCOMPARE(wierszy(), przed);
            if (id)
                QCOMPARE(pole(id, u"Haslo"_s), hasloPrzed);
            return;
        }
        QCOMPARE(wynik, int(QDialog::Accepted));
        const int zapisany = biezacy;
        // An edit keeps the list on the edited row; an add moves the list to the new row.
        QVERIFY(!id || biezacy == id);
        QCOMPARE(wierszy(), przed + (id ? 0 : 1));
        QCOMPARE(pole(zapisany, u"Nazwisko"_s).toString(), nazwisko);
        QCOMPARE(pole(zapisany, u"Operator"_s).toInt(), operatorKalm ? 1 : 0);
        // A typed password is stored as its digest; none typed keeps what was stored.
        const QVariant haslo = pole(zapisany, u"Haslo"_s);
        if (!nowe.isEmpty()) {
            QCOMPARE(nowe, u"pierwsze"_s); // the only password saved by these rows
            // Compared against a fixed digest, so any change to how passwords are hashed fails
            // here.
            QCOMPARE(haslo.toString(), u"464ef04fd1caf953ca03e257fc21218b"_s);
        } else if (id)
            QCOMPARE(haslo, hasloPrzed);
        else
            QVERIFY(haslo.isNull());
    }

    // Every field the window edits reaches its column: the whole row is read back.
    void everyFieldStored_data()
    {
        QTest::addColumn<QString>("kto");      // "" added, "ola" edited
        QTest::addColumn<QStringList>("pola"); // Imie, Nazwisko, NrRFID, EMail, Telefon, Login
        QTest::addColumn<bool>("operatorKalm");
        QTest::addColumn<bool>("aktywny");
        QTest::addColumn<QString>("haslo");
        // The nine columns read back, joined by |, with null columns shown as empty text.
        QTest::addColumn<QString>("wiersz");
        // A new inactive operator: all six edits, both flags and a password with Polish letters
        // must reach the row, the password as its digest.
        QTest::newRow("added: an inactive operator with a Polish password")
            << "" << QStringList{u"Ewa"_s,          u"Źdźbło"_s,      u"0004521873"_s,
                                 u"ewa@firma.pl"_s, u"601 202 303"_s, u"ewa"_s}
            << true << false << u"Zażółć1"_s
            << u"Ewa|Źdźbło|0004521873|ewa@firma.pl|601 202 303|ewa|3a97b5495b3a95fc5fb98f7b483eddc7|1|0"_s;
        // An edit with no password typed keeps the stored digest, here the one that init wrote for
        // ola.
        QTest::newRow("edited: login changed, made inactive, password kept")
            << "ola"
            << QStringList{u"Ola"_s, u"Operatorka"_s, u"77"_s, u"ola@firma.pl"_s, u"22 1"_s, u"aleksandra"_s}
            << true << false << u""_s
            << u"Ola|Operatorka|77|ola@firma.pl|22 1|aleksandra|418dc7852d13cc28bc4c1c5c492df7ee|1|0"_s;
        // Unticking the operator box disables the login edit, so the loop skips it and the stored
        // login stays; the password digest stays as well.
        QTest::newRow("edited: no longer an operator, still active")
            << "ola" << QStringList{u"Ola"_s, u"Zwykła"_s, u""_s, u""_s, u""_s, u"ola"_s} << false << true
            << u""_s << u"Ola|Zwykła||||ola|418dc7852d13cc28bc4c1c5c492df7ee|0|1"_s;
    }

    void everyFieldStored()
    {
        QFETCH(QString, kto);
        QFETCH(QStringList, pola);
        QFETCH(bool, operatorKalm);
        QFETCH(bool, aktywny);
        QFETCH(QString, haslo);
        QFETCH(QString, wiersz);
        // Same order as the columns of pola, index by index.
        const QStringList edycje{u"edtImie"_s,  u"edtNazwisko"_s, u"edtNrRFID"_s,
                                 u"edtEMail"_s, u"edtTelefon"_s,  u"edtLogin"_s};
        const int wynik = edytuj(kto == u"ola"_s ? ola : 0, [&] {
            // The operator box is set first, because it decides which of the edits below are
            // enabled.
            if (w<QCheckBox>(u"cbOperator"_s)->isChecked() != operatorKalm)
                w<QCheckBox>(u"cbOperator"_s)->click();
            for (int i = 0; i < edycje.size(); ++i) {
                // Disabled edits are left alone, since an operator cannot type in them; their
                // stored values must come back unchanged.
                if (w<QLineEdit>(edycje[i])->isEnabled())
                    wpisz(w<QLineEdit>(edycje[i]), pola[i]);
            }
            if (w<QCheckBox>(u"cbAktywny"_s)->isChecked() != aktywny)
                w<QCheckBox>(u"cbAktywny"_s)->click();
            wpisz(w<QLineEdit>(u"edtHaslo"_s), haslo);
            wpisz(w<QLineEdit>(u"edtHasloPowtorz"_s), haslo);
            // click() here, because these rows check the stored data and not focus.
            w<QPushButton>(u"btnOK"_s)->click();
        });
        // No message at all: a saving row must be neither refused nor warned about.
        QCOMPARE(env->ui().takeMessages(), QStringList{});
        QCOMPARE(wynik, int(QDialog::Accepted));
        QSqlQuery q(env->baza().connection());
        QVERIFY(q.exec(u"select Imie, Nazwisko, NrRFID, EMail, Telefon, Login, Haslo, Operator, Aktywny "
                       "from Osoby where ID = %1"_s.arg(biezacy)));
        QVERIFY(q.next());
        QStringList kolumny;
        // toString of a null column gives an empty string, which is how empty fields show between
        // the separators.
        for (int i = 0; i < 9; ++i)
            kolumny << q.value(i).toString();
        QCOMPARE(kolumny.join(u'|'), wiersz);
    }

    // Entries that would show differently from what is stored, or send one person's
    // notification to several people, are refused before anything is written.
    void directionAndAddressRefused_data()
    {
        QTest::addColumn<QString>("pole");
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<QString>("komunikat");
        // Each message names the field and quotes either the offending code point or the whole
        // address.
        QTest::newRow("right-to-left override in the surname")
            << "edtNazwisko" << u"Kowal\u202eski"_s
            << u"Pole „Nazwisko” zawiera niewidoczny znak zmieniający kierunek tekstu (U+202E); usuń go."_s;
        QTest::newRow("isolate in the first name")
            << "edtImie" << u"\u2067Ewa"_s
            << u"Pole „Imię” zawiera niewidoczny znak zmieniający kierunek tekstu (U+2067); usuń go."_s;
        QTest::newRow("mark in the login")
            << "edtLogin" << u"ewa\u200f"_s
            << u"Pole „Login” zawiera niewidoczny znak zmieniający kierunek tekstu (U+200F); usuń go."_s;
        QTest::newRow("two addresses with a semicolon")
            << "edtEMail" << u"a@b.pl;c@d.pl"_s
            << u"Pole „E-Mail” może zawierać tylko jeden adres: „a@b.pl;c@d.pl”."_s;
        // The address in the message is trimmed: the leading blank of the typed text is gone.
        QTest::newRow("two addresses with a comma")
            << "edtEMail" << u" a@b.pl, c@d.pl"_s
            << u"Pole „E-Mail” może zawierać tylko jeden adres: „a@b.pl, c@d.pl”."_s;
        // A direction mark in the address is reported as such, even though the address has no
        // separator.
        QTest::newRow("override in the address")
            << "edtEMail" << u"lp.b@a\u202e"_s
            << u"Pole „E-Mail” zawiera niewidoczny znak zmieniający kierunek tekstu (U+202E); usuń go."_s;
    }

    void directionAndAddressRefused()
    {
        QFETCH(QString, pole);
        QFETCH(QString, tekst);
        QFETCH(QString, komunikat);
        const int przed = wierszy();
        const int wynik = edytuj(0, [&] {
            // Valid names go in first, so the field under test is the only cause of refusal.
            wpisz(w<QLineEdit>(u"edtImie"_s), u"Nowa"_s);
            wpisz(w<QLineEdit>(u"edtNazwisko"_s), u"Osoba"_s);
            if (pole == u"edtLogin"_s && !w<QCheckBox>(u"cbOperator"_s)->isChecked())
                w<QCheckBox>(u"cbOperator"_s)->click();
            wpisz(w<QLineEdit>(pole), tekst);
            QTest::mouseClick(w<QPushButton>(u"btnOK"_s), Qt::LeftButton);
            QCOMPARE(env->ui().takeMessages(), QStringList{komunikat});
            QVERIFY(okno->isVisible());
            // Focus moves to the refused field.
            QCOMPARE(okno->focusWidget(), w<QWidget>(pole));
            okno->reject();
        });
        QCOMPARE(wynik, int(QDialog::Rejected));
        // The entry is refused before anything is written, so the row count is unchanged.
        QCOMPARE(wierszy(), przed);
    }

    void duplicateNameThenCorrected_data()
    {
        QTest::addColumn<QString>("baza");
        QTest::newRow("SQLite") << "sqlite";
        QTest::newRow("PostgreSQL") << "postgresql";
    }

    // The refused name keeps the window and the transaction open; the corrected one saves,
    // on PostgreSQL too, where a refused statement would abort the whole transaction.
    void duplicateNameThenCorrected()
    {
        QFETCH(QString, baza);
        std::unique_ptr<BazaPG> pg;
        kalm::db::Database* polaczenie = uslugi->stan.Polaczenie();
        // On PostgreSQL a fresh database gets only the clashing person; on SQLite init has already
        // stored that name, as the administrator from osobyTestu.
        if (baza == u"postgresql"_s) {
            pg = std::make_unique<BazaPG>(u"osobyedycja"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            polaczenie->open(pg->params());
            polaczenie->execute(
                {u"insert into Osoby (Imie, Nazwisko, Operator, Aktywny) values ('Adam', 'Nowak', 1, 1)"_s});
        }
        // Counts persons by first name under the clashing surname, through the window's
        // connection, so it reads whichever database is in use.
        const auto liczba = [polaczenie](const QString& imie) {
            QSqlQuery q(polaczenie->connection());
            q.prepare(u"select count(*) from Osoby where Nazwisko = 'Nowak' and Imie = ?"_s);
            q.addBindValue(imie);
            q.exec();
            q.next();
            return q.value(0).toInt();
        };
        const int wynik = edytuj(0, [&] {
            wpisz(w<QLineEdit>(u"edtImie"_s), u"Adam"_s);
            wpisz(w<QLineEdit>(u"edtNazwisko"_s), u"Nowak"_s);
            // An e-mail typed before the refusal must survive it and be saved with the corrected
            // name.
            wpisz(w<QLineEdit>(u"edtEMail"_s), u"drugi@example.com"_s);
            w<QPushButton>(u"btnOK"_s)->click();
            QCOMPARE(env->ui().takeMessages(),
                     QStringList{u"Takie imię i nazwisko już występuje w bazie danych."_s});
            QVERIFY(okno->isVisible());
            // Nothing is held while the name is corrected.
            QVERIFY(!polaczenie->inTransaction());
            wpisz(w<QLineEdit>(u"edtImie"_s), u"Adrian"_s);
            // On PostgreSQL this second OK works only if the refused check left no aborted
            // transaction behind.
            w<QPushButton>(u"btnOK"_s)->click();
        });
        QCOMPARE(wynik, int(QDialog::Accepted));
        // Still exactly one person with the clashing name: the refusal inserted nothing.
        QCOMPARE(liczba(u"Adam"_s), 1);
        QCOMPARE(liczba(u"Adrian"_s), 1);
        QSqlQuery q(polaczenie->connection());
        q.exec(u"select EMail from Osoby where Imie = 'Adrian'"_s);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), u"drugi@example.com"_s);
        // Closed while pg still exists; pg is destroyed when the function returns.
        if (pg)
            polaczenie->close();
    }

    // A save refused by the database keeps the window with what was typed: nothing is stored,
    // nothing is held, and the window can be saved again or cancelled.
    void otherSaveErrorKeepsTheWindow()
    {
        // A SQLite trigger aborts every update of Osoby, with its own text as the error; inserts
        // still pass.
        env->baza().execute({u"create trigger blokada before update on Osoby"_s,
                             u"begin select raise(abort, 'zmiana zablokowana'); end"_s});
        // An edit, so the save is an update that the trigger stops.
        const int wynik = edytuj(zwykla, [&] {
            wpisz(w<QLineEdit>(u"edtImie"_s), u"Beata"_s);
            w<QPushButton>(u"btnOK"_s)->click();
            // The database's text appears inside the window's message, which states that nothing
            // was stored.
            QCOMPARE(
                env->ui().takeMessages(),
                QStringList{u"Błąd (OKC71):\nzmiana zablokowana\n\nNic nie zapisano; wpisane dane zostały "
                            "w oknie."_s});
            QVERIFY(okno->isVisible());
            QCOMPARE(w<QLineEdit>(u"edtImie"_s)->text(), u"Beata"_s);
            // No transaction is left open after the failed save.
            QVERIFY(!uslugi->stan.Polaczenie()->inTransaction());
            w<QPushButton>(u"btnAnuluj"_s)->click();
        });
        QCOMPARE(wynik, int(QDialog::Rejected));
        // The first name is still the one init stored.
        QCOMPARE(pole(zwykla, u"Imie"_s).toString(), u"Barbara"_s);
        QVERIFY(!okno->isVisible());
    }

    // Another desk changes the password while the name is edited here: only the name is written.
    void saveWritesOnlyChangedColumns()
    {
        const int wynik = edytuj(ola, [&] {
            // Another connection changes the password and the phone after the window has loaded
            // the row.
            env->baza().execute({u"update Osoby set Haslo = :H, Telefon = '555' where ID = :ID"_s},
                                {{u":H"_s, Md5HexHasla(u"z innego stanowiska"_s)}, {u":ID"_s, ola}});
            wpisz(w<QLineEdit>(u"edtImie"_s), u"Aleksandra"_s);
            w<QPushButton>(u"btnOK"_s)->click();
        });
        QCOMPARE(wynik, int(QDialog::Accepted));
        // Only the first name changes: the password and phone must keep what the other connection
        // wrote, which a save of every column would overwrite.
        QCOMPARE(pole(ola, u"Imie"_s).toString(), u"Aleksandra"_s);
        QCOMPARE(pole(ola, u"Haslo"_s).toString(), u"5e4554b2d522d2674fa4697ac4d775fd"_s);
        QCOMPARE(pole(ola, u"Telefon"_s).toString(), u"555"_s);
    }

    // Restoring the program from the task bar is no new showing, neither of the list behind
    // nor of this window: the names and both passwords typed stay, and OK stores them.
    void restoredWindowKeepsWhatWasTyped_data()
    {
        // When true, a new operator is added instead of editing ola.
        QTest::addColumn<bool>("nowa");
        QTest::newRow("an operator edited") << false;
        QTest::newRow("an operator added") << true;
    }

    void restoredWindowKeepsWhatWasTyped()
    {
        QFETCH(bool, nowa);
        const int przed = wierszy();
        const int wynik = edytuj(nowa ? 0 : ola, [&] {
            wpisz(w<QLineEdit>(u"edtImie"_s), u"Aleksandra"_s);
            if (nowa) {
                wpisz(w<QLineEdit>(u"edtNazwisko"_s), u"Nowa"_s);
                // A new person starts unticked, so one click makes them an operator and enables
                // the login and password edits.
                w<QCheckBox>(u"cbOperator"_s)->click();
                wpisz(w<QLineEdit>(u"edtLogin"_s), u"aleks"_s);
            }
            wpisz(w<QLineEdit>(u"edtHaslo"_s), u"haslo1"_s);
            wpisz(w<QLineEdit>(u"edtHasloPowtorz"_s), u"haslo1"_s);
            // Restores the list first and then the window, as bringing the program back from the
            // task bar would.
            przywroc(lista);
            przywroc(okno);
            QCOMPARE(w<QLineEdit>(u"edtImie"_s)->text(), u"Aleksandra"_s);
            QCOMPARE(w<QLineEdit>(u"edtHaslo"_s)->text(), u"haslo1"_s);
            QCOMPARE(w<QLineEdit>(u"edtHasloPowtorz"_s)->text(), u"haslo1"_s);
            // The box must still be ticked: for ola because it is stored that way, for the added
            // person because it was clicked.
            QVERIFY(w<QCheckBox>(u"cbOperator"_s)->isChecked());
            w<QPushButton>(u"btnOK"_s)->click();
        });
        QCOMPARE(wynik, int(QDialog::Accepted));
        QCOMPARE(wierszy(), przed + (nowa ? 1 : 0));
        QSqlQuery q(env->baza().connection());
        // Finds the saved person by the typed first name; the ID must be ola's when editing and a
        // new one when adding.
        q.exec(u"select ID from Osoby where Imie = 'Aleksandra'"_s);
        QVERIFY(q.next());
        const int id = q.value(0).toInt();
        QCOMPARE(id == ola, !nowa);
        QCOMPARE(pole(id, u"Imie"_s).toString(), u"Aleksandra"_s);
        // A fixed digest of the typed password, which proves that the restored entries were saved
        // and not empty ones.
        QCOMPARE(pole(id, u"Haslo"_s).toString(), u"6d932c406fa15164ee48ff5a52f81dae"_s);
    }

    // Ctrl+S does what OK does: the edit is saved, or refused with the same message.
    void saveWithCtrlS_data()
    {
        QTest::addColumn<QString>("powtorzenie");
        QTest::addColumn<QStringList>("komunikaty");
        QTest::newRow("saved") << u"nowe-haslo"_s << QStringList{};
        // A mismatched repeat is refused with the same message that OK gives.
        QTest::newRow("refused") << u"inne-haslo"_s << QStringList{u"Niezgodność podanego hasła."_s};
    }

    void saveWithCtrlS()
    {
        QFETCH(QString, powtorzenie);
        QFETCH(QStringList, komunikaty);
        QStringList pokazane;
        const int wynik = edytuj(ola, [&] {
            QCOMPARE(w<QPushButton>(u"btnOK"_s)->toolTip(), u"Zapisz i zamknij (Ctrl+S)"_s);
            // Qt triggers window shortcuts only in the active window, so the test waits for
            // activation before sending the key.
            okno->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(okno));
            wpisz(w<QLineEdit>(u"edtImie"_s), u"Aleksandra"_s);
            wpisz(w<QLineEdit>(u"edtHaslo"_s), u"nowe-haslo"_s);
            wpisz(w<QLineEdit>(u"edtHasloPowtorz"_s), powtorzenie);
            // Ctrl+S goes to the focused repeat edit, not to the button.
            QTest::keyClick(w<QLineEdit>(u"edtHasloPowtorz"_s), Qt::Key_S, Qt::ControlModifier);
            // Kept and compared after the dialog has closed, outside the window's callback.
            pokazane = env->ui().takeMessages();
            // A refusal keeps the window open, so it is rejected here to let edytuj return.
            if (okno->isVisible())
                okno->reject();
        });
        QCOMPARE(pokazane, komunikaty);
        QCOMPARE(wynik, int(komunikaty.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
        // Saved: the new name is stored; refused: the name from init stays.
        QCOMPARE(pole(ola, u"Imie"_s).toString(), komunikaty.isEmpty() ? u"Aleksandra"_s : u"Ola"_s);
    }

    void operatorControlsFollowTheAdministrator()
    {
        // The five controls that only the administrator may change.
        const QStringList piec{u"cbOperator"_s, u"edtLogin"_s, u"edtHaslo"_s, u"edtHasloPowtorz"_s,
                               u"cbAktywny"_s};
        // Another operator, on their own row and on another's: all five disabled.
        uslugi->stan.Zaloguj(ola);
        // Covers both ola's own row and another person's row.
        for (const int kogo : {ola, zwykla}) {
            // The result is not checked; only the state of the controls matters here.
            edytuj(kogo, [&] {
                for (const QString& nazwa : piec)
                    QVERIFY2(!w<QWidget>(nazwa)->isEnabled(), qPrintable(nazwa));
                okno->reject();
            });
        }
        // The administrator: the login can be typed into at once, the passwords once the
        // box is ticked; unticking disables both again.
        uslugi->stan.Zaloguj(admin);
        // zwykla is not an operator, so the box starts unticked.
        edytuj(zwykla, [&] {
            auto* box = w<QCheckBox>(u"cbOperator"_s);
            QVERIFY(!box->isChecked());
            QVERIFY(box->isEnabled());
            // The login and active boxes are enabled for the administrator even before the
            // operator box is ticked.
            QVERIFY(w<QWidget>(u"edtLogin"_s)->isEnabled());
            QVERIFY(w<QWidget>(u"cbAktywny"_s)->isEnabled());
            QVERIFY(!w<QWidget>(u"edtHaslo"_s)->isEnabled());
            box->click();
            QVERIFY(w<QWidget>(u"edtHaslo"_s)->isEnabled());
            QVERIFY(w<QWidget>(u"edtHasloPowtorz"_s)->isEnabled());
            box->click();
            // Unticking disables the login as well, although it was enabled when the window
            // opened.
            QVERIFY(!w<QWidget>(u"edtLogin"_s)->isEnabled());
            QVERIFY(!w<QWidget>(u"edtHaslo"_s)->isEnabled());
            okno->reject();
        });
    }

    // An operator's card signs them in: only the administrator changes it. For another
    // operator the field is disabled and a card presented is refused; the administrator's own
    // operator box stays ticked, so that nobody is left to change operators.
    void operatorsCardOnlyByTheAdministrator_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<bool>("administrator");
        // Four rows: both databases, each with the administrator and with another operator logged
        // in.
        for (const bool pg : {false, true}) {
            const char* b = pg ? "PostgreSQL" : "SQLite";
            QTest::addRow("%s: the administrator", b) << pg << true;
            QTest::addRow("%s: another operator", b) << pg << false;
        }
    }

    void operatorsCardOnlyByTheAdministrator()
    {
        QFETCH(bool, postgres);
        QFETCH(bool, administrator);
        std::unique_ptr<BazaPG> pg;
        if (postgres) {
            pg = std::make_unique<BazaPG>(u"osobyedycja"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            naPostgres(*pg);
        }
        // Gives ola a card through the window's connection, so the PostgreSQL rows set it there
        // too.
        uslugi->stan.Polaczenie()->execute({u"update Osoby set NrRFID = 'O1' where ID = %1"_s.arg(ola)});
        // jan is an operator but not the administrator.
        uslugi->stan.Zaloguj(administrator ? admin : jan);
        QStringList komunikaty;
        const int wynik = edytuj(ola, [&] {
            QLineEdit* karta = w<QLineEdit>(u"edtNrRFID"_s);
            QCOMPARE(karta->isEnabled(), administrator);
            if (administrator) {
                wpisz(karta, u"O2"_s);
            } else {
                QCOMPARE(karta->toolTip(), u"Kartę operatora może zmienić tylko administrator."_s);
                // The card reader's handler, as a card presented calls it.
                okno->OdczytKarty(u"O2"_s);
                QCOMPARE(env->ui().takeMessages(),
                         QStringList{u"Kartę operatora może zmienić tylko administrator."_s});
                // A refused card plays the failure sound.
                QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Failure});
                // The field keeps the stored card.
                QCOMPARE(karta->text(), u"O1"_s);
            }
            // OK must save in both cases, because a refused card does not make the save fail.
            w<QPushButton>(u"btnOK"_s)->click();
            // Any message shown on OK is kept so it can be compared after the dialog.
            if (okno->isVisible()) {
                komunikaty = env->ui().takeMessages();
                okno->reject();
            }
        });
        QCOMPARE(komunikaty, QStringList());
        QCOMPARE(wynik, int(QDialog::Accepted));
        // The administrator's typed card is stored; otherwise the earlier card stays.
        QCOMPARE(pole(ola, u"NrRFID"_s).toString(), administrator ? u"O2"_s : u"O1"_s);
        if (administrator)
            edytuj(admin, [&] {
                QVERIFY(!w<QCheckBox>(u"cbOperator"_s)->isEnabled());
                QVERIFY(w<QCheckBox>(u"cbAktywny"_s)->isEnabled());
                okno->reject();
            });
        if (pg)
            uslugi->stan.Polaczenie()->close();
    }

    // A card another person holds is refused with both names, whether its number is spelt
    // with or without leading zeros or in other letters; the window stays open and nothing is
    // stored. A card already held twice stays as it is when the person is saved.
    void cardOfAnotherPersonRefused_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("przed"); // Barbara's card before
        QTest::addColumn<QString>("karta");
        QTest::addColumn<QString>("komunikat"); // empty: saved
        // Two templates: %1 is the number typed, and %2 is the stored spelling, added only when it
        // differs from the typed one.
        const QString ola = u"Karta o numerze %1%2 należy już do osoby: Operatorka Ola.\n"
                            "Jedna karta nie może należeć do dwóch osób (Operatorka Ola, Zwykła Barbara)."_s;
        const QString jan = u"Karta o numerze %1%2 należy już do osoby: Bezhasła Jan.\n"
                            "Jedna karta nie może należeć do dwóch osób (Bezhasła Jan, Zwykła Barbara)."_s;
        for (const bool pg : {false, true}) {
            const char* b = pg ? "PostgreSQL" : "SQLite";
            // An exact match, so %2 is empty.
            QTest::addRow("%s: the same number", b)
                << pg << QString() << u"K77"_s << ola.arg(u"K77"_s, QString());
            // Leading zeros are ignored when comparing: typed 00K77 matches the stored K77, and
            // the message shows the stored spelling.
            QTest::addRow("%s: zeros added", b)
                << pg << QString() << u"00K77"_s << ola.arg(u"00K77"_s, u" (zapisana jako K77)"_s);
            // The other way round: typed 123 matches jan's stored 00123.
            QTest::addRow("%s: zeros dropped", b)
                << pg << QString() << u"123"_s << jan.arg(u"123"_s, u" (zapisana jako 00123)"_s);
            // Letters are compared without case, so k77 matches K77. zwykla holds B1 beforehand,
            // and the refusal must leave B1 in place.
            QTest::addRow("%s: other letters", b)
                << pg << u"B1"_s << u"k77"_s << ola.arg(u"k77"_s, u" (zapisana jako K77)"_s);
            // Nobody holds K78, so it is saved with no message.
            QTest::addRow("%s: a free card", b) << pg << QString() << u"K78"_s << QString();
            // zwykla already holds 0K77, which matches ola's K77 under the zero rule; typing the
            // same card again saves without a refusal.
            QTest::addRow("%s: a card held twice, kept", b) << pg << u"0K77"_s << u"0K77"_s << QString();
        }
    }

    void cardOfAnotherPersonRefused()
    {
        QFETCH(bool, postgres);
        QFETCH(QString, przed);
        QFETCH(QString, karta);
        QFETCH(QString, komunikat);
        std::unique_ptr<BazaPG> pg;
        if (postgres) {
            pg = std::make_unique<BazaPG>(u"osobyedycja"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            naPostgres(*pg);
        }
        kalm::db::Database* baza = uslugi->stan.Polaczenie();
        // In every row, ola holds K77 and jan holds 00123.
        baza->execute({u"update Osoby set NrRFID = 'K77' where ID = %1"_s.arg(ola)});
        baza->execute({u"update Osoby set NrRFID = '00123' where ID = %1"_s.arg(jan)});
        if (!przed.isEmpty())
            baza->execute({u"update Osoby set NrRFID = :Nr where ID = :ID"_s},
                          {{u"Nr"_s, przed}, {u"ID"_s, zwykla}});
        const int wynik = edytuj(zwykla, [&] {
            wpisz(w<QLineEdit>(u"edtNrRFID"_s), karta);
            // The phone is typed too, so a refusal must leave it unstored.
            wpisz(w<QLineEdit>(u"edtTelefon"_s), u"555"_s);
            w<QPushButton>(u"btnOK"_s)->click();
            if (!okno->isVisible())
                return;
            QCOMPARE(env->ui().takeMessages(), QStringList{komunikat});
            QVERIFY(okno->isVisible());
            // Focus returns to the card field.
            QCOMPARE(okno->focusWidget(), w<QLineEdit>(u"edtNrRFID"_s));
            // Refused and said after the short transaction of OK: nothing is held meanwhile.
            QVERIFY(!baza->inTransaction());
            okno->reject();
        });
        QCOMPARE(wynik, int(komunikat.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
        // Refused: the earlier card stays, empty when przed is empty; saved: the typed card is
        // stored.
        QCOMPARE(pole(zwykla, u"NrRFID"_s).toString(), komunikat.isEmpty() ? karta : przed);
        // A null phone reads as empty, which compares equal to QString().
        QCOMPARE(pole(zwykla, u"Telefon"_s).toString(), komunikat.isEmpty() ? u"555"_s : QString());
        if (pg)
            baza->close();
    }

    void cardFillsTheCardNumber()
    {
#ifndef KALM_RUD3_SIM_LIBRARY
        QSKIP("the simulated card reader is built on Unix only");
#else
        SimReader czytnik(QString::fromLocal8Bit(KALM_RUD3_SIM_LIBRARY),
                          qEnvironmentVariable("KALM_RUD3_SIM_SOCKET"));
        QVERIFY2(czytnik.isValid(), qPrintable(czytnik.errorString()));
        // Switches the card reader on for the services.
        uslugi->czytnik.Zastosuj({true});
        const int wynik = edytuj(zwykla, [&] {
            // An old card goes into the field first, to show that the reader replaces it.
            wpisz(w<QLineEdit>(u"edtNrRFID"_s), u"STARA"_s);
            // The simulated reader presents the card 00AB12.
            QVERIFY(czytnik.send("card 00AB12"));
            // QTRY_COMPARE keeps processing events until it matches, because the reader's number
            // arrives later; the leading zeros are dropped, which leaves AB12.
            QTRY_COMPARE(w<QLineEdit>(u"edtNrRFID"_s)->text(), u"AB12"_s);
            QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Success});
            w<QPushButton>(u"btnOK"_s)->click();
        });
        QCOMPARE(wynik, int(QDialog::Accepted));
        QCOMPARE(pole(zwykla, u"NrRFID"_s).toString(), u"AB12"_s);
        // After the window has closed, the reader's polling timer must go inactive; QTRY_VERIFY
        // lets pending events run first.
        QTRY_VERIFY(!uslugi->czytnik.tmrOdpytaj.isActive());
#endif
    }

    void authorisationsKeptWithThePerson_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }

    // Barbara lets Jan collect until a date and Ola without an end: written by OK, with who
    // entered them and when; a withdrawal cancelled is not written, one confirmed ends the row
    // and keeps it. Herself, an end before today and a second one for the same person are
    // refused with the reason. The persons list says whom Jan collects for.
    void authorisationsKeptWithThePerson()
    {
        QFETCH(bool, postgres);
        std::unique_ptr<BazaPG> pg;
        if (postgres) {
            pg = std::make_unique<BazaPG>(u"osobyedycja"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            naPostgres(*pg);
        }
        // Fixes the program's clock; the case moves it later by changing teraz, which the lambda
        // reads by reference.
        QDateTime teraz(QDate(2026, 12, 14), QTime(10, 0));
        kalm::UstawZegar([&teraz] { return teraz; });
        // Restores the real clock even when a check returns from the function early.
        const auto zegar = qScopeGuard([] { kalm::UstawZegar({}); });
        // Reloads the persons, so the window offers those of the connection now in use, PostgreSQL
        // included.
        uslugi->stan.WczytajOsoby();
        // Picks a person by the text shown in the combo box; the end-date box is ticked only for a
        // valid date, and an invalid QDate means no end.
        const auto upowaznij = [&](const QString& kto, const QDate& doDnia) {
            auto* osoba = w<QComboBox>(u"cbUpowazniony"_s);
            osoba->setCurrentIndex(osoba->findText(kto));
            w<QCheckBox>(u"chkUpowaznienieDo"_s)->setChecked(doDnia.isValid());
            if (doDnia.isValid())
                w<QDateEdit>(u"dtUpowaznienieDo"_s)->setDate(doDnia);
            w<QPushButton>(u"btnUpowaznij"_s)->click();
        };
        // The texts of the authorisation list, as shown in the window.
        const auto pozycje = [&] {
            QStringList teksty;
            auto* lista = w<QListWidget>(u"lstUpowaznieni"_s);
            for (int i = 0; i < lista->count(); ++i)
                teksty << lista->item(i)->text();
            return teksty;
        };
        // One text per Upowaznienia row, in ID order: giver>receiver, from..to, who entered it and
        // when, with NULL for a null time.
        const auto wiersze = [&] {
            kalm::db::DataSet ds(uslugi->stan.Polaczenie());
            ds.setSql({u"select OsobaID, UpowaznionyID, DTOd, DTDo, OperWpisuID, DTWpisu from Upowaznienia "
                       "order by ID"_s});
            ds.open();
            const auto czas = [&](int r, const QString& pole) {
                const QVariant v = ds.value(r, pole);
                return v.isNull() ? u"NULL"_s : v.toDateTime().toString(u"yyyy-MM-dd HH:mm"_s);
            };
            QStringList wynik;
            for (int r = 0; r < ds.recordCount(); ++r)
                wynik << u"%1>%2 %3..%4 by %5 at %6"_s.arg(ds.value(r, u"OsobaID"_s).toInt())
                             .arg(ds.value(r, u"UpowaznionyID"_s).toInt())
                             .arg(czas(r, u"DTOd"_s), czas(r, u"DTDo"_s))
                             .arg(ds.value(r, u"OperWpisuID"_s).toInt())
                             .arg(czas(r, u"DTWpisu"_s));
            return wynik;
        };

        QCOMPARE(edytuj(zwykla,
                        [&] {
                            QVERIFY(w<QGroupBox>(u"grpUpowaznieni"_s)->isVisible());
                            // Nobody authorises themselves: Barbara is not offered.
                            QCOMPARE(w<QComboBox>(u"cbUpowazniony"_s)->findText(u"Zwykła Barbara"_s), -1);
                            // Four attempts. The first and fourth are kept; the second ends before
                            // its start, which is now, and the third gives jan a second
                            // authorisation, so both are refused with the messages below, in
                            // order.
                            upowaznij(u"Bezhasła Jan"_s, QDate(2026, 12, 31));
                            upowaznij(u"Operatorka Ola"_s, QDate(2026, 12, 13));
                            upowaznij(u"Bezhasła Jan"_s, QDate());
                            QCOMPARE(
                                env->ui().takeMessages(),
                                (QStringList{u"Upoważnienie nie może kończyć się (13-12-2026) przed swoim "
                                             "początkiem (14-12-2026)."_s,
                                             u"Bezhasła Jan ma już upoważnienie do odbioru; aby zmienić "
                                             "termin, wycofaj je i dodaj nowe."_s}));
                            upowaznij(u"Operatorka Ola"_s, QDate());
                            // Entries not yet saved are marked as new until OK.
                            QCOMPARE(pozycje(), (QStringList{u"Bezhasła Jan, do 31-12-2026 (nowe)"_s,
                                                             u"Operatorka Ola, bez terminu (nowe)"_s}));
                            w<QPushButton>(u"btnOK"_s)->click();
                        }),
                 int(QDialog::Accepted));
        // Counting from the moment OK stored them; an end date kept as the next day's start.
        const QString wpis = u" by %1 at 2026-12-14 10:00"_s.arg(admin);
        const QStringList zapisane{
            u"%1>%2 2026-12-14 10:00..2027-01-01 00:00%3"_s.arg(zwykla).arg(jan).arg(wpis),
            u"%1>%2 2026-12-14 10:00..NULL%3"_s.arg(zwykla).arg(ola).arg(wpis)};
        // Both rows were entered by the administrator whom init logged in.
        QCOMPARE(wiersze(), zapisane);

        // A withdrawal cancelled with the window is not written.
        edytuj(zwykla, [&] {
            // Reopened, the list shows the saved rows with their start, in a different order from
            // the one they were added in: jan's is now second.
            QCOMPARE(pozycje(), (QStringList{u"Operatorka Ola, od 14-12-2026, bez terminu"_s,
                                             u"Bezhasła Jan, od 14-12-2026, do 31-12-2026"_s}));
            w<QListWidget>(u"lstUpowaznieni"_s)->setCurrentRow(1);
            w<QPushButton>(u"btnWycofaj"_s)->click();
            // Marked for withdrawal, but not yet written.
            QCOMPARE(pozycje().value(1), u"Bezhasła Jan, od 14-12-2026, do 31-12-2026 (do wycofania)"_s);
            okno->reject();
        });
        // Rejecting the window drops the marked withdrawal.
        QCOMPARE(wiersze(), zapisane);

        // Withdrawn an hour later: the row stays, ended then.
        teraz = teraz.addSecs(3600);
        // This time the withdrawal is confirmed with OK, at the later clock time.
        edytuj(zwykla, [&] {
            w<QListWidget>(u"lstUpowaznieni"_s)->setCurrentRow(1);
            w<QPushButton>(u"btnWycofaj"_s)->click();
            w<QPushButton>(u"btnOK"_s)->click();
        });
        // jan's row is kept, with its end set to the new clock time; ola's row is untouched.
        QCOMPARE(wiersze(),
                 (QStringList{u"%1>%2 2026-12-14 10:00..2026-12-14 11:00%3"_s.arg(zwykla).arg(jan).arg(wpis),
                              zapisane.at(1)}));
        // The store's view at the new time: nobody authorises jan any more, and zwykla still
        // authorises ola.
        QCOMPARE(kalm::MagazynUpowaznien(*uslugi->stan.Polaczenie()).Upowazniajacy(jan, teraz),
                 QList<qint64>{});
        QCOMPARE(kalm::MagazynUpowaznien(*uslugi->stan.Polaczenie()).Upowazniajacy(ola, teraz),
                 QList<qint64>{zwykla});

        // The persons list: whom Ola collects for now.
        gdyWidoczne(
            [this] { return lista; },
            [&] {
                QVERIFY(lista->sqlOsoby->locate(u"ID"_s, ola));
                // The list's action reports whom the current person may collect for.
                QVERIFY(kalm::test::triggerAction(lista, u"aOdbieraZa"_s));
                QCOMPARE(env->ui().takeMessages(),
                         QStringList{u"Operatorka Ola może teraz odebrać także paczki: Zwykła Barbara."_s});
                lista->reject();
            });
        lista->exec();
        if (pg)
            uslugi->stan.Polaczenie()->close();
    }

    // A database of the version before authorisations: the edit shows no such group and saves
    // the person as before.
    void withoutTheTableNoAuthorisations()
    {
        // Drops the authorisations table on the window's connection, to match a database that
        // never had it.
        uslugi->stan.Polaczenie()->execute({u"drop table Upowaznienia"_s});
        QCOMPARE(edytuj(zwykla,
                        [&] {
                            // The group is hidden when the table is missing.
                            QVERIFY(!w<QGroupBox>(u"grpUpowaznieni"_s)->isVisible());
                            wpisz(w<QLineEdit>(u"edtTelefon"_s), u"123"_s);
                            w<QPushButton>(u"btnOK"_s)->click();
                        }),
                 int(QDialog::Accepted));
        // The person is still saved.
        QCOMPARE(pole(zwykla, u"Telefon"_s).toString(), u"123"_s);
    }
};

// QTEST_MAIN supplies main and the application object; the moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestOsobyEdycja)
#include "test_osobyedycja.moc"
