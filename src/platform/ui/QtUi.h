#pragma once

#include "platform/ui/Ui.h"

#include <memory>

namespace kalm::ui {

class Dzwieki;

// The real dialogs, sounds and shell of the desktop.
class QtUi : public Ui
{
public:
    QtUi();
    ~QtUi() override;

    void message(const QString& text) override;
    Button question(QWidget* parent, const QString& title, const QString& text, int buttons,
                    Button defaultButton) override;
    std::optional<QString> input(QWidget* parent, const QString& caption, const QString& prompt,
                                 const QString& initial) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& filter,
                         const QString& defaultSuffix) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& filter,
                         const QString& defaultSuffix, const QString& initialName) override;
    void soundSuccess() override;
    void soundFailure() override;
    bool shellOpen(const QString& target) override;
    void setBusy(bool busy) override;
    int execDialog(QDialog& dialog) override;

private:
    Dzwieki& dzwieki();

    // Made at the first sound: a desk that never sounds opens no audio output.
    std::unique_ptr<Dzwieki> dzwieki_;
};

} // namespace kalm::ui
