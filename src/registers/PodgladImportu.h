#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QTableView;

namespace kalm {

struct PlanImportu;

class ModelPodgladu;

// What a persons import is about to change, shown before anything is written: the counts at
// the top, then person by person each field that changes, old value and new, in a list that
// scrolls however long the file; "Zapisz" writes exactly that, "Anuluj" nothing. Persons the
// file leaves as they are are listed on request.
class PodgladImportu : public QDialog
{
    Q_OBJECT

public:
    PodgladImportu(const kalm::PlanImportu& plan, QWidget* parent = nullptr);
    ~PodgladImportu() override;

    // "Nowe osoby: 2, zmienione: 1, bez zmian: 5."
    static QString Liczby(const kalm::PlanImportu& plan);
    // The names of the fields as shown, in the order of ZapisOsob::Pole.
    static QString NazwaPola(int pole);

    QLabel* lblLiczby;
    QCheckBox* cbBezZmian;
    QTableView* tvZmiany;

private:
    ModelPodgladu* model;
};

} // namespace kalm
