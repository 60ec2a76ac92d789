// The desk's parcel windows at the scale of a busy desk after years: 50,000 persons and
// 1,000,000 parcels, 5,000 of them waiting, in an SQLite file (built on the first run, reused
// afterwards) and, when KALM_PG_HOST/PORT/USER/PASSWORD are set, in a fresh PostgreSQL database
// loaded from that file. Each kind of database runs in a process of its own, the program's
// windows built, connected, the persons directory and the main window's list loaded first.
//
// Every step is what a person at the desk waits for, driven the way the desk is used (offscreen):
// codes are written to a pseudo-terminal that the scanner module reads as configured (its
// 100 ms poll included), each at a random moment of the poll cycle, and timed from the code's
// last byte to the grid painting its row; addressees are chosen in the lists by keyboard (the
// list dropped down, the name typed, Enter), timed from Enter to the grid painting the choice;
// the recipient's card comes through the card reader module from the simulated reader library;
// notifications are on, one message to each addressee listing their parcels, sent to a real SMTP
// server (aiosmtpd on 127.0.0.1). Beside a step stands its statement run directly through Qt Sql
// on the same connection:
//
//   1  handout window shown (every waiting parcel listed)   select of the waiting parcels
//   2  addressee list dropped down, a key typed in it,       select for one addressee
//      Enter to his parcels listed
//   3  a code scanned, to its row marked                     (no statement)
//   4  the handout stored (ZapiszWydanie), the card          UPDATE of 20 parcels
//      presented to the recipient shown, OK to the handout
//      saved and the window closed; the main list read       select * of the waiting parcels
//      again after it
//   5  delivery window shown, a code scanned to its row,     50 INSERTs in one transaction
//      the addressee cell's list dropped down (F4), a key
//      typed in it, Enter to the addressee shown; the
//      delivery saved with its notifications (the messages
//      themselves go on a thread), and the main list read
//      again after it
//
// Each step is reported by its minimum and median over its samples (every scan and every choice
// of every run) with the first run's first sample beside it (the windows' first showing, slower:
// fonts, styles, caches); the data changed by a run is restored before the next. Goal: the median
// of every step within 100 ms; the full form fails with a message when a median misses it by
// more than the machine's noise (the longest pause of an idle event loop, measured first). Any
// form fails when a result is wrong: the parcels saved with other addressees, the handout not
// recorded for the card's owner, a message missing at the SMTP server or not listing its parcel,
// a message box during a run.
//
//   bench_biurko [--runs N] [--short] [FILE]   (default: kalm-biurko.sqlite beside the program)
//
// --short: 2,000 persons, 20,000 parcels, 5 handed out and 5 delivered per run, 2 runs, in a
// scratch file; a missed goal is printed, not failed.

#include "BazaBenchmarku.h"
#include "KonsolaUi.h"
#include "Otoczenie.h"
#include "Postgres.h"
#include "PseudoTerminal.h"
#include "SimReader.h"
#include "SmtpTestServer.h"

#include "app/Program.h"
#include "app/Unit_Glowne.h"
#include "core/ListaRecepcji.h"
#include "core/Stanowisko.h"
#include "devices/Unit_DevRUD3.h"
#include "notify/Unit_Powiadomienia.h"
#include "notify/UslugaPowiadomien.h"
#include "operators/Unit_AutoryzacjaRFID.h"
#include "parcels/Unit_Dostawa.h"
#include "parcels/Unit_Wydanie.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Script.h"
#include "platform/error/Error.h"
#include "platform/ui/Ui.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sqlite3.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace kalm;
using kalm::bench::sprawdz;

namespace {

// The sizes of a run: the full form's, or the short form's.
struct Rozmiar {
    int osob = 50000;
    int paczek = 1000000;
    int czekajacych = 5000;
    int wydanych = 20;
    int dostarczonych = 50;
    int przebiegow = 5;
};
Rozmiar R;

// The addressee of the handout: person index 4 (ID 5), active, with a card.
constexpr int addresseeId = 5;
const QByteArray addresseeCard = "1000000004";
const QString pgDatabase = u"kalm_bench_biurko"_s;
constexpr double Cel = 100.0; // ms: the longest a step may keep the person waiting (median)

// The handout's parcels: the first waiting ones, given to the addressee when the file is ready.
qint64 handoutParcelId(int i)
{
    return R.paczek - R.czekajacych + 1 + i;
}
QString parcelCode(qint64 id)
{
    return u"JJD"_s + QString::number(1000000000000ll + (id - 1) * 7919ll);
}
// The addressee of the delivery's row i: persons 4, 8, ... (active, every one with an e-mail).
int deliveryAddressee(int i)
{
    return 1 + 4 * (i + 1);
}
QString emailOf(int id)
{
    return u"osoba%1@example.com"_s.arg(id - 1);
}

using kalm::bench::KonsolaUi;

// One clock for every time stamp of the process.
QElapsedTimer zegar;

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}
double msSince(qint64 od)
{
    return double(zegar.nsecsElapsed() - od) / 1e6;
}

// The figures of one step over the runs.
struct Figures {
    std::vector<double> window;
    std::vector<double> direct;
    // No person waits for it: printed, held to no goal.
    bool informative = false;
};

double best(const std::vector<double>& v)
{
    return v.empty() ? -1 : *std::min_element(v.begin(), v.end());
}
double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Steps in the order they are printed.
struct Results {
    std::vector<QString> order;
    std::map<QString, Figures> steps;
    Figures& operator[](const QString& step)
    {
        if (!steps.count(step))
            order.push_back(step);
        return steps[step];
    }
};

void throwOnError(const QSqlQuery& q, const QString& what)
{
    throw kalm::Error(what + u": "_s + q.lastError().text());
}

// Runs the event loop for `ms`.
void przeczekaj(int ms)
{
    QEventLoop petla;
    QTimer::singleShot(ms, &petla, &QEventLoop::quit);
    petla.exec();
}

// Runs the event loop until `warunek` holds or `ms` have passed; whether it holds.
bool czekaj(const std::function<bool()>& warunek, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!warunek() && t.elapsed() < ms) {
        QEventLoop petla;
        QTimer::singleShot(2, &petla, &QEventLoop::quit);
        petla.exec();
    }
    return warunek();
}

// The end of a wait as the person sees it: the first paint of `widok` after `warunek` holds,
// the paint finished. Made before the action, so that nothing painted by the action is missed.
class DoObrazu : public QObject
{
public:
    DoObrazu(QWidget* widok, std::function<bool()> warunek) : widok(widok), warunek(std::move(warunek))
    {
        widok->installEventFilter(this);
    }
    ~DoObrazu() override { widok->removeEventFilter(this); }

    // Ms from `od` to that paint's end; throws with `co` when it has not come within 10 s.
    double czas(qint64 od, const QString& co)
    {
        if (!czekaj([this] { return koniec >= 0; }, 10000))
            throw kalm::Error(co + u": not shown within 10 s"_s);
        return double(koniec - od) / 1e6;
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !pomalowany && warunek()) {
            pomalowany = true;
            // The paint runs after this filter; the next turn of the loop comes after it.
            QTimer::singleShot(0, this, [this] { koniec = zegar.nsecsElapsed(); });
        }
        return false;
    }

private:
    QWidget* widok;
    std::function<bool()> warunek;
    bool pomalowany = false;
    qint64 koniec = -1;
};

// What a person does and the devices bring, for one kind of database.
struct Biurko {
    Program& p;
    KonsolaUi& ui;
    PseudoTerminal& linia;
    SimReader& czytnik;
    SmtpTestServer& smtp;
    int wyslane = 0;
    int nieudane = 0;
};

// A code written to the line at a random moment of the scanner's poll cycle; ms from its last
// byte to `warunek` painted in `widok`.
double skanuj(Biurko& st, QWidget* widok, const QString& kod, const std::function<bool()>& warunek)
{
    przeczekaj(int(QRandomGenerator::global()->bounded(100)));
    DoObrazu obraz(widok, warunek);
    if (!st.linia.write(kod.toLatin1() + "\r\n"))
        throw kalm::Error(u"the line took no code"_s);
    const qint64 od = zegar.nsecsElapsed();
    return obraz.czas(od, u"code "_s + kod);
}

// A name typed into an open drop-down list, key by key as a clerk types; the slowest key in ms.
double wpisz(QAbstractItemView* lista, const QString& nazwa)
{
    double najwolniejszy = 0;
    for (const QChar c : nazwa) {
        const qint64 od = zegar.nsecsElapsed();
        QTest::sendKeyEvent(QTest::Click, lista, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
        QCoreApplication::processEvents();
        najwolniejszy = std::max(najwolniejszy, msSince(od));
    }
    if (lista->currentIndex().data().toString() != nazwa)
        throw kalm::Error(u"typing \"%1\" in the list highlighted \"%2\""_s.arg(
            nazwa, lista->currentIndex().data().toString()));
    return najwolniejszy;
}

// A statement run directly on the program's connection, every value of every row read.
double runDirect(kalm::db::Database& db, const QString& sql, const QList<QVariant>& binds = {})
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(db.connection());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throwOnError(q, sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throwOnError(q, sql);
    // Every value fetched, none formatted: the windows format only what they show.
    qint64 sum = 0;
    const int n = q.record().count();
    while (q.next())
        for (int c = 0; c < n; ++c)
            sum += q.value(c).isNull() ? 0 : 1;
    const double ms = msSince(t);
    if (sum < 0)
        std::printf("?\n");
    return ms;
}

void execOrThrow(kalm::db::Database& db, const QString& sql)
{
    QSqlQuery q(db.connection());
    if (!q.exec(sql))
        throwOnError(q, sql);
}

qint64 maxParcelId(kalm::db::Database& db)
{
    QSqlQuery q(db.connection());
    if (!q.exec(u"select max(ID) from Paczki"_s) || !q.next())
        throwOnError(q, u"max(ID)"_s);
    return q.value(0).toLongLong();
}

QString handoutIdList()
{
    QStringList ids;
    for (int i = 0; i < R.wydanych; ++i)
        ids << QString::number(handoutParcelId(i));
    return ids.join(u',');
}

// The handed-out parcels back to waiting.
void restoreHandout(kalm::db::Database& db)
{
    execOrThrow(db,
                u"update Paczki set OperWydID = NULL, OdbiorcaID = NULL, DTWydania = NULL where ID in ("_s +
                    handoutIdList() + u")"_s);
}

// Whether the handout's parcels are recorded as given to the addressee by operator 1.
void checkHandoutRecorded(kalm::db::Database& db)
{
    QSqlQuery q(db.connection());
    if (!q.exec(u"select count(*) from Paczki where OdbiorcaID = %1 and OperWydID = 1 and DTWydania is not "
                u"NULL and ID in (%2)"_s.arg(addresseeId)
                    .arg(handoutIdList())) ||
        !q.next())
        throwOnError(q, u"handout check"_s);
    if (q.value(0).toInt() != R.wydanych)
        throw kalm::Error(
            u"WRONG: %1 of the %2 parcels recorded as handed out to person %3"_s.arg(q.value(0).toInt())
                .arg(R.wydanych)
                .arg(addresseeId));
}

// Runs `work` once the window is shown, from its own event loop (an exec'd dialog).
void whenVisible(QWidget* w, const std::function<void()>& work)
{
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, w, work] {
        if (!w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        work();
    });
    timer->start();
}

// The drop-down of `lista` open, its list painted; ms from `od`.
double rozwinieta(QComboBox* lista, qint64 od, const QString& co)
{
    if (!czekaj([lista] { return lista->view()->isVisible(); }, 5000))
        throw kalm::Error(co + u": the list did not drop down"_s);
    QCoreApplication::processEvents();
    return msSince(od);
}

void handoutRun(Biurko& st, Results& r)
{
    Program& p = st.p;
    kalm::db::Database& db = *p.Stan->Polaczenie();
    TForm_Wydanie* w = p.okna.Form_Wydanie;
    QElapsedTimer t;

    // 1. The window opened: every waiting parcel listed and painted.
    t.start();
    w->show();
    QApplication::processEvents();
    r[u"1 handout window opened"_s].window.push_back(msSince(t));
    r[u"1 handout window opened"_s].direct.push_back(
        runDirect(db, u"select ID, PKod, AdresatID, Opis from Paczki where OdbiorcaID is NULL"_s));
    const int listed = w->sgPaczki->model()->rowCount();

    // 2. The addressee chosen in the list: dropped down, his name typed, Enter.
    const QString name = p.Stan->NazwaOsoby(QString::number(addresseeId));
    w->cbAdresat->setFocus();
    qint64 od = zegar.nsecsElapsed();
    QTest::keyClick(w->cbAdresat, Qt::Key_F4);
    r[u"2 addressee list dropped down (F4)"_s].window.push_back(rozwinieta(w->cbAdresat, od, u"handout"_s));
    r[u"2 a key typed in the list (slowest of a name)"_s].window.push_back(wpisz(w->cbAdresat->view(), name));
    {
        QSqlQuery q(db.connection());
        q.prepare(u"select count(*) from Paczki where OdbiorcaID is NULL and AdresatID = ?"_s);
        q.addBindValue(addresseeId);
        if (!q.exec() || !q.next())
            throwOnError(q, u"count"_s);
        const int his = q.value(0).toInt();
        DoObrazu obraz(w->sgPaczki->viewport(), [w, name, his] {
            return w->cbAdresat->currentText() == name && w->sgPaczki->model()->rowCount() == his;
        });
        od = zegar.nsecsElapsed();
        QTest::keyClick(w->cbAdresat->view(), Qt::Key_Return);
        r[u"2 addressee chosen (Enter to his parcels)"_s].window.push_back(obraz.czas(od, u"addressee"_s));
    }
    r[u"2 addressee chosen (Enter to his parcels)"_s].direct.push_back(runDirect(
        db, u"select ID, PKod, AdresatID, Opis from Paczki where OdbiorcaID is NULL and AdresatID = ?"_s,
        {addresseeId}));
    const int ofAddressee = w->sgPaczki->model()->rowCount();

    // 3. The codes scanned.
    for (int i = 0; i < R.wydanych; ++i)
        r[u"3 a code scanned (last byte to its row marked)"_s].window.push_back(
            skanuj(st, w->sgPaczki->viewport(), parcelCode(handoutParcelId(i)),
                   [w, i] { return w->DoWydania() == i + 1; }));
    if (w->DoWydania() != R.wydanych)
        throw kalm::Error(u"%1 parcels marked, not %2"_s.arg(w->DoWydania()).arg(R.wydanych));

    // 4. The handout saved: the store alone, then (the data restored) the whole save path with
    // the recipient's card presented to the reader and OK pressed in the authorisation window.
    const auto directUpdate = [&] {
        QElapsedTimer d;
        d.start();
        db.beginTransaction();
        QSqlQuery q(db.connection());
        if (!q.prepare(u"update Paczki set OperWydID = ?, OdbiorcaID = ?, DTWydania = ? where ID in ("_s +
                       handoutIdList() + u") and OdbiorcaID is NULL"_s))
            throwOnError(q, u"prepare update"_s);
        q.addBindValue(1);
        q.addBindValue(addresseeId);
        q.addBindValue(QDateTime::currentDateTime());
        if (!q.exec() || q.numRowsAffected() != R.wydanych)
            throwOnError(q, u"update"_s);
        db.commit();
        return msSince(d);
    };
    t.restart();
    const bool saved = w->ZapiszWydanie(addresseeId);
    QApplication::processEvents();
    r[u"4 handout stored (ZapiszWydanie)"_s].window.push_back(msSince(t));
    if (!saved)
        throw kalm::Error(u"the handout was not saved"_s);
    checkHandoutRecorded(db);
    restoreHandout(db);
    r[u"4 handout stored (ZapiszWydanie)"_s].direct.push_back(directUpdate());
    restoreHandout(db);

    auto* card = p.Form_AutoryzacjaRFID;
    qint64 ok = -1;
    QString failure;
    whenVisible(card, [&] {
        try {
            auto* label = card->findChild<QLabel*>(u"lblOdbiorca"_s);
            auto* button = card->findChild<QPushButton*>(u"btnOk"_s);
            if (!label || !button)
                throw kalm::Error(u"no lblOdbiorca or btnOk in the authorisation window"_s);
            // The recipient takes a moment to present the card: it comes at a random moment of
            // the reader's poll cycle, not with the window's first poll.
            przeczekaj(100 + int(QRandomGenerator::global()->bounded(100)));
            DoObrazu obraz(label, [card] { return card->IdOdbiorcy == addresseeId; });
            if (!st.czytnik.send("card " + addresseeCard))
                throw kalm::Error(u"the simulated reader took no card"_s);
            const qint64 presented = zegar.nsecsElapsed();
            r[u"4 card presented to recipient shown"_s].window.push_back(obraz.czas(presented, u"card"_s));
            ok = zegar.nsecsElapsed();
            QTest::keyClick(button, Qt::Key_Return);
        } catch (const std::exception& e) {
            failure = kalm::errorText(e);
            card->reject();
        }
    });
    w->aZapisz->trigger();
    QApplication::processEvents();
    if (!failure.isEmpty())
        throw kalm::Error(failure);
    if (ok < 0 || w->isVisible() || card->IdOdbiorcy != addresseeId)
        throw kalm::Error(u"the handout with the card did not go through"_s);
    r[u"4 OK to handout saved, window closed"_s].window.push_back(msSince(ok));
    checkHandoutRecorded(db);
    restoreHandout(db);
    r[u"4 OK to handout saved, window closed"_s].direct.push_back(directUpdate());

    // What the main window does once the handout window has closed.
    t.restart();
    p.Stan->Recepcja()->Odswiez();
    QApplication::processEvents();
    r[u"4 main list read again after handout"_s].window.push_back(msSince(t));
    r[u"4 main list read again after handout"_s].direct.push_back(
        runDirect(db, u"select * from Paczki where OdbiorcaID is NULL order by ID"_s));
    restoreHandout(db);
    p.Stan->Recepcja()->Odswiez();

    if (!st.ui.komunikaty.isEmpty())
        throw kalm::Error(u"a message came up during the handout"_s);
    static bool said = false;
    if (!said) {
        std::printf("handout: %d rows listed at opening, %d for the addressee\n", listed, ofAddressee);
        said = true;
    }
}

// The delivery's parcels as saved: code and addressee, in order.
void checkDelivery(kalm::db::Database& db, qint64 before, const QStringList& codes)
{
    QSqlQuery q(db.connection());
    if (!q.exec(u"select PKod, AdresatID, OperDostID from Paczki where ID > %1 order by ID"_s.arg(before)))
        throwOnError(q, u"delivery check"_s);
    int i = 0;
    for (; q.next(); ++i) {
        if (i >= codes.size() || q.value(0).toString().trimmed() != codes.at(i) ||
            q.value(1).toInt() != deliveryAddressee(i) || q.value(2).toInt() != 1)
            throw kalm::Error(u"WRONG: parcel %1 of the delivery saved as %2 for person %3"_s.arg(i).arg(
                q.value(0).toString(), q.value(1).toString()));
    }
    if (i != codes.size())
        throw kalm::Error(u"WRONG: %1 parcels of the delivery saved, not %2"_s.arg(i).arg(codes.size()));
}

// One message to each addressee, listing the parcel delivered to them.
void checkMessages(SmtpTestServer& smtp, const QStringList& codes)
{
    std::map<QString, QString> expected;
    for (int i = 0; i < codes.size(); ++i)
        expected[emailOf(deliveryAddressee(i))] = codes.at(i);
    const QList<QJsonObject> messages = SmtpTestServer::only(smtp.takeEvents(), u"message"_s);
    std::set<QString> seen;
    for (const QJsonObject& m : messages) {
        const QJsonArray to = m.value(QLatin1String("rcpt_tos")).toArray();
        const QString address = to.size() == 1 ? to.at(0).toString() : QString();
        const auto e = expected.find(address);
        if (e == expected.end() || !seen.insert(address).second)
            throw kalm::Error(u"WRONG: a message to \"%1\""_s.arg(address));
        if (!m.value(QLatin1String("body")).toString().contains(e->second))
            throw kalm::Error(u"WRONG: the message to %1 does not list %2"_s.arg(address, e->second));
    }
    if (seen.size() != expected.size())
        throw kalm::Error(
            u"WRONG: %1 messages reached the SMTP server, not %2"_s.arg(seen.size()).arg(expected.size()));
}

void deliveryRun(Biurko& st, Results& r, int run)
{
    Program& p = st.p;
    kalm::db::Database& db = *p.Stan->Polaczenie();
    TForm_Dostawa* w = p.okna.Form_Dostawa;
    const qint64 before = maxParcelId(db);
    QElapsedTimer t;

    t.start();
    w->show();
    QApplication::processEvents();
    r[u"5 delivery window opened"_s].window.push_back(msSince(t));

    // Fresh codes in every run: a code saved by a run before must not look like a duplicate.
    QStringList codes;
    for (int i = 0; i < R.dostarczonych; ++i) {
        const QString code = u"BB%1-%2"_s.arg(run).arg(i, 3, 10, QLatin1Char('0'));
        codes << code;
        r[u"5 a code scanned (last byte to its row)"_s].window.push_back(
            skanuj(st, w->sgPaczki->viewport(), code, [w, i, code] {
                return w->sgPaczki->model()->rowCount() == i + 1 &&
                       w->Komorka(i, kalm::ModelDostawy::KolKod) == code &&
                       !w->Komorka(i, kalm::ModelDostawy::KolLp).isEmpty();
            }));
        if (w->sgPaczki->currentIndex().row() != i ||
            w->sgPaczki->currentIndex().column() != kalm::ModelDostawy::KolAdresat)
            throw kalm::Error(u"the addressee cell of row %1 is not the current one after its code"_s.arg(i));

        // The addressee: the cell's list dropped down by F4, the name typed, Enter.
        const int id = deliveryAddressee(i);
        const QString name = p.Stan->NazwaOsoby(QString::number(id));
        qint64 od = zegar.nsecsElapsed();
        QTest::keyClick(w->sgPaczki, Qt::Key_F4);
        auto* list = qobject_cast<QComboBox*>(w->sgPaczki->indexWidget(w->sgPaczki->currentIndex()));
        if (!list)
            throw kalm::Error(u"F4 opened no list in the addressee cell of row %1"_s.arg(i));
        r[u"5 addressee list dropped down (F4)"_s].window.push_back(rozwinieta(list, od, u"delivery"_s));
        r[u"5 a key typed in the list (slowest of a name)"_s].window.push_back(wpisz(list->view(), name));
        DoObrazu obraz(w->sgPaczki->viewport(),
                       [w, i, id] { return w->Paczki().dostawa()[i].adresat == id && !w->Edycja(); });
        od = zegar.nsecsElapsed();
        QTest::keyClick(list->view(), Qt::Key_Return);
        r[u"5 addressee chosen (Enter to the name in its row)"_s].window.push_back(
            obraz.czas(od, u"addressee"_s));
        if (w->Komorka(i, kalm::ModelDostawy::KolAdresat) != name)
            throw kalm::Error(u"row %1 shows \"%2\", not \"%3\""_s.arg(i).arg(
                w->Komorka(i, kalm::ModelDostawy::KolAdresat), name));
    }

    const int sentBefore = st.wyslane;
    const qint64 saveStart = zegar.nsecsElapsed();
    w->aZapisz->trigger();
    QApplication::processEvents();
    r[u"5 delivery saved, notifications queued"_s].window.push_back(msSince(saveStart));
    if (w->isVisible())
        throw kalm::Error(u"the delivery window stayed open after its save"_s);
    checkDelivery(db, before, codes);
    if (!czekaj([&] { return st.wyslane - sentBefore + st.nieudane >= R.dostarczonych; }, 120000) ||
        st.nieudane)
        throw kalm::Error(u"WRONG: %1 of %2 notifications sent, %3 failed"_s.arg(st.wyslane - sentBefore)
                              .arg(R.dostarczonych)
                              .arg(st.nieudane));
    auto& delivered = r[u"5 save to every message at the SMTP server"_s];
    delivered.informative = true;
    delivered.window.push_back(msSince(saveStart));
    checkMessages(st.smtp, codes);
    p.okna.Form_Powiadomienia->close();
    execOrThrow(db, u"delete from Paczki where ID > "_s + QString::number(before));
    {
        QElapsedTimer d;
        d.start();
        db.beginTransaction();
        QSqlQuery q(db.connection());
        if (!q.prepare(
                u"insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy, Opis) values (?, ?, ?, ?, ?)"_s))
            throwOnError(q, u"prepare insert"_s);
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < R.dostarczonych; ++i) {
            q.addBindValue(u"BD%1-%2"_s.arg(run).arg(i, 3, 10, QLatin1Char('0')));
            q.addBindValue(1);
            q.addBindValue(deliveryAddressee(i));
            q.addBindValue(now);
            q.addBindValue(QVariant());
            if (!q.exec())
                throwOnError(q, u"insert"_s);
        }
        db.commit();
        r[u"5 delivery saved, notifications queued"_s].direct.push_back(msSince(d));
    }
    execOrThrow(db, u"delete from Paczki where ID > "_s + QString::number(before));

    // What the main window does once the delivery window has closed, read again over the
    // database as it is after the delivery's rows went.
    t.restart();
    p.Stan->Recepcja()->Odswiez();
    QApplication::processEvents();
    r[u"5 main list read again after delivery"_s].window.push_back(msSince(t));
    r[u"5 main list read again after delivery"_s].direct.push_back(
        runDirect(db, u"select * from Paczki where OdbiorcaID is NULL order by ID"_s));

    if (!st.ui.komunikaty.isEmpty())
        throw kalm::Error(u"a message came up during the delivery"_s);
}

// The machine's noise: the longest pause of an idle event loop over a second, beyond its 5 ms tick.
double idleNoise()
{
    double longest = 0;
    QElapsedTimer t;
    t.start();
    qint64 last = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(5);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = t.nsecsElapsed();
        longest = std::max(longest, double(now - last) / 1e6 - 5);
        last = now;
        if (now > 1000000000)
            loop.quit();
    });
    tick.start();
    loop.exec();
    return std::max(longest, 0.0);
}

// Prints the table; whether every step's median is within the goal plus the noise.
bool print(const char* kind, const Results& r, double noise)
{
    std::printf("\n%s, %d runs: min (median) over every sample, the first run's first sample beside; ms by "
                "the wall clock\n",
                kind, R.przebiegow);
    std::printf("%-48s %18s %8s %16s %7s  %s\n", "step", "as the person waits", "1st", "direct", "ratio",
                "median <= 100 ms");
    bool met = true;
    for (const QString& step : r.order) {
        const Figures& f = r.steps.at(step);
        const double w = best(f.window);
        const double m = median(f.window);
        char windowText[32];
        std::snprintf(windowText, sizeof windowText, "%8.2f (%7.2f)", w, m);
        char directText[32] = "-";
        char ratioText[16] = "-";
        if (!f.direct.empty()) {
            const double d = best(f.direct);
            std::snprintf(directText, sizeof directText, "%7.2f (%6.2f)", d, median(f.direct));
            std::snprintf(ratioText, sizeof ratioText, "%7.1f", m / median(f.direct));
        }
        const char* meets = f.informative      ? "(nobody waits)"
                            : m <= Cel         ? "yes"
                            : m <= Cel + noise ? "within the noise"
                                               : "NO";
        if (!f.informative && m > Cel + noise)
            met = false;
        std::printf("%-48s %18s %8.2f %16s %7s  %s\n", qPrintable(step), windowText, f.window.front(),
                    directText, ratioText, meets);
    }
    std::fflush(stdout);
    return met;
}

int runKind(const QString& kind, const QString& file, bool krotko)
{
    // The simulated reader library is loaded by the program's first reader call; the socket is
    // bound then.
    std::unique_ptr<SimReader> czytnik = SimReader::install(QStringLiteral(KALM_RUD3_SIM_LIBRARY));
    if (!czytnik->isValid())
        throw kalm::Error(u"the simulated reader library: "_s + czytnik->errorString());
    PseudoTerminal linia;
    if (!linia.isValid())
        throw kalm::Error(u"no pseudo-terminal"_s);
    // The desk logs in, as most servers want.
    SmtpTestServer smtp({u"--user"_s, u"recepcja"_s, u"--password"_s, u"tajne hasło"_s});
    if (smtp.port() == 0)
        throw kalm::Error(u"the SMTP server (aiosmtpd) did not start"_s);

    auto* ui = new KonsolaUi;
    // Every question answered "Yes", every dialog of the program's own run as it is.
    ui->odpowiedz = kalm::ui::Button::Yes;
    ui->okno = [](QDialog& d) { return d.exec(); };
    kalm::ui::install(std::unique_ptr<kalm::ui::Ui>(ui));
    const bool pg = kind == u"pg"_s;
    kalm::db::ConnectionParams params{kalm::db::Kind::SQLite, QString(), file, QString(), QString(), {}};
    if (pg)
        params = {kalm::db::Kind::PostgreSQL,
                  qEnvironmentVariable("KALM_PG_HOST") + u':' + qEnvironmentVariable("KALM_PG_PORT"),
                  pgDatabase,
                  qEnvironmentVariable("KALM_PG_USER"),
                  qEnvironmentVariable("KALM_PG_PASSWORD"),
                  {}};

    const double noise = idleNoise();
    std::printf("%-42s %8.1f ms\n", "noise (longest idle pause beyond 5 ms)", noise);
    QElapsedTimer t;
    t.start();
    Program program;
    std::printf("%-42s %8.1f ms\n", "windows built", msSince(t));
    Stanowisko& s = *program.Stan;
    t.restart();
    s.Polaczenie()->open(params);
    std::printf("%-42s %8.1f ms\n", "connected", msSince(t));
    t.restart();
    s.WczytajOsoby();
    std::printf("%-42s %8.1f ms\n", "persons directory loaded (WczytajOsoby)", msSince(t));
    s.Zaloguj(1);
    {
        TCommParam skaner = s.Ustawienia().Skaner();
        skaner.PortName = linia.path();
        s.Ustawienia().UstawSkaner(skaner);
    }
    program.DevRUD3->Zastosuj({true});
    kalm::UslugaPowiadomien& pw = *program.okna.Powiadomienia;
    kalm::UstawieniaPowiadomien ustawienia = pw.Ustawienia();
    ustawienia.DoAdresata = true;
    ustawienia.PrzezSMTP = true;
    ustawienia.ListaPaczek = true;
    ustawienia.SMTP = {u"recepcja@firma.test"_s, u"127.0.0.1"_s, smtp.port(), false, 1, u"recepcja"_s,
                       u"tajne hasło"_s};
    ustawienia.EMail = {u"Paczka czeka"_s, u"Dzień dobry,\nw recepcji czeka paczka."_s};
    pw.Ustaw(ustawienia);
    Biurko st{program, *ui, linia, *czytnik, smtp};
    QObject::connect(&pw, &kalm::UslugaPowiadomien::WysylkaZakonczona,
                     [&st](bool ok) { ++(ok ? st.wyslane : st.nieudane); });
    t.restart();
    program.Form_Glowne->sqlPaczki->open();
    std::printf("%-42s %8.1f ms  (%d waiting)\n", "main list of waiting parcels opened", msSince(t),
                program.Form_Glowne->sqlPaczki->recordCount());
    std::fflush(stdout);

    Results r;
    for (int run = 0; run < R.przebiegow; ++run) {
        handoutRun(st, r);
        deliveryRun(st, r, run);
    }
    const bool met = print(pg ? "PostgreSQL" : "SQLite", r, noise);
    std::printf(
        "results: the handouts recorded for the card's owner, the deliveries saved with their addressees, "
        "%d messages received by the SMTP server, each listing its parcel: right\n",
        st.wyslane);
    if (!met)
        std::printf("a step's median misses %.0f ms by more than the noise (%.1f ms)%s\n", Cel, noise,
                    krotko ? "; short form, not failed" : "");
    return met || krotko ? 0 : 1;
}

// A statement on the server's maintenance database.
void pgAdmin(const QString& sql)
{
    const QString name = u"kalm-bench-admin"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        db.setHostName(qEnvironmentVariable("KALM_PG_HOST"));
        db.setPort(qEnvironmentVariableIntValue("KALM_PG_PORT"));
        db.setUserName(qEnvironmentVariable("KALM_PG_USER"));
        db.setPassword(qEnvironmentVariable("KALM_PG_PASSWORD"));
        db.setDatabaseName(u"postgres"_s);
        if (!db.open())
            throw kalm::Error(db.lastError().text());
        QSqlQuery q(db);
        if (!q.exec(sql))
            throwOnError(q, sql);
    }
    QSqlDatabase::removeDatabase(name);
}

// Copies a table from the SQLite file in multi-row INSERTs: a million single ones take minutes.
void copyTable(sqlite3* src, kalm::db::Database& dst, const char* table, const char* columns)
{
    const QByteArray select = QByteArray("select ") + columns + " from " + table + " order by ID";
    sqlite3_stmt* st = nullptr;
    sprawdz(sqlite3_prepare_v2(src, select.constData(), -1, &st, nullptr), src, "prepare");
    const QByteArray head =
        QByteArray("insert into ") + table + " (" + columns + ") overriding system value values ";
    QByteArray sql;
    int rows = 0;
    const auto flush = [&] {
        if (rows == 0)
            return;
        execOrThrow(dst, QString::fromUtf8(sql));
        sql.clear();
        rows = 0;
    };
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        sql.append(rows == 0 ? head : QByteArray(",")).append('(');
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            if (c)
                sql.append(',');
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_NULL:
                sql.append("NULL");
                break;
            case SQLITE_INTEGER:
                sql.append(QByteArray::number(sqlite3_column_int64(st, c)));
                break;
            default:
                sql.append('\'')
                    .append(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                       sqlite3_column_bytes(st, c))
                                .replace('\'', "''"))
                    .append('\'');
            }
        }
        sql.append(')');
        if (++rows == 5000)
            flush();
    }
    sprawdz(rc, src, "step");
    sqlite3_finalize(st);
    flush();
    execOrThrow(dst, u"select setval(pg_get_serial_sequence('%1', 'id'), (select max(ID) from %1))"_s.arg(
                         QLatin1String(table)));
}

void loadPostgres(const QString& file)
{
    QElapsedTimer t;
    t.start();
    pgAdmin(u"drop database if exists %1 with (force)"_s.arg(pgDatabase));
    pgAdmin(u"create database %1 encoding 'UTF8'"_s.arg(pgDatabase));
    kalm::db::Database db;
    db.open({kalm::db::Kind::PostgreSQL,
             qEnvironmentVariable("KALM_PG_HOST") + u':' + qEnvironmentVariable("KALM_PG_PORT"),
             pgDatabase,
             qEnvironmentVariable("KALM_PG_USER"),
             qEnvironmentVariable("KALM_PG_PASSWORD"),
             {}});
    QFile schema(QStringLiteral(KALM_SOURCE_DIR "/db/schema-postgresql.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        throw kalm::Error(u"no schema-postgresql.sql"_s);
    kalm::db::runScript(db, QString::fromUtf8(schema.readAll()));
    sqlite3* src = nullptr;
    sprawdz(sqlite3_open_v2(file.toUtf8().constData(), &src, SQLITE_OPEN_READONLY, nullptr), src, "open");
    db.beginTransaction();
    copyTable(src, db, "Osoby",
              "ID, Imie, Nazwisko, NrRFID, EMail, Telefon, Login, Haslo, Operator, Aktywny");
    copyTable(src, db, "Paczki",
              "ID, PKod, OperDostID, OperWydID, AdresatID, OdbiorcaID, DTDostawy, DTWydania, Opis");
    db.commit();
    sqlite3_close(src);
    execOrThrow(db, u"analyze"_s);
    std::printf("PostgreSQL database %s loaded from the file in %.1f s\n", qPrintable(pgDatabase),
                double(t.elapsed()) / 1000);
    std::fflush(stdout);
}

// The handout's addressee gets its parcels; anything a broken run left behind goes.
void prepareFile(const QString& file)
{
    sqlite3* h = nullptr;
    sprawdz(sqlite3_open(file.toUtf8().constData(), &h), h, "open");
    const QByteArray sql = "update Paczki set AdresatID = " + QByteArray::number(addresseeId) +
                           ", OperWydID = NULL, OdbiorcaID = NULL, DTWydania = NULL where ID in (" +
                           handoutIdList().toLatin1() + "); delete from Paczki where ID > " +
                           QByteArray::number(R.paczek) + ";";
    sprawdz(sqlite3_exec(h, sql.constData(), nullptr, nullptr, nullptr), h, "prepare");
    sqlite3_close(h);
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform says so for every drop-down list it cannot raise or grab for.
    static const QtMessageHandler qtHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!text.startsWith(u"This plugin does not support"_s))
            qtHandler(type, context, text);
    });
    kalm::db::pinSystemTimeZone();
    const kalm::bench::Otoczenie otoczenie;
    QApplication app(argc, argv);
    zegar.start();
    try {
        QStringList args = app.arguments();
        args.removeFirst();
        bool krotko = false;
        int runs = -1;
        QString kind;
        while (!args.isEmpty() && args.at(0).startsWith(u"--"_s)) {
            if (args.at(0) == u"--short"_s) {
                krotko = true;
                args.removeFirst();
            } else if (args.at(0) == u"--runs"_s && args.size() >= 2) {
                runs = std::max(1, args.at(1).toInt());
                args = args.mid(2);
            } else if (args.at(0).startsWith(u"--kind="_s)) {
                kind = args.at(0).mid(7);
                args.removeFirst();
            } else {
                std::fprintf(stderr, "bench_biurko [--runs N] [--short] [FILE]\n");
                return 2;
            }
        }
        if (krotko)
            R = {2000, 20000, 500, 5, 5, 2};
        if (runs > 0)
            R.przebiegow = runs;
        if (!kind.isEmpty() && !args.isEmpty())
            return runKind(kind, args.at(0), krotko);

        QTemporaryDir scratch;
        const QString file = !args.isEmpty() ? args.at(0)
                             : krotko        ? scratch.filePath(u"kalm-biurko-short.sqlite"_s)
                                      : QCoreApplication::applicationDirPath() + u"/kalm-biurko.sqlite"_s;
        // About 600 deliveries a day, every addressee in the directory.
        if (!QFileInfo::exists(file))
            kalm::bench::zbudujBaze(file, {R.osob, R.paczek, R.czekajacych, 120000, 24000, 12, 10, false});
        prepareFile(file);
        QStringList kinds{u"sqlite"_s};
        if (kalm::bench::mamyPostgres()) {
            loadPostgres(file);
            kinds << u"pg"_s;
        } else if (!kalm::bench::bezPostgres("bench_biurko", kalm::bench::bezSerwera)) {
            return 1;
        }
        int rc = 0;
        for (const QString& k : std::as_const(kinds)) {
            std::printf("\n-- %s\n", qPrintable(k));
            std::fflush(stdout);
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedChannels);
            QStringList childArgs{u"--runs"_s, QString::number(R.przebiegow), u"--kind="_s + k, file};
            if (krotko)
                childArgs.prepend(u"--short"_s);
            p.start(QCoreApplication::applicationFilePath(), childArgs);
            p.waitForFinished(-1);
            if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
                std::printf("the %s run FAILED (%s)\n", qPrintable(k),
                            p.exitStatus() != QProcess::NormalExit ? "crashed" : "exit code not 0");
                rc = 1;
            }
        }
        if (kinds.size() > 1)
            pgAdmin(u"drop database if exists %1 with (force)"_s.arg(pgDatabase));
        return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(kalm::errorText(e)));
        return 1;
    }
}
