#pragma once

#include <QString>

// What a class without windows may ask of the dialog layer: the shortcuts to the installed Ui
// (platform/ui/Ui.h), declared without any widget type.
namespace kalm::ui {

// Title of every plain message box.
QString applicationTitle();

// Shortcuts for the common calls.
void message(const QString& text);
void soundSuccess();
void soundFailure();
// A refusal the clerk must notice: the failure sound, and the text shown, as many desks have
// no sound.
void refusal(const QString& text);
// The desktop shell's "open" of a file or URL; false when the shell refused it.
bool shellOpen(const QString& target);

} // namespace kalm::ui
