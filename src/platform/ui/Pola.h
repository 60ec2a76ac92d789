#pragma once

class QLineEdit;

namespace kalm::ui {

// A password field: every typed character shows as "*", whatever the desktop's style draws.
void maskPassword(QLineEdit* edit);

} // namespace kalm::ui
