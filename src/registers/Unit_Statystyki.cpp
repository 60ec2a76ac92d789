/*
 * Statistics over parcels for a chosen period, the last 30 days on each opening. One retried
 * database read fetches four sets of figures, and each set is drawn as a chart in its own view and
 * kept as a table of text for that chart's CSV export. A change to either date restarts a
 * single-shot timer, so an edit made in several steps refreshes once, while `ustawiam` keeps the
 * dates set in code from starting it. Each chart has a PNG button, which grabs its view, and a CSV
 * button, which writes its table; both propose a name built from the chart and the period.
 */
#include "registers/Unit_Statystyki.h"
#include "ui_Unit_Statystyki.h"

#include "core/Przewoznik.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "platform/error/Error.h"
#include "platform/file/File.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Uklad.h"
#include "registers/EksportCSV.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QDateTimeAxis>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>

namespace kalm {

namespace {

// Numbers in the files and on the charts as a Polish reader writes them, whatever the
// workstation's own settings.
const QLocale& polski()
{
    // A function-local static, built on the first call and shared by every chart and file after
    // that.
    static const QLocale l(QLocale::Polish, QLocale::Poland);
    return l;
}

// Seconds as hours with one decimal and a decimal comma: for example 5400 seconds gives 1.5 hours,
// written "1,5".
QString godziny(double sekundy)
{
    return polski().toString(sekundy / 3600.0, 'f', 1);
}

QChart* nowyWykres(const QString& tytul)
{
    // The chart belongs to the caller until Rysuj hands it to a view, which deletes the chart it
    // replaces.
    auto* c = new QChart;
    c->setTitle(tytul);
    // Without animation a rebuilt chart appears at once in its final state.
    c->setAnimationOptions(QChart::NoAnimation);
    // Axis and bar labels with a decimal comma, as the rest of the desk writes numbers.
    c->setLocalizeNumbers(true);
    c->setLocale(polski());
    c->legend()->setAlignment(Qt::AlignBottom);
    return c;
}

// With the numbers localized the charts take only floating formats: "%d" would leave the axis
// bare, so whole numbers are "%.0f".
QValueAxis* osLiczb(QChart* c, double najwiecej, const QString& format)
{
    auto* os = new QValueAxis;
    os->setLabelFormat(format);
    // The range is at least 0 to 1, so a chart of all zeros still has a usable axis.
    // applyNiceNumbers then rounds the ends, so the top can lie above `najwiecej`.
    os->setRange(0, std::max(1.0, najwiecej));
    os->applyNiceNumbers();
    c->addAxis(os, Qt::AlignLeft);
    return os;
}

} // namespace

// The widgets are copied into arrays indexed by Wykres, so every later step works by chart index
// from 0 to IleWykresow. The tables' rows stay empty until the first Odswiez.
TForm_Statystyki::TForm_Statystyki(Stanowisko& stan, QWidget* parent)
    : QDialog(parent), S(stan), ui(std::make_unique<Ui::TForm_Statystyki>())
{
    ui->setupUi(this);
    dtpOd = ui->dtpOd;
    dtpDo = ui->dtpDo;
    lblUwaga = ui->lblUwaga;
    widoki[Dni] = ui->cvDni;
    widoki[Wiek] = ui->cvWiek;
    widoki[Mediana] = ui->cvMediana;
    widoki[Przewoznicy] = ui->cvPrzewoznicy;
    przyciskiPng[Dni] = ui->btnDniPng;
    przyciskiPng[Wiek] = ui->btnWiekPng;
    przyciskiPng[Mediana] = ui->btnMedianaPng;
    przyciskiPng[Przewoznicy] = ui->btnPrzewoznicyPng;
    przyciskiCsv[Dni] = ui->btnDniCsv;
    przyciskiCsv[Wiek] = ui->btnWiekCsv;
    przyciskiCsv[Mediana] = ui->btnMedianaCsv;
    przyciskiCsv[Przewoznicy] = ui->btnPrzewoznicyCsv;

    // Each table holds a title, the CSV headers and its rows. The number of headers must match the
    // cells each row gets in Odswiez, because ZapiszCsv reads cell k of every row for header k.
    tabele[Dni] = {QStringLiteral("Paczki dostarczone i wydane"),
                   {QStringLiteral("Dzień"), QStringLiteral("Dostarczone"), QStringLiteral("Wydane")},
                   {}};
    tabele[Wiek] = {QStringLiteral("Paczki oczekujące według wieku"),
                    {QStringLiteral("Wiek"), QStringLiteral("Paczki")},
                    {}};
    tabele[Mediana] = {
        QStringLiteral("Mediana czasu od dostawy do wydania"),
        {QStringLiteral("Tydzień od"), QStringLiteral("Wydane"), QStringLiteral("Mediana (godz.)")},
        {}};
    tabele[Przewoznicy] = {QStringLiteral("Dostawy według przewoźnika"),
                           {QStringLiteral("Przewoźnik"), QStringLiteral("Dostawy")},
                           {}};

    // The dates as the register and its grid show them, in the calendar of the Polish locale.
    for (QDateEdit* d : {dtpOd, dtpDo}) {
        d->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
        connect(d, &QDateEdit::dateChanged, this, kalm::ui::guarded([this] { OkresZmieniony(); }));
    }
    // Each date change restarts this timer, so the refresh runs 400 ms after the last change
    // rather than once per change.
    timerOdswiez = new QTimer(this);
    timerOdswiez->setSingleShot(true);
    timerOdswiez->setInterval(400);
    connect(timerOdswiez, &QTimer::timeout, this, kalm::ui::guarded(this, &TForm_Statystyki::Odswiez));

    for (int w = 0; w < IleWykresow; ++w) {
        // The chart's index is captured by value, so each button's lambda keeps its own chart.
        const auto wykres = Wykres(w);
        // A chart is a picture: the keyboard goes from button to button.
        widoki[w]->setFocusPolicy(Qt::NoFocus);
        widoki[w]->setAccessibleName(tabele[w].tytul);
        widoki[w]->setRenderHint(QPainter::Antialiasing);
        widoki[w]->setMinimumSize(320, 220);
        for (QPushButton* b : {przyciskiPng[w], przyciskiCsv[w]})
            b->setAccessibleDescription(tabele[w].tytul);
        connect(przyciskiPng[w], &QPushButton::clicked, this,
                kalm::ui::guarded([this, wykres] { ZapiszPng(wykres); }));
        connect(przyciskiCsv[w], &QPushButton::clicked, this,
                kalm::ui::guarded([this, wykres] { ZapiszCsv(wykres); }));
    }
    connect(ui->btnZamknij, &QPushButton::clicked, this, &QDialog::reject);
}

TForm_Statystyki::~TForm_Statystyki() = default;

void TForm_Statystyki::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each opening shows the last 30 days, today included.
    const QDate dzis = kalm::Dzis();
    // Both dates are set under `ustawiam`, so OkresZmieniony starts no timer. The refresh below
    // then runs at once, and the timer is stopped first so that no earlier pending start adds a
    // second refresh.
    ustawiam = true;
    dtpOd->setDate(dzis.addDays(-29));
    dtpDo->setDate(dzis);
    ustawiam = false;
    timerOdswiez->stop();
    kalm::ui::guard([this] { Odswiez(); });
}

void TForm_Statystyki::hideEvent(QHideEvent* event)
{
    // A date changed just before closing is not read for a window no longer shown.
    timerOdswiez->stop();
    QDialog::hideEvent(event);
}

void TForm_Statystyki::OkresZmieniony()
{
    // Only changes made by the user start the delayed refresh.
    if (!ustawiam)
        timerOdswiez->start();
}

// Codes are counted first, so each distinct code is looked up in the carrier table only once. For
// example, codes A, A, B, with A belonging to carrier X and B to none, give X: 2 and
// "Nierozpoznany": 1. The result is sorted by count, largest first, with ties ordered by name in
// locale order.
QList<QPair<QString, int>> TForm_Statystyki::PoPrzewoznikach(const QStringList& kody)
{
    // A code delivered again counts again, and is told once.
    QHash<QString, int> ileKodow;
    for (const QString& k : kody)
        ++ileKodow[k];
    const kalm::Przewoznicy& tabela = kalm::Przewoznicy::Programu();
    QHash<QString, int> ile;
    for (auto it = ileKodow.cbegin(); it != ileKodow.cend(); ++it) {
        QString nazwa = tabela.Przewoznik(it.key());
        if (nazwa.isEmpty())
            nazwa = QStringLiteral("Nierozpoznany");
        ile[nazwa] += it.value();
    }
    QList<QPair<QString, int>> wynik;
    for (auto it = ile.cbegin(); it != ile.cend(); ++it)
        wynik.append({it.key(), it.value()});
    std::sort(wynik.begin(), wynik.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first.localeAwareCompare(b.first) < 0;
    });
    return wynik;
}

// Every chart and table is rebuilt from one read. When "Od" is after "Do" only the warning
// changes, and the charts and tables keep the previous period's figures.
void TForm_Statystyki::Odswiez()
{
    timerOdswiez->stop();
    const QDate od = dtpOd->date(), do_ = dtpDo->date();
    if (od > do_) {
        lblUwaga->setText(
            QStringLiteral("Data „Od” jest późniejsza niż data „Do”: wykresy pokazują poprzedni okres."));
        return;
    }
    lblUwaga->clear();
    kalm::StatystykiPaczek st(*S.Polaczenie());
    QList<kalm::StatystykiPaczek::Dzien> dni;
    kalm::StatystykiPaczek::Oczekujace wiek;
    QList<kalm::StatystykiPaczek::Tydzien> tygodnie;
    QStringList kody;
    try {
        // All four queries go through a single readRetrying call, and each assignment replaces the
        // whole variable.
        S.Polaczenie()->readRetrying([&] {
            dni = st.PoDniach(od, do_);
            // The waiting parcels' ages are counted from today, not from the chosen period.
            wiek = st.CzekajacePoWieku(kalm::Dzis());
            tygodnie = st.MedianaPoTygodniach(od, do_);
            kody = st.KodyDostarczonych(od, do_);
        });
    } catch (const std::exception& e) {
        // Any failure is rethrown as kalm::Error, with the cause's text appended.
        throw kalm::Error(QStringLiteral("Nie można odczytać statystyk paczek:\n") + kalm::errorText(e));
    }
    const auto iso = [](const QDate& d) { return d.toString(Qt::ISODate); };

    {
        Tabela& t = tabele[Dni];
        t.wiersze.clear();
        QChart* c = nowyWykres(t.tytul);
        auto* dostarczone = new QLineSeries;
        dostarczone->setName(QStringLiteral("Dostarczone"));
        auto* wydane = new QLineSeries;
        wydane->setName(QStringLiteral("Wydane"));
        int najwiecej = 0;
        for (const auto& d : dni) {
            t.wiersze.append({iso(d.dzien), QString::number(d.dostarczone), QString::number(d.wydane)});
            // QDateTimeAxis places points by milliseconds since the epoch, so each day is its
            // midnight in that scale.
            const auto x = double(d.dzien.startOfDay().toMSecsSinceEpoch());
            dostarczone->append(x, d.dostarczone);
            wydane->append(x, d.wydane);
            najwiecej = std::max({najwiecej, d.dostarczone, d.wydane});
        }
        // Points of a short period are seen one by one; a long one is a line.
        dostarczone->setPointsVisible(dni.size() <= 62);
        wydane->setPointsVisible(dni.size() <= 62);
        c->addSeries(dostarczone);
        c->addSeries(wydane);
        auto* osDni = new QDateTimeAxis;
        osDni->setFormat(QStringLiteral("dd-MM"));
        // Half a day each side, so that a period of one day has room.
        osDni->setRange(od.startOfDay().addSecs(-12 * 3600), do_.startOfDay().addSecs(12 * 3600));
        // One tick more than there are days, capped at 8: for example, 3 days give 4 ticks and 30
        // days give 8.
        osDni->setTickCount(std::min(8, int(dni.size()) + 1));
        c->addAxis(osDni, Qt::AlignBottom);
        QValueAxis* osY = osLiczb(c, najwiecej, QStringLiteral("%.0f"));
        for (QLineSeries* s : {dostarczone, wydane}) {
            s->attachAxis(osDni);
            s->attachAxis(osY);
        }
        Rysuj(Dni, c);
    }
    {
        Tabela& t = tabele[Wiek];
        const QStringList kosze = {QStringLiteral("dziś"), QStringLiteral("1–3 dni"),
                                   QStringLiteral("4–7 dni"), QStringLiteral("starsze")};
        // The four counts are in the same order as `kosze`, so row i, bar i and category i match.
        const int liczby[] = {wiek.dzis, wiek.doTrzech, wiek.doSiedmiu, wiek.starsze};
        t.wiersze.clear();
        auto* zbior = new QBarSet(QStringLiteral("Oczekujące"));
        for (int i = 0; i < 4; ++i) {
            t.wiersze.append({kosze[i], QString::number(liczby[i])});
            *zbior << liczby[i];
        }
        QChart* c = nowyWykres(t.tytul + QStringLiteral(" (stan na dziś)"));
        auto* seria = new QBarSeries;
        seria->append(zbior);
        seria->setLabelsVisible(true);
        c->addSeries(seria);
        auto* osX = new QBarCategoryAxis;
        osX->append(kosze);
        c->addAxis(osX, Qt::AlignBottom);
        QValueAxis* osY =
            osLiczb(c, *std::max_element(std::begin(liczby), std::end(liczby)), QStringLiteral("%.0f"));
        seria->attachAxis(osX);
        seria->attachAxis(osY);
        c->legend()->hide();
        Rysuj(Wiek, c);
    }
    {
        Tabela& t = tabele[Mediana];
        t.wiersze.clear();
        auto* zbior = new QBarSet(QStringLiteral("Mediana (godz.)"));
        QStringList tygodnieOsi;
        double najwiecej = 0;
        for (const auto& w : tygodnie) {
            // The CSV row gets the week's Monday as an ISO date, the count given out, and the
            // median in hours with a decimal comma.
            t.wiersze.append({iso(w.poniedzialek), QString::number(w.wydane), godziny(w.medianaSekund)});
            tygodnieOsi << w.poniedzialek.toString(QStringLiteral("dd-MM"));
            *zbior << w.medianaSekund / 3600.0;
            najwiecej = std::max(najwiecej, w.medianaSekund / 3600.0);
        }
        QChart* c = nowyWykres(t.tytul + QStringLiteral(" (godz.)"));
        auto* seria = new QBarSeries;
        seria->append(zbior);
        seria->setLabelsVisible(true);
        // Labels keep at most three significant digits: for example, 12.345 hours shows as 12.3.
        seria->setLabelsPrecision(3);
        c->addSeries(seria);
        auto* osX = new QBarCategoryAxis;
        osX->setTitleText(QStringLiteral("tydzień od poniedziałku"));
        osX->append(tygodnieOsi);
        c->addAxis(osX, Qt::AlignBottom);
        QValueAxis* osY = osLiczb(c, najwiecej, QStringLiteral("%.1f"));
        seria->attachAxis(osX);
        seria->attachAxis(osY);
        c->legend()->hide();
        Rysuj(Mediana, c);
    }
    {
        Tabela& t = tabele[Przewoznicy];
        t.wiersze.clear();
        auto* seria = new QPieSeries;
        const QList<QPair<QString, int>> dane = PoPrzewoznikach(kody);
        // The total is a qint64, so `ile * 20` below is compared without overflow.
        qint64 wszystkie = 0;
        for (const auto& para : dane)
            wszystkie += para.second;
        for (const auto& [nazwa, ile] : dane) {
            t.wiersze.append({nazwa, QString::number(ile)});
            QPieSlice* kawalek = seria->append(QStringLiteral("%1: %2").arg(nazwa).arg(ile), ile);
            // The legend names every carrier with its count; a slice carries its share, and only
            // a slice of a twentieth or more: the thin ones lie side by side (largest first), and
            // their labels would overlap.
            kawalek->setLabelVisible(qint64(ile) * 20 >= wszystkie);
        }
        QChart* c = nowyWykres(t.tytul);
        c->addSeries(seria);
        c->legend()->setAlignment(Qt::AlignRight);
        c->legend()->show();
        // The legend takes the names; the slices are then labelled with their shares, short
        // enough not to be cut beside the pie.
        const QList<QLegendMarker*> opisy = c->legend()->markers(seria);
        const QList<QPieSlice*> kawalki = seria->slices();
        for (qsizetype i = 0; i < kawalki.size(); ++i) {
            const QString nazwa = kawalki[i]->label();
            // percentage() is a fraction from 0 to 1: for example, 0.254 is labelled "25%".
            kawalki[i]->setLabel(polski().toString(kawalki[i]->percentage() * 100, 'f', 0) + u'%');
            if (i < opisy.size())
                opisy[i]->setLabel(nazwa);
        }
        Rysuj(Przewoznicy, c);
    }
}

void TForm_Statystyki::Rysuj(Wykres w, QChart* wykres)
{
    // The view gives up its chart without deleting it.
    QChart* poprzedni = widoki[w]->chart();
    widoki[w]->setChart(wykres);
    // The old chart is deleted only after the view has taken the new one, and it is no longer
    // attached to anything.
    delete poprzedni;
}

QString TForm_Statystyki::NazwaPliku(Wykres w, const QString& rozszerzenie) const
{
    // The names are indexed by Wykres, in the same order as the enum.
    static const char* const nazwy[] = {"dostawy-i-wydania", "oczekujace", "mediana-wydania", "przewoznicy"};
    // For example, the waiting-parcels chart as PNG gives "oczekujace_<Od>_<Do>.png", with both
    // dates in ISO form.
    return QStringLiteral("%1_%2_%3.%4")
        .arg(QLatin1String(nazwy[w]), dtpOd->date().toString(Qt::ISODate),
             dtpDo->date().toString(Qt::ISODate), rozszerzenie);
}

void TForm_Statystyki::ZapiszPng(Wykres w)
{
    const QString plik =
        kalm::ui::saveFileNameInLastFolder(this, QStringLiteral("Zapisz wykres jako PNG"),
                                           QStringLiteral("Obrazy PNG (*.png);;Wszystkie pliki (*.*)"),
                                           QStringLiteral("png"), NazwaPliku(w, QStringLiteral("png")));
    if (plik.isEmpty())
        return;
    QByteArray bajty;
    QBuffer bufor(&bajty);
    bufor.open(QIODevice::WriteOnly);
    // The view is rendered to a pixmap and encoded into memory first, so a failed encoding throws
    // before any file is touched.
    if (!widoki[w]->grab().save(&bufor, "PNG"))
        throw kalm::Error(QStringLiteral("Nie można utworzyć obrazu wykresu."));
    // Written whole or not at all: an earlier file of the name stays as it was on a failure.
    kalm::file::AtomicWriter out(plik);
    out.write(bajty);
    out.commit();
    lblUwaga->setText(QStringLiteral("Zapisano plik PNG: ") + QDir::toNativeSeparators(plik));
}

void TForm_Statystyki::ZapiszCsv(Wykres w)
{
    const QString plik =
        kalm::ui::saveFileNameInLastFolder(this, QStringLiteral("Zapisz dane wykresu jako CSV"),
                                           QStringLiteral("Pliki CSV (*.csv);;Wszystkie pliki (*.*)"),
                                           QStringLiteral("csv"), NazwaPliku(w, QStringLiteral("csv")));
    if (plik.isEmpty())
        return;
    const Tabela& t = tabele[w];
    // The cells come from the table of the last refresh, read by row and column through the
    // accessor.
    ZapiszCSV(plik, t.naglowki, int(t.wiersze.size()), [&t](int r, int k) { return t.wiersze.at(r).at(k); });
    // The status line shows the path with the platform's own separators.
    lblUwaga->setText(QStringLiteral("Zapisano plik CSV: ") + QDir::toNativeSeparators(plik));
}

} // namespace kalm
