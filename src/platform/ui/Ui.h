#pragma once

#include "platform/ui/Komunikaty.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QDialog;

namespace kalm::ui {

enum class Button { None = 0, Ok = 1, Yes = 2, No = 4, Cancel = 8 };

// Everything modal that is not one of our own windows goes through this interface:
// the program installs QtUi, the tests a scripted one that answers from a queue.
class Ui
{
public:
    virtual ~Ui() = default;

    // Plain message box titled "KALM - Skadrel" with an OK button.
    virtual void message(const QString& text) = 0;
    // Question box titled with the asking window's caption; `buttons` is a set of Button values.
    virtual Button question(QWidget* parent, const QString& title, const QString& text, int buttons,
                            Button defaultButton) = 0;
    // Input box; nullopt when cancelled.
    virtual std::optional<QString> input(QWidget* parent, const QString& caption, const QString& prompt,
                                         const QString& initial) = 0;
    // File dialogs; an empty text when cancelled. `filter` uses Qt's "Pliki CSV (*.csv)" form.
    // The open dialog accepts existing files only; the save dialog adds `defaultSuffix` to a
    // name without one and asks before overwriting.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& filter,
                                 const QString& defaultSuffix) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                 const QString& defaultSuffix, const QString& initialName) = 0;
    // The system's exclamation sound (a successful search) and the default beep (a failed one).
    virtual void soundSuccess() = 0;
    virtual void soundFailure() = 0;
    // The desktop shell's "open" of a file or URL; false when the shell refused it.
    virtual bool shellOpen(const QString& target) = 0;
    // Hourglass over the whole application; calls nest.
    virtual void setBusy(bool busy) = 0;
    // A modal dialog of a platform layer (the print setup, the system's print dialog, the report
    // preview), ready built: runs it and returns its result (QDialog::Accepted or Rejected).
    virtual int execDialog(QDialog& dialog) = 0;
};

// The installed implementation. Before anything is installed, a QtUi is created on first use.
Ui& ui();
// Installs `impl` and returns the previous one.
std::unique_ptr<Ui> install(std::unique_ptr<Ui> impl);

} // namespace kalm::ui
