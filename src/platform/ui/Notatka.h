#pragma once

#include <QLabel>

namespace kalm::ui {

// One line that tells the operator what has just happened, for the desk that hears no sound:
// a refused code or card (highlighted) or a confirmation of finished work (plain). The text is
// also the label's accessible name, so that a screen reader reads it out when it changes.
class Notatka : public QLabel
{
    Q_OBJECT
public:
    explicit Notatka(QWidget* parent = nullptr);

    // A refusal: the code or card and why, on a light red ground.
    void odmowa(const QString& tekst);
    // Finished work, on the window's own ground.
    void informacja(const QString& tekst);
    // Nothing to say any more (the next good scan).
    void wyczysc();
    // Whether the note shown is a refusal.
    bool jestOdmowa() const { return odmowaPokazana; }
    // Hidden while there is nothing to say (a line of its own rather than a panel).
    void ukrywajPusta(bool ukrywaj);

private:
    void pokaz(const QString& tekst, bool odmowa);

    bool odmowaPokazana = false;
    bool ukrywana = false;
};

} // namespace kalm::ui
