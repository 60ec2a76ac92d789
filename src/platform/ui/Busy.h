#pragma once

#include "platform/ui/Ui.h"

namespace kalm::ui {

// The hourglass for as long as the object lives: set when it is made and taken back when it
// goes, however the scope is left (a return, an error thrown), so no path leaves the hourglass
// behind for the rest of the session. Nests like setBusy.
class BusyCursor
{
public:
    BusyCursor() { ui().setBusy(true); }
    ~BusyCursor() { ui().setBusy(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace kalm::ui
