#pragma once

#include "platform/ui/Ui.h"

#include <QDialog>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <optional>

namespace kalm::bench {

// Answers the program's dialogs with nobody at the desk: messages are printed and kept, so
// that no message stops a timed step and a benchmark can tell that one came.
class KonsolaUi : public ui::Ui
{
public:
    QStringList komunikaty;
    // The answer to every question; unset: the question's default button.
    std::optional<ui::Button> odpowiedz;
    // What a save dialog chooses.
    QString plik;
    // Runs a dialog of the program's own; unset: the dialog is refused at once.
    std::function<int(QDialog&)> okno;

    void message(const QString& text) override
    {
        komunikaty << text;
        std::printf("  message: %s\n",
                    qPrintable(QString(text).replace(QLatin1Char('\n'), QLatin1String(" / "))));
    }
    ui::Button question(QWidget*, const QString&, const QString&, int, ui::Button domyslny) override
    {
        return odpowiedz.value_or(domyslny);
    }
    std::optional<QString> input(QWidget*, const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return plik;
    }
    void soundSuccess() override {}
    void soundFailure() override {}
    bool shellOpen(const QString&) override { return false; }
    void setBusy(bool) override {}
    int execDialog(QDialog& dialog) override { return okno ? okno(dialog) : int(QDialog::Rejected); }
};

} // namespace kalm::bench
