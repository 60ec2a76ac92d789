// The desk's parcel windows at the scale of a busy desk after years: 50,000 persons and
// 1,000,000 parcels, 5,000 of them waiting, in an SQLite file (built on the first run, reused
// afterwards) and, when KALM_PG_HOST/PORT/USER/PASSWORD are set, in a fresh PostgreSQL database
// loaded from that file. Each kind of database runs in a process of its own, the program's
// windows built, connected, the persons directory and the main window's list loaded first.
//
// Every step a person waits for is driven through the real window (offscreen) and timed by the
// wall clock, events processed and the window painted; beside it the same statement run
// directly through Qt Sql on the same connection:
//
//   1  handout window shown, as its exec would show it      select of the waiting parcels
//      (every waiting parcel listed)
//   2  an addressee chosen in its list                      select for one addressee
//   3  20 parcels marked by scanned code                    (no statement)
//   4  the handout saved (ZapiszWydanie; then the whole     UPDATE of 20 parcels
//      save with the card answered in the authorisation
//      window), and the main list read again after it      select * of the waiting parcels
//   5  delivery window opened, 50 codes scanned, the        50 INSERTs in one transaction
//      addressee cell's editor opened, an addressee chosen
//      in each row, saved (notifications off), and the
//      main list read again after it
//
// Each figure is the best of a few runs, the median and the first run (the windows' first
// showing, slower: fonts, styles, caches) beside it; the data changed by a run is restored
// before the next. The machine may be shared: the wall clock counts time spent
// waiting for a processor.
//
//   bench_biurko [--runs N] [FILE]   (default: kalm-biurko.sqlite beside the program)

#include "BazaBenchmarku.h"
#include "KonsolaUi.h"
#include "Otoczenie.h"

#include "app/Program.h"
#include "app/Unit_Glowne.h"
#include "core/Stanowisko.h"
#include "devices/Unit_DevRUD3.h"
#include "notify/Unit_Powiadomienia.h"
#include "operators/Unit_AutoryzacjaRFID.h"
#include "parcels/Unit_Dostawa.h"
#include "parcels/Unit_Wydanie.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Script.h"
#include "platform/error/Error.h"
#include "platform/ui/Ui.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sqlite3.h>
#include <vector>

using namespace Qt::StringLiterals;
using kalm::bench::sprawdz;

namespace {

constexpr int personCount = 50000;
constexpr int parcelCount = 1000000;
constexpr int waitingCount = 5000;
constexpr int handoutCount = 20;
constexpr int deliveryCount = 50;
// The addressee of the handout: person index 4 (ID 5), active, with a card.
constexpr int addresseeId = 5;
const QString addresseeCard = u"1000000004"_s;
const QString pgDatabase = u"kalm_bench_biurko"_s;

// The handout's parcels: the first waiting ones, given to the addressee when the file is ready.
qint64 handoutParcelId(int i)
{
    return parcelCount - waitingCount + 1 + i;
}
QString parcelCode(qint64 id)
{
    return u"JJD"_s + QString::number(1000000000000ll + (id - 1) * 7919ll);
}

using kalm::bench::KonsolaUi;

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The figures of one step over the runs.
struct Figures {
    std::vector<double> window;
    std::vector<double> direct;
};

double best(std::vector<double> v)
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

// Parcels above `id`: the delivery's, whatever numbers the database gave them.
qint64 parcelsAbove(kalm::db::Database& db, qint64 id)
{
    QSqlQuery q(db.connection());
    if (!q.exec(u"select count(*) from Paczki where ID > "_s + QString::number(id)) || !q.next())
        throwOnError(q, u"count"_s);
    return q.value(0).toLongLong();
}

QString handoutIdList()
{
    QStringList ids;
    for (int i = 0; i < handoutCount; ++i)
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

void handoutRun(Program& p, KonsolaUi& ui, Results& r)
{
    OknaProgramu& okna = p.okna;
    kalm::db::Database& db = *p.Stan->Polaczenie;
    TForm_Wydanie* w = okna.Form_Wydanie;
    QElapsedTimer t;

    // 1. The window opened: every waiting parcel listed and painted.
    t.start();
    w->show();
    QApplication::processEvents();
    r[u"1 handout window opened"_s].window.push_back(msSince(t));
    r[u"1 handout window opened"_s].direct.push_back(
        runDirect(db, u"select ID, PKod, AdresatID, Opis from Paczki where OdbiorcaID is NULL"_s));
    const int listed = w->sgPaczki->rowCount();

    // 2. The addressee chosen in the list.
    const int index = w->cbAdresat->findText(p.Stan->NazwaOsoby(QString::number(addresseeId)));
    if (index <= 0)
        throw kalm::Error(u"the addressee is not in the list"_s);
    t.restart();
    w->cbAdresat->setCurrentIndex(index);
    w->cbAdresatChange();
    QApplication::processEvents();
    r[u"2 addressee chosen"_s].window.push_back(msSince(t));
    r[u"2 addressee chosen"_s].direct.push_back(runDirect(
        db, u"select ID, PKod, AdresatID, Opis from Paczki where OdbiorcaID is NULL and AdresatID = ?"_s,
        {addresseeId}));
    const int ofAddressee = w->sgPaczki->rowCount();

    // 3. 20 codes scanned.
    double worst = 0;
    t.restart();
    for (int i = 0; i < handoutCount; ++i) {
        QElapsedTimer one;
        one.start();
        w->KodOdczytany(parcelCode(handoutParcelId(i)));
        QApplication::processEvents();
        worst = std::max(worst, msSince(one));
    }
    const double all = msSince(t);
    r[u"3 one code scanned (slowest of 20)"_s].window.push_back(worst);
    r[u"3 20 codes scanned in all"_s].window.push_back(all);
    if (w->DoWydania != handoutCount)
        throw kalm::Error(u"%1 parcels marked, not %2"_s.arg(w->DoWydania).arg(handoutCount));

    // 4. The handout saved: the store alone, then (the data restored) the whole save path with
    // the recipient's card answered in the authorisation window.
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
        if (!q.exec() || q.numRowsAffected() != handoutCount)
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
    restoreHandout(db);
    r[u"4 handout stored (ZapiszWydanie)"_s].direct.push_back(directUpdate());
    restoreHandout(db);

    auto* card = p.Form_AutoryzacjaRFID;
    whenVisible(card, [card] {
        card->KartaOdczytana(addresseeCard);
        card->accept();
    });
    t.restart();
    w->aZapisz->trigger();
    QApplication::processEvents();
    r[u"4 handout saved with card (aZapisz)"_s].window.push_back(msSince(t));
    if (w->isVisible() || card->IdOdbiorcy != addresseeId)
        throw kalm::Error(u"the handout with the card did not go through"_s);
    restoreHandout(db);
    r[u"4 handout saved with card (aZapisz)"_s].direct.push_back(directUpdate());

    // What the main window does once the handout window has closed.
    t.restart();
    p.Form_Glowne->OdswiezListe();
    QApplication::processEvents();
    r[u"4 main list read again after handout"_s].window.push_back(msSince(t));
    r[u"4 main list read again after handout"_s].direct.push_back(
        runDirect(db, u"select * from Paczki where OdbiorcaID is NULL order by ID"_s));
    restoreHandout(db);
    p.Form_Glowne->OdswiezListe();

    if (!ui.komunikaty.isEmpty())
        throw kalm::Error(u"a message came up during the handout"_s);
    static bool said = false;
    if (!said) {
        std::printf("handout: %d rows listed at opening, %d for the addressee\n", listed, ofAddressee);
        said = true;
    }
}

void deliveryRun(Program& p, KonsolaUi& ui, Results& r, int run)
{
    OknaProgramu& okna = p.okna;
    kalm::db::Database& db = *p.Stan->Polaczenie;
    TForm_Dostawa* w = okna.Form_Dostawa;
    const qint64 before = maxParcelId(db);
    QElapsedTimer t;

    t.start();
    w->show();
    QApplication::processEvents();
    r[u"5 delivery window opened"_s].window.push_back(msSince(t));

    // Fresh codes in every run: a code saved by a run before must not look like a duplicate.
    double worst = 0;
    t.restart();
    for (int i = 0; i < deliveryCount; ++i) {
        QElapsedTimer one;
        one.start();
        w->KodOdczytany(u"BB%1-%2"_s.arg(run).arg(i, 3, 10, QLatin1Char('0')));
        QApplication::processEvents();
        worst = std::max(worst, msSince(one));
    }
    r[u"5 one code scanned (slowest of 50)"_s].window.push_back(worst);
    r[u"5 50 codes scanned in all"_s].window.push_back(msSince(t));
    if (w->sgPaczki->rowCount() != deliveryCount)
        throw kalm::Error(
            u"%1 rows in the delivery, not %2"_s.arg(w->sgPaczki->rowCount()).arg(deliveryCount));

    // The addressee cell's editor opened (its list holds every active person), then left.
    t.restart();
    w->sgPaczki->setCurrentCell(0, TForm_Dostawa::KolAdresat);
    w->sgPaczki->edit(w->sgPaczki->currentIndex());
    QApplication::processEvents();
    r[u"5 addressee cell's editor opened"_s].window.push_back(msSince(t));
    QWidget* editor = w->sgPaczki->indexWidget(w->sgPaczki->currentIndex());
    if (!editor)
        throw kalm::Error(u"no editor in the addressee cell"_s);
    Q_EMIT w->sgPaczki->itemDelegate()->closeEditor(editor);
    QApplication::processEvents();

    // An addressee chosen in every row, as the cell's list does on closing.
    worst = 0;
    t.restart();
    for (int i = 0; i < deliveryCount; ++i) {
        QElapsedTimer one;
        one.start();
        const int id = 1 + 4 * (i + 1); // indexes 4, 8, ...: active ones
        w->UstawKomorke(i, TForm_Dostawa::KolAdresat, p.Stan->NazwaOsoby(QString::number(id)));
        w->sgPaczki_OnComboCloseUp(i);
        QApplication::processEvents();
        worst = std::max(worst, msSince(one));
        if (w->Komorka(i, TForm_Dostawa::KolAID) != QString::number(id))
            throw kalm::Error(u"row %1 has no addressee"_s.arg(i));
    }
    r[u"5 one addressee chosen (slowest of 50)"_s].window.push_back(worst);

    t.restart();
    w->aZapisz->trigger();
    QApplication::processEvents();
    r[u"5 delivery of 50 saved (aZapisz)"_s].window.push_back(msSince(t));
    if (w->isVisible() || parcelsAbove(db, before) != deliveryCount)
        throw kalm::Error(u"the delivery was not saved"_s);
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
        for (int i = 0; i < deliveryCount; ++i) {
            q.addBindValue(u"BD%1-%2"_s.arg(run).arg(i, 3, 10, QLatin1Char('0')));
            q.addBindValue(1);
            q.addBindValue(1 + 4 * (i + 1));
            q.addBindValue(now);
            q.addBindValue(QVariant());
            if (!q.exec())
                throwOnError(q, u"insert"_s);
        }
        db.commit();
        r[u"5 delivery of 50 saved (aZapisz)"_s].direct.push_back(msSince(d));
    }
    execOrThrow(db, u"delete from Paczki where ID > "_s + QString::number(before));

    // What the main window does once the delivery window has closed. The list has the
    // delivery's rows appended in memory; the database no more, so it reads 5,000 again.
    t.restart();
    p.Form_Glowne->sqlPaczki->close();
    p.Form_Glowne->sqlPaczki->open();
    QApplication::processEvents();
    r[u"5 main list read again after delivery"_s].window.push_back(msSince(t));
    r[u"5 main list read again after delivery"_s].direct.push_back(
        runDirect(db, u"select * from Paczki where OdbiorcaID is NULL order by ID"_s));

    if (!ui.komunikaty.isEmpty())
        throw kalm::Error(u"a message came up during the delivery"_s);
}

void print(const char* kind, const Results& r, int runs)
{
    std::printf("\n%s, best of %d runs (median in brackets, the first run beside: the window's first "
                "showing); ms by the wall clock\n",
                kind, runs);
    std::printf("%-42s %18s %8s %16s %8s  %s\n", "step", "through the window", "1st run", "direct", "ratio",
                "< 100 ms");
    for (const QString& step : r.order) {
        const Figures& f = r.steps.at(step);
        const double w = best(f.window);
        char windowText[32];
        std::snprintf(windowText, sizeof windowText, "%8.2f (%7.2f)", w, median(f.window));
        char directText[32] = "-";
        char ratioText[16] = "-";
        if (!f.direct.empty()) {
            const double d = best(f.direct);
            std::snprintf(directText, sizeof directText, "%7.2f (%6.2f)", d, median(f.direct));
            std::snprintf(ratioText, sizeof ratioText, "%7.1f", w / d);
        }
        // A total over many scans is no single wait: each scan is one, and has its own line.
        const char* meets = step.contains(u"in all"_s) ? "(many waits)"
                            : w >= 100                 ? "NO"
                            : f.window.front() >= 100  ? "yes, not the 1st"
                                                       : "yes";
        std::printf("%-42s %18s %8.2f %16s %8s  %s\n", qPrintable(step), windowText, f.window.front(),
                    directText, ratioText, meets);
    }
    std::fflush(stdout);
}

int runKind(const QString& kind, const QString& file, int runs)
{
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

    QElapsedTimer t;
    t.start();
    Program program;
    std::printf("%-42s %8.1f ms\n", "windows built", msSince(t));
    Stanowisko& s = *program.Stan;
    t.restart();
    s.Polaczenie->open(params);
    std::printf("%-42s %8.1f ms\n", "connected", msSince(t));
    t.restart();
    s.WczytajOsoby();
    std::printf("%-42s %8.1f ms\n", "persons directory loaded (WczytajOsoby)", msSince(t));
    s.IdOperatora = 1;
    program.DevRUD3->ObslugaRUD3 = false;
    program.okna.Form_Powiadomienia->DoAdresata = false;
    t.restart();
    program.Form_Glowne->sqlPaczki->open();
    std::printf("%-42s %8.1f ms  (%d waiting)\n", "main list of waiting parcels opened", msSince(t),
                program.Form_Glowne->sqlPaczki->recordCount());
    std::fflush(stdout);

    Results r;
    for (int run = 0; run < runs; ++run) {
        handoutRun(program, *ui, r);
        deliveryRun(program, *ui, r, run);
    }
    print(pg ? "PostgreSQL" : "SQLite", r, runs);
    return 0;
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

// The handout's addressee gets its 20 parcels; anything a broken run left behind goes.
void prepareFile(const QString& file)
{
    sqlite3* h = nullptr;
    sprawdz(sqlite3_open(file.toUtf8().constData(), &h), h, "open");
    const QByteArray sql = "update Paczki set AdresatID = " + QByteArray::number(addresseeId) +
                           ", OperWydID = NULL, OdbiorcaID = NULL, DTWydania = NULL where ID in (" +
                           handoutIdList().toLatin1() + "); delete from Paczki where ID > " +
                           QByteArray::number(parcelCount) + ";";
    sprawdz(sqlite3_exec(h, sql.constData(), nullptr, nullptr, nullptr), h, "prepare");
    sqlite3_close(h);
}

} // namespace

int main(int argc, char** argv)
{
    kalm::db::pinSystemTimeZone();
    const kalm::bench::Otoczenie otoczenie;
    QApplication app(argc, argv);
    try {
        QStringList args = app.arguments();
        args.removeFirst();
        int runs = 5;
        if (args.size() >= 2 && args.at(0) == u"--runs"_s) {
            runs = std::max(1, args.at(1).toInt());
            args = args.mid(2);
        }
        if (args.size() >= 2 && args.at(0).startsWith(u"--kind="_s))
            return runKind(args.at(0).mid(7), args.at(1), runs);
        const QString file =
            !args.isEmpty() ? args.at(0) : QCoreApplication::applicationDirPath() + u"/kalm-biurko.sqlite"_s;
        // About 600 deliveries a day, every addressee in the directory.
        if (!QFileInfo::exists(file))
            kalm::bench::zbudujBaze(file,
                                    {personCount, parcelCount, waitingCount, 120000, 24000, 12, 10, false});
        prepareFile(file);
        QStringList kinds{u"sqlite"_s};
        if (!qEnvironmentVariableIsEmpty("KALM_PG_HOST")) {
            loadPostgres(file);
            kinds << u"pg"_s;
        } else {
            std::printf("KALM_PG_HOST is not set: no PostgreSQL run (tools/pg-server start DIR)\n");
        }
        int rc = 0;
        for (const QString& kind : kinds) {
            std::printf("\n-- %s\n", qPrintable(kind));
            std::fflush(stdout);
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedChannels);
            p.start(QCoreApplication::applicationFilePath(),
                    {u"--runs"_s, QString::number(runs), u"--kind="_s + kind, file});
            p.waitForFinished(-1);
            if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
                rc = 1;
        }
        if (kinds.size() > 1)
            pgAdmin(u"drop database if exists %1 with (force)"_s.arg(pgDatabase));
        return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(kalm::errorText(e)));
        return 1;
    }
}
