#include "platform/ui/DlugaLista.h"

#include "platform/ui/Wyszukiwanie.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QListView>
#include <QProxyStyle>
#include <QScreen>
#include <algorithm>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace kalm::ui {

namespace {

// The application's style, but a combo box with it drops its list down below the box.
class StylListy : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The drop-down's list, whose type-ahead does not mind diacritics (the closed box's typing
// goes through it too).
class WidokListy : public QListView
{
public:
    using QListView::QListView;
    void keyboardSearch(const QString& search) override
    {
        if (!model())
            return;
        const int w = szukanie_.szukaj(*model(), currentIndex().row(), search, modelColumn());
        if (w >= 0)
            setCurrentIndex(model()->index(w, modelColumn(), rootIndex()));
    }

private:
    SzukanieWpisywaniem szukanie_;
};

// How many of the longest names are measured: a name is rarely wider than one with more
// characters, and a little room is added for it.
constexpr int mierzonych = 32;

} // namespace

DlugaLista::DlugaLista(QWidget* parent)
    : QComboBox(parent), styl_(new StylListy(QApplication::style()->name()))
{
    setStyle(styl_);
    auto* lista = new WidokListy(this);
    lista->setUniformItemSizes(true);
    setView(lista);
    obserwuj();
}

DlugaLista::~DlugaLista()
{
    // The widget still uses its style while it is taken down.
    setStyle(nullptr);
    delete styl_;
}

void DlugaLista::obserwuj()
{
    for (auto& c : polaczenia_)
        disconnect(c);
    obserwowany_ = model();
    szerokosc_ = -1;
    if (!obserwowany_)
        return;
    const auto zmiana = [this] { szerokosc_ = -1; };
    QAbstractItemModel* m = obserwowany_;
    polaczenia_[0] = connect(m, &QAbstractItemModel::rowsInserted, this, zmiana);
    polaczenia_[1] = connect(m, &QAbstractItemModel::rowsRemoved, this, zmiana);
    polaczenia_[2] = connect(m, &QAbstractItemModel::modelReset, this, zmiana);
    polaczenia_[3] = connect(m, &QAbstractItemModel::dataChanged, this, zmiana);
    polaczenia_[4] = connect(m, &QAbstractItemModel::layoutChanged, this, zmiana);
    polaczenia_[5] = connect(m, &QAbstractItemModel::rowsMoved, this, zmiana);
}

int DlugaLista::szerokoscListy()
{
    if (model() != obserwowany_)
        obserwuj();
    if (szerokosc_ < 0) {
        // The longest names by their number of characters, found without measuring any.
        using Dlugosc = std::pair<qsizetype, int>;
        std::priority_queue<Dlugosc, std::vector<Dlugosc>, std::greater<>> najdluzsze;
        for (int i = 0, n = count(); i < n; ++i) {
            najdluzsze.emplace(itemText(i).size(), i);
            if (najdluzsze.size() > mierzonych)
                najdluzsze.pop();
        }
        const QFontMetrics fm(view()->font());
        int tekst = 0;
        for (; !najdluzsze.empty(); najdluzsze.pop())
            tekst = std::max(tekst, fm.horizontalAdvance(itemText(najdluzsze.top().second)));
        QStyle* s = view()->style();
        const int margines = 2 * (s->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view()) + 1) +
                             2 * view()->frameWidth() +
                             s->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view()) +
                             2 * fm.averageCharWidth();
        szerokosc_ = tekst + margines;
    }
    int w = std::max(szerokosc_, width());
    if (const QScreen* ekran = screen())
        w = std::min(w, ekran->availableGeometry().width());
    return w;
}

void DlugaLista::showPopup()
{
    view()->window()->setMinimumWidth(szerokoscListy());
    const int wiersz = edycja_ ? wierszZPoczatkiem(*model(), wpisane(), 0, modelColumn()) : -1;
    QComboBox::showPopup();
    // At the name the typed text begins, not at the one chosen before.
    if (wiersz >= 0) {
        const QModelIndex i = model()->index(wiersz, modelColumn(), rootModelIndex());
        view()->setCurrentIndex(i);
        view()->scrollTo(i, QAbstractItemView::PositionAtCenter);
    }
}

void DlugaLista::showEvent(QShowEvent* event)
{
    podlaczEdycje();
    QComboBox::showEvent(event);
}

void DlugaLista::podlaczEdycje()
{
    QLineEdit* e = lineEdit();
    if (!e || e == edycja_)
        return;
    edycja_ = e;
    // The completion is this box's own, blind to diacritics.
    setCompleter(nullptr);
    e->installEventFilter(this);
    connect(e, &QLineEdit::textEdited, this, &DlugaLista::uzupelnij);
}

namespace {
bool wpisujeZnak(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const QString t = static_cast<const QKeyEvent*>(event)->text();
    return !t.isEmpty() && t.at(0).isPrint();
}
} // namespace

bool DlugaLista::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edycja_ && event->type() == QEvent::KeyPress)
        znak_ = wpisujeZnak(event);
    return QComboBox::eventFilter(watched, event);
}

QString DlugaLista::wpisane() const
{
    if (!edycja_)
        return QString();
    return edycja_->hasSelectedText() ? edycja_->text().left(edycja_->selectionStart()) : edycja_->text();
}

void DlugaLista::uzupelnij(const QString& tekst)
{
    QLineEdit* e = edycja_;
    // Only a character typed at the end is completed: not a deletion, nor typing inside.
    const bool znak = znak_;
    znak_ = false;
    if (!e || !znak || e->cursorPosition() != tekst.size())
        return;
    const int wiersz = wierszZPoczatkiem(*model(), tekst, 0, modelColumn());
    if (wiersz < 0)
        return;
    const QString nazwa = itemText(wiersz);
    setCurrentIndex(wiersz);
    if (e->text() != nazwa)
        e->setText(nazwa);
    // The cursor after what was typed, the rest selected.
    e->setSelection(int(nazwa.size()), int(tekst.size() - nazwa.size()));
}

void DlugaLista::keyPressEvent(QKeyEvent* event)
{
    podlaczEdycje();
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && edycja_ && !view()->isVisible() && edycja_->hasSelectedText() &&
        edycja_->selectionEnd() == edycja_->text().size()) {
        // Enter takes the completion; the name is then whole.
        edycja_->deselect();
        edycja_->setCursorPosition(int(edycja_->text().size()));
        event->accept();
        return;
    }
    znak_ = wpisujeZnak(event);
    QComboBox::keyPressEvent(event);
    znak_ = false;
}

void DlugaLista::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        szerokosc_ = -1;
    QComboBox::changeEvent(event);
}

} // namespace kalm::ui
