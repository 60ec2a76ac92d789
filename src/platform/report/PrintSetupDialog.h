#pragma once

#include "platform/report/PrintSettings.h"

#include <QDialog>

class QComboBox;
class QRadioButton;

namespace kalm::report {

// "Opcje wydruku": printer, preview or file (in the one file format offered).
class PrintSetupDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PrintSetupDialog(const PrintSettings& settings, QWidget* parent = nullptr);

    Destination destination() const;
    void setDestination(Destination destination);

private:
    void updateFormat();

    QRadioButton* printer_;
    QRadioButton* preview_;
    QRadioButton* file_;
    QComboBox* format_;
};

} // namespace kalm::report
