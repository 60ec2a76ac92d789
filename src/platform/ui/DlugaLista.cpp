#include "platform/ui/DlugaLista.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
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

// How many of the longest names are measured: a name is rarely wider than one with more
// characters, and a little room is added for it.
constexpr int mierzonych = 32;

} // namespace

DlugaLista::DlugaLista(QWidget* parent)
    : QComboBox(parent), styl_(new StylListy(QApplication::style()->name()))
{
    setStyle(styl_);
    if (auto* lista = qobject_cast<QListView*>(view()))
        lista->setUniformItemSizes(true);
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
    QComboBox::showPopup();
}

void DlugaLista::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        szerokosc_ = -1;
    QComboBox::changeEvent(event);
}

} // namespace kalm::ui
