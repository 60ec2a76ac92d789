#pragma once

#include "stores/StatystykiPaczek.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>

class QChart;
class QChartView;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimer;
namespace Ui {
class TForm_Statystyki;
}

namespace kalm {

class Stanowisko;

// The desk's figures over a chosen period, as four charts: parcels delivered and handed out
// per day, the parcels waiting by age, the median wait for a handout per week and the
// deliveries by carrier. Each chart is saved as a picture or its numbers as a CSV file.
class TForm_Statystyki : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_Statystyki(Stanowisko& stan, QWidget* parent = nullptr);
    ~TForm_Statystyki() override;

    enum Wykres { Dni, Wiek, Mediana, Przewoznicy, IleWykresow };

    // Reads the figures of the period chosen and draws the charts again; a period that ends
    // before it begins is refused with a note and the charts stay as they were.
    void Odswiez();
    // The picture of a chart or its numbers to a file chosen in a save dialog.
    void ZapiszPng(Wykres w);
    void ZapiszCsv(Wykres w);

    // Deliveries by the carrier the program tells from each code, the most first (ties by
    // name); codes no carrier's shape fits count as "Nierozpoznany".
    static QList<QPair<QString, int>> PoPrzewoznikach(const QStringList& kody);

    // What each chart shows, as its CSV file holds it.
    struct Tabela {
        QString tytul;
        QStringList naglowki;
        QList<QStringList> wiersze;
    };
    const Tabela& TabelaWykresu(Wykres w) const { return tabele[w]; }
    QChartView* Widok(Wykres w) const { return widoki[w]; }

    QDateEdit* dtpOd;
    QDateEdit* dtpDo;
    QLabel* lblUwaga;
    QTimer* timerOdswiez; // a period typed digit by digit is read once, when the typing stops

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Rysuj(Wykres w, QChart* wykres);
    QString NazwaPliku(Wykres w, const QString& rozszerzenie) const;
    void OkresZmieniony();

    Stanowisko& S;
    std::unique_ptr<Ui::TForm_Statystyki> ui;
    QChartView* widoki[IleWykresow] = {};
    QPushButton* przyciskiPng[IleWykresow] = {};
    QPushButton* przyciskiCsv[IleWykresow] = {};
    Tabela tabele[IleWykresow];
    // The dates set by the window itself read nothing.
    bool ustawiam = false;
};

} // namespace kalm
