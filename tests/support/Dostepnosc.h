#pragma once

#include <QStringList>

class QWidget;

namespace kalm::test {

// The controls of window `okno` a person works with (buttons, edits, lists, grids, combo and
// spin boxes) that the keyboard cannot reach (not in the tab order and, for a button, no
// "&" key of its own) or that give assistive technology no name: "objectName: what is
// missing" for each. Labels are read through the accessibility interface too: a label
// showing text must be named by that text (a value named after its caption is never heard),
// and a value beside a caption ending in ":" must report that caption as its label.
// `pominiete`: object names reached another way on purpose (say, a drop button opened by a
// key of its summary). The number of controls looked at goes to `*sprawdzone`, so that a
// window with nothing found can be told apart.
QStringList brakiDostepnosci(QWidget* okno, const QStringList& pominiete = {}, int* sprawdzone = nullptr);

} // namespace kalm::test
