#include "parcels/Unit_Dostawa.h"
#include "ui_Unit_Dostawa.h"

#include "core/Odmiana.h"
#include "core/OknoGlowne.h"
#include "core/Prosby.h"
#include "core/Przewoznik.h"
#include "core/Stanowisko.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "notify/UslugaPowiadomien.h"
#include "parcels/OpisPaczki.h"
#include "platform/codepage/CodePage.h"
#include "platform/grid/GridColumns.h"
#include "platform/ui/DlugaLista.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Notatka.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Wyglad.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QShowEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <optional>

namespace kalm {

const QString TForm_Dostawa::TekstZlejCyfry = kalm::TekstZlejCyfry();

namespace {

QIcon ikonaWielokropka()
{
    QPixmap obraz(16, 16);
    obraz.fill(Qt::transparent);
    QPainter p(&obraz);
    p.setPen(QApplication::palette().color(QPalette::ButtonText));
    p.drawText(obraz.rect(), Qt::AlignCenter, QStringLiteral("…"));
    return QIcon(obraz);
}

// Tab or Shift+Tab (no Ctrl or Alt): its direction, forward or back.
std::optional<bool> tabulacja(const QEvent* zdarzenie)
{
    if (zdarzenie->type() != QEvent::KeyPress)
        return std::nullopt;
    const auto* klawisz = static_cast<const QKeyEvent*>(zdarzenie);
    if (klawisz->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return std::nullopt;
    if (klawisz->key() == Qt::Key_Backtab)
        return false;
    if (klawisz->key() == Qt::Key_Tab)
        return !(klawisz->modifiers() & Qt::ShiftModifier);
    return std::nullopt;
}

// The addressee list of a cell: closing its drop-down ends the edit, as a choice does.
class ListaAdresatow : public kalm::ui::DlugaLista
{
public:
    using DlugaLista::DlugaLista;
    std::function<void()> poZamknieciu;
    void showPopup() override
    {
        otwarta = true;
        DlugaLista::showPopup();
    }
    void hidePopup() override
    {
        DlugaLista::hidePopup();
        // Only the drop-down the operator opened; the editor going away closes nothing. Enter
        // in the list closes it before the highlighted item becomes the current one, so the
        // edit ends once that has happened.
        if (otwarta && poZamknieciu) {
            otwarta = false;
            QTimer::singleShot(0, this, [this] { poZamknieciu(); });
        }
    }

private:
    bool otwarta = false;
};

// The multi-line description, dropped down from its cell. Enter breaks the line, so
// Ctrl+Enter (or leaving it) ends the edit.
class MemoOpisu : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;
    std::function<void()> zatwierdz;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
            (e->modifiers() & Qt::ControlModifier)) {
            if (zatwierdz)
                zatwierdz();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
};

// The in-place editors: only the code, addressee and description of a row that holds a parcel
// are edited.
class EdytorKomorek : public QStyledItemDelegate
{
public:
    explicit EdytorKomorek(TForm_Dostawa* okno) : QStyledItemDelegate(okno), okno(okno) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override
    {
        auto* ja = const_cast<EdytorKomorek*>(this);
        if (!okno->Edytowalna(index.row(), index.column()))
            return nullptr;
        switch (index.column()) {
        case ModelDostawy::KolKod: {
            auto* e = new QLineEdit(parent);
            e->setMaxLength(kalm::Dostawa::DlugoscKodu);
            e->setAccessibleName(QStringLiteral("Kod paczki"));
            return e;
        }
        case ModelDostawy::KolAdresat: {
            auto* c = new ListaAdresatow(parent);
            c->addItems(okno->Adresaci());
            c->setAccessibleName(QStringLiteral("Adresat"));
            c->poZamknieciu = [ja, c] {
                Q_EMIT ja->commitData(c);
                Q_EMIT ja->closeEditor(c);
            };
            return c;
        }
        case ModelDostawy::KolOpis: {
            const QString tekst = index.data().toString();
            // A description with line breaks never goes into the one-line editor, which would
            // flatten them.
            if (okno->EdytorWielowierszowy() || tekst.contains(QLatin1Char('\n')) ||
                tekst.contains(QLatin1Char('\r'))) {
                auto* m = new MemoOpisu(parent);
                m->setTabChangesFocus(true);
                m->setAccessibleName(QStringLiteral("Opis"));
                OpisPaczki::Ogranicz(m);
                m->zatwierdz = [ja, m] {
                    Q_EMIT ja->commitData(m);
                    Q_EMIT ja->closeEditor(m);
                };
                return m;
            }
            auto* e = new QLineEdit(parent);
            e->setMaxLength(OpisPaczki::Limit);
            e->setAccessibleName(QStringLiteral("Opis"));
            QAction* wielokropek = e->addAction(ikonaWielokropka(), QLineEdit::TrailingPosition);
            wielokropek->setObjectName(QStringLiteral("aWielokropek"));
            wielokropek->setToolTip(QStringLiteral("Opis w wielu wierszach (F4)"));
            // The ellipsis by keyboard too.
            wielokropek->setShortcuts({QKeySequence(Qt::Key_F4), QKeySequence(Qt::ALT | Qt::Key_Down)});
            wielokropek->setShortcutContext(Qt::WidgetShortcut);
            QObject::connect(wielokropek, &QAction::triggered, okno,
                             kalm::ui::guarded(okno, &TForm_Dostawa::sgPaczki_OnEllipsClick));
            return e;
        }
        default:
            return nullptr;
        }
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* m = dynamic_cast<MemoOpisu*>(editor)) {
            m->setPlainText(OpisPaczki::DoEdycji(index.data().toString()));
            m->moveCursor(QTextCursor::End);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* m = dynamic_cast<MemoOpisu*>(editor)) {
            model->setData(index, OpisPaczki::Przytnij(m->toPlainText()));
            return;
        }
        if (auto* c = dynamic_cast<ListaAdresatow*>(editor)) {
            // The name and its identifier are written together here, whatever ended the edit:
            // a code scanned next copies both from this row at once.
            if (c->currentIndex() == 1) {
                // A new person is added in a window of its own once the editor has gone; until
                // then the row has no addressee.
                okno->Paczki().UstawAdresata(index.row(), 0, QString());
                const QPersistentModelIndex komorka(index);
                QTimer::singleShot(0, okno, [o = okno, komorka] {
                    kalm::ui::guard([&] {
                        if (komorka.isValid())
                            o->DodajAdresata(komorka.row());
                    });
                });
                return;
            }
            model->setData(index, c->currentText());
            kalm::ui::guard([&] { okno->sgPaczki_OnComboCloseUp(index.row()); });
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        if (dynamic_cast<MemoOpisu*>(editor)) {
            // Dropped down under the cell, as tall as six lines.
            QRect r = option.rect;
            r.setHeight(std::max(r.height(), editor->fontMetrics().lineSpacing() * 6 + 8));
            editor->setGeometry(r);
            editor->raise();
            return;
        }
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    }

    // Tab in an editor ends the edit and goes on to the next editable cell of the window's own
    // order, not to the next cell of the grid nor out of it.
    bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override
    {
        auto* edytor = qobject_cast<QWidget*>(obiekt);
        if (const std::optional<bool> naprzod = tabulacja(zdarzenie); edytor && naprzod) {
            Q_EMIT commitData(edytor);
            Q_EMIT closeEditor(edytor, QAbstractItemDelegate::NoHint);
            kalm::ui::guard([&] { okno->Tabulacja(*naprzod); });
            return true;
        }
        return QStyledItemDelegate::eventFilter(obiekt, zdarzenie);
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override
    {
        if (dynamic_cast<MemoOpisu*>(editor))
            okno->UstawEdytorWielowierszowy(false);
        QStyledItemDelegate::destroyEditor(editor, index);
    }

private:
    TForm_Dostawa* okno;
};

} // namespace

TForm_Dostawa::TForm_Dostawa(Stanowisko& stan, OknoGlowne& glowne, Prosby& prosby, TDevScanerCOMM& skaner,
                             kalm::UslugaPowiadomien& powiadomienia, QWidget* parent)
    : QDialog(parent), S(stan), Glowne(glowne), Program(prosby), DevScanerCOMM(skaner),
      Powiadomienia(powiadomienia), ui(std::make_unique<Ui::TForm_Dostawa>()), Dane(stan),
      Model(new ModelDostawy(Dane, this))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    sgPaczki = ui->sgPaczki;
    sgPaczki->setModel(Model);
    cbPowtarzajAdresata = ui->cbPowtarzajAdresata;
    aDodaj = ui->aDodaj;
    aUsun = ui->aUsun;
    aZapisz = ui->aZapisz;
    aZamknij = ui->aZamknij;
    aDodaj->setIcon(kalm::ui::themeIcon("list-add", QStyle::SP_FileDialogNewFolder));
    aUsun->setIcon(kalm::ui::themeIcon("list-remove", QStyle::SP_TrashIcon));
    aZapisz->setIcon(kalm::ui::themeIcon("document-save", QStyle::SP_DialogSaveButton));
    // The grid's pop-up menu.
    sgPaczki->addAction(aDodaj);
    sgPaczki->addAction(aUsun);
    // The tool bar's buttons take part in the tab order, so that each is reachable by keyboard.
    for (QAction* a : {aDodaj, aUsun, aZapisz})
        ui->tbNarzedzia->widgetForAction(a)->setFocusPolicy(Qt::TabFocus);
    setTabOrder(sgPaczki, ui->tbNarzedzia->widgetForAction(aDodaj));
    setTabOrder(ui->tbNarzedzia->widgetForAction(aDodaj), ui->tbNarzedzia->widgetForAction(aUsun));
    setTabOrder(ui->tbNarzedzia->widgetForAction(aUsun), ui->tbNarzedzia->widgetForAction(aZapisz));
    setTabOrder(ui->tbNarzedzia->widgetForAction(aZapisz), cbPowtarzajAdresata);

    const int szerokosci[] = {40, 150, 110, 200, 200};
    for (int k = 0; k < ModelDostawy::LiczbaKolumn; ++k)
        sgPaczki->setColumnWidth(
            k,
            kalm::grid::columnWidth(sgPaczki, szerokosci[k], Model->headerData(k, Qt::Horizontal).toString(),
                                    k == ModelDostawy::KolKod ? kalm::grid::widestCode : QString()));
    FSzerokoscKodu = sgPaczki->columnWidth(ModelDostawy::KolKod);
    // The window grows by the carrier's column, so that the description keeps its room.
    resize(width() + sgPaczki->columnWidth(ModelDostawy::KolPrzewoznik), height());
    kalm::grid::stretchLastColumn(sgPaczki);
    kalm::grid::showCutTextsAsTooltips(sgPaczki);
    sgPaczki->horizontalHeader()->setHighlightSections(false);
    sgPaczki->verticalHeader()->setDefaultSectionSize(sgPaczki->fontMetrics().height() + 8);
    sgPaczki->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    sgPaczki->setItemDelegate(new EdytorKomorek(this));
    kalm::ui::selectionGradient(sgPaczki);

    // A person added or changed anywhere shows in the addressee lists opened from now on.
    connect(&S, &Stanowisko::OsobyZmienione, this, kalm::ui::guarded([this] {
        if (isVisible())
            WypelnijAdresatow();
    }));
    connect(aDodaj, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Dostawa::aDodajExecute));
    connect(aUsun, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Dostawa::aUsunExecute));
    connect(aZapisz, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Dostawa::aZapiszExecute));
    connect(aZamknij, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Dostawa::aZamknijExecute));
    auto* aRozwin = new QAction(sgPaczki);
    aRozwin->setShortcuts({QKeySequence(Qt::Key_F4), QKeySequence(Qt::ALT | Qt::Key_Down)});
    aRozwin->setShortcutContext(Qt::WidgetShortcut);
    sgPaczki->addAction(aRozwin);
    connect(aRozwin, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Dostawa::RozwinKomorke));
    connect(sgPaczki->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            kalm::ui::guarded(this, &TForm_Dostawa::sgPaczki_OnEditingDone), Qt::QueuedConnection);
    connect(sgPaczki->selectionModel(), &QItemSelectionModel::currentChanged, this,
            kalm::ui::guarded(this, &TForm_Dostawa::UstawAkcje));
    sgPaczki->installEventFilter(this);
    // However a code comes into its cell (scanned, added or typed), the note follows its mark.
    connect(Model, &ModelDostawy::KodZmieniony, this, kalm::ui::guarded([this](int w) { KodWpisany(w); }));
    Notatka = new kalm::ui::Notatka(this);
    // A long code with its reason takes a second line rather than being cut.
    Notatka->setWordWrap(true);
    ui->layoutPaska->insertWidget(1, Notatka, 1);
    WyczyscSiatke();
}

TForm_Dostawa::~TForm_Dostawa() = default;

QString TForm_Dostawa::Komorka(int wiersz, int kolumna) const
{
    return Model->index(wiersz, kolumna).data().toString();
}

void TForm_Dostawa::UstawKomorke(int wiersz, int kolumna, const QString& tekst)
{
    Model->setData(Model->index(wiersz, kolumna), tekst);
}

int TForm_Dostawa::BiezacyWiersz() const
{
    return sgPaczki->currentIndex().row();
}

void TForm_Dostawa::UstawBiezaca(int wiersz, int kolumna)
{
    sgPaczki->setCurrentIndex(Model->index(wiersz, kolumna));
}

bool TForm_Dostawa::Edycja() const
{
    return sgPaczki->indexWidget(sgPaczki->currentIndex()) != nullptr;
}

bool TForm_Dostawa::Edytowalna(int wiersz, int kolumna) const
{
    return Model->flags(Model->index(wiersz, kolumna)).testFlag(Qt::ItemIsEditable);
}

void TForm_Dostawa::Tabulacja(bool naprzod)
{
    ZakonczEdycje();
    // Through the columns as the operator sees them: the carrier stands between code and addressee.
    const QHeaderView* naglowek = sgPaczki->horizontalHeader();
    const int kolumny = Model->columnCount();
    const QModelIndex biezaca = sgPaczki->currentIndex();
    int w = biezaca.row();
    int k = biezaca.column() < 0 ? -1 : naglowek->visualIndex(biezaca.column());
    if (w < 0 || k < 0) {
        w = naprzod ? 0 : Model->rowCount() - 1;
        k = naprzod ? -1 : kolumny;
    }
    for (;;) {
        k += naprzod ? 1 : -1;
        if (k >= kolumny) {
            k = 0;
            ++w;
        } else if (k < 0) {
            k = kolumny - 1;
            --w;
        }
        if (w < 0 || w >= Model->rowCount())
            break;
        if (Edytowalna(w, naglowek->logicalIndex(k))) {
            UstawBiezaca(w, naglowek->logicalIndex(k));
            sgPaczki->setFocus(naprzod ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
    // Past the last editable cell (or before the first) the focus moves on from the grid.
    sgPaczki->setFocus();
    focusNextPrevChild(naprzod);
}

bool TForm_Dostawa::eventFilter(QObject* obiekt, QEvent* zdarzenie)
{
    if (obiekt == sgPaczki) {
        if (const std::optional<bool> naprzod = tabulacja(zdarzenie)) {
            kalm::ui::guard([&] { Tabulacja(*naprzod); });
            return true;
        }
    }
    return QDialog::eventFilter(obiekt, zdarzenie);
}

int TForm_Dostawa::Lp(int wiersz) const
{
    return wiersz >= 0 && wiersz < Dane.Liczba() ? Dane[wiersz].lp : 0;
}

void TForm_Dostawa::WyczyscSiatke()
{
    ZakonczEdycje();
    Model->Wyczysc();
    UstawBiezaca(0, ModelDostawy::KolKod);
}

void TForm_Dostawa::ZakonczEdycje()
{
    if (QWidget* edytor = sgPaczki->indexWidget(sgPaczki->currentIndex())) {
        Q_EMIT sgPaczki->itemDelegate()->commitData(edytor);
        Q_EMIT sgPaczki->itemDelegate()->closeEditor(edytor);
    }
}

void TForm_Dostawa::RozwinKomorke()
{
    const QModelIndex komorka = sgPaczki->currentIndex();
    if (!komorka.isValid() || Edycja() ||
        (komorka.column() != ModelDostawy::KolAdresat && komorka.column() != ModelDostawy::KolOpis))
        return;
    sgPaczki->edit(komorka);
    QWidget* edytor = sgPaczki->indexWidget(komorka);
    if (auto* lista = qobject_cast<QComboBox*>(edytor))
        lista->showPopup();
    else if (QAction* wielokropek =
                 edytor ? edytor->findChild<QAction*>(QStringLiteral("aWielokropek")) : nullptr)
        wielokropek->trigger();
}

void TForm_Dostawa::WypelnijAdresatow()
{
    QStringList aktywni;
    S.ListaAktywnych(aktywni);
    FAdresaci = QStringList{QString(), QStringLiteral("Nowy użytkownik")} + aktywni;
}

void TForm_Dostawa::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window restored from the task bar keeps its rows; only a showing starts afresh.
    if (event->spontaneous())
        return;
    kalm::ui::guard([this] {
        FMemo = false;
        // A new delivery: no earlier save of it whose outcome is unknown.
        Model->Zacznij();
        WypelnijAdresatow();
        WyczyscSiatke();
        sgPaczki->setColumnWidth(ModelDostawy::KolKod, FSzerokoscKodu);
        Notatka->wyczysc();
        UstawAkcje();
        sgPaczki->setFocus();
        Skaner.emplace(DevScanerCOMM, S.Ustawienia().Skaner(),
                       [this](const QString& kod) { KodOdczytany(kod); });
    });
}

void TForm_Dostawa::reject()
{
    kalm::ui::guard([this] {
        ZakonczEdycje();
        if (Lp(0) != 0 && !Zapytaj(QStringLiteral("Czy zamknąć bez zapisu?")))
            return;
        QDialog::reject();
    });
}

void TForm_Dostawa::done(int result)
{
    kalm::ui::guard([this] { Skaner.reset(); });
    QDialog::done(result);
}

bool TForm_Dostawa::Zapytaj(const QString& pytanie)
{
    // A code scanned while the question is up waits for the answer: added to the rows kept,
    // or, when the window closes, handled by the window behind it. (A caller that has paused
    // the scanner already keeps it so.)
    const bool wstrzymany = Skaner && Skaner->Wstrzymana();
    Wstrzymaj(Skaner);
    const auto wznow = qScopeGuard([this, wstrzymany] {
        if (!wstrzymany)
            Wznow(Skaner);
    });
    return kalm::ui::ui().question(this, windowTitle(), pytanie,
                                   int(kalm::ui::Button::Yes) | int(kalm::ui::Button::No),
                                   kalm::ui::Button::No) == kalm::ui::Button::Yes;
}

bool TForm_Dostawa::ZapisacBezAdresata()
{
    const QList<int> bez = Dane.BezAdresata();
    if (bez.isEmpty())
        return true;
    // Named by number and code, so that each can be found; a long list only begins.
    constexpr int pokazane = 10;
    QStringList wiersze;
    for (qsizetype i = 0; i < std::min<qsizetype>(bez.size(), pokazane); ++i)
        wiersze << QStringLiteral("%1. %2").arg(Komorka(bez.at(i), ModelDostawy::KolLp),
                                                Komorka(bez.at(i), ModelDostawy::KolKod));
    if (bez.size() > pokazane)
        wiersze << QStringLiteral("… i %1 więcej").arg(bez.size() - pokazane);
    const QString pytanie =
        (bez.size() == 1 ? QStringLiteral("Paczka bez adresata:\n")
                         : QStringLiteral("Paczki bez adresata:\n")) +
        wiersze.join(QLatin1Char('\n')) +
        QStringLiteral("\n\nNikt nie dostanie o nich powiadomienia, a przy wydaniu nie znajdzie ich karta "
                       "żadnej osoby.\n\nCzy zapisać mimo to?");
    if (Zapytaj(pytanie))
        return true;
    // Back to the first of them, its addressee ready to be picked.
    UstawBiezaca(bez.first(), ModelDostawy::KolAdresat);
    sgPaczki->setFocus();
    return false;
}

void TForm_Dostawa::UstawAkcje()
{
    aUsun->setEnabled(Lp(std::max(BiezacyWiersz(), 0)) != 0);
    aZapisz->setEnabled(Dane.Kompletna());
}

void TForm_Dostawa::KodOdczytany(const QString& kod)
{
    kalm::ui::soundSuccess();
    DodajKod(kod);
    UstawAkcje();
}

void TForm_Dostawa::aDodajExecute()
{
    // A code scanned while the box is up waits for it and comes after the typed one.
    Wstrzymaj(Skaner);
    std::optional<QString> kod;
    {
        const auto wznow = qScopeGuard([this] { Wznow(Skaner); });
        kod = kalm::ui::ui().input(this, QStringLiteral("Dodaj paczkę"), QStringLiteral("Kod paczki:"),
                                   QString());
    }
    // A control character pasted with a code is invisible in the box and no part of the code.
    const QString tekst = kod ? kalm::codepage::removeControl(*kod).trimmed() : QString();
    if (!tekst.isEmpty())
        DodajKod(tekst);
    UstawAkcje();
}

void TForm_Dostawa::DodajKod(const QString& kod)
{
    if (!SprawdzKod(kod)) {
        ZakonczEdycje();
        const int cel = Model->Dodaj(kod, cbPowtarzajAdresata->isChecked(), std::max(BiezacyWiersz(), 0));
        UstawBiezaca(cel, ModelDostawy::KolAdresat);
    }
    Model->Numeruj();
}

bool TForm_Dostawa::SprawdzKod(const QString& kod)
{
    // The rows as they are now are drawn before the reception list is asked.
    if (kod.size() <= kalm::Dostawa::DlugoscKodu) {
        sgPaczki->viewport()->update();
        QCoreApplication::processEvents();
    }
    const std::optional<kalm::Dostawa::Odmowa> odmowa = Dane.Sprawdz(kod);
    if (!odmowa)
        return false;
    switch (odmowa->rodzaj) {
    case kalm::Dostawa::Odmowa::Niesprawdzony:
        Odmowa(Skaner, odmowa->powod);
        return true;
    case kalm::Dostawa::Odmowa::NaLiscie:
        // Shown, not taken: the next code still repeats the last added row's addressee.
        UstawBiezaca(odmowa->wiersz, std::max(sgPaczki->currentIndex().column(), 0));
        break;
    case kalm::Dostawa::Odmowa::ZaDlugi:
    case kalm::Dostawa::Odmowa::Czeka:
        break;
    }
    Odmow(kod, odmowa->powod);
    return true;
}

void TForm_Dostawa::Odmow(const QString& kod, const QString& powod)
{
    // A note rather than a message box: the scanner goes on reading, and the next parcel
    // scanned at once is taken as usual.
    Notatka->odmowa(kod + QStringLiteral(": ") + powod);
    kalm::ui::soundFailure();
}

void TForm_Dostawa::UsunWiersz(int wiersz)
{
    if (wiersz < 0 || wiersz >= Model->rowCount())
        return;
    ZakonczEdycje();
    Model->Usun(wiersz);
}

void TForm_Dostawa::KodWpisany(int wiersz)
{
    if (wiersz < 0 || wiersz >= Dane.Liczba())
        return;
    const kalm::Dostawa::Wiersz& p = Dane[wiersz];
    const QString kod = p.kod.trimmed();
    if (p.zlaCyfra)
        Notatka->odmowa(kod + QStringLiteral(": ") + TekstZlejCyfry);
    else if (!kod.isEmpty() && Notatka->jestOdmowa())
        Notatka->wyczysc();
    kalm::grid::growToFit(sgPaczki, ModelDostawy::KolKod, wiersz, wiersz);
}

void TForm_Dostawa::aUsunExecute()
{
    UsunWiersz(BiezacyWiersz());
    UstawAkcje();
}

void TForm_Dostawa::aZamknijExecute()
{
    reject();
}

void TForm_Dostawa::sgPaczki_OnEditingDone()
{
    UstawAkcje();
}

void TForm_Dostawa::sgPaczki_OnEllipsClick()
{
    const QModelIndex komorka = sgPaczki->currentIndex();
    ZakonczEdycje();
    QCoreApplication::processEvents();
    FMemo = true;
    sgPaczki->setCurrentIndex(komorka);
    sgPaczki->edit(komorka);
    if (!Edycja())
        FMemo = false;
}

void TForm_Dostawa::sgPaczki_OnComboCloseUp(int wiersz)
{
    if (wiersz < 0 || wiersz >= Model->rowCount())
        return;
    QString nazwa = Komorka(wiersz, ModelDostawy::KolAdresat);
    const qsizetype pozycja = nazwa.isEmpty() ? 0 : FAdresaci.indexOf(nazwa);
    if (pozycja == 1) {
        DodajAdresata(wiersz);
        return;
    }
    int id = 0;
    if (pozycja >= 2)
        id = S.IdOsoby(nazwa).toInt();
    else
        nazwa.clear();
    Model->UstawAdresata(wiersz, id, nazwa);
}

void TForm_Dostawa::DodajAdresata(int wiersz)
{
    if (wiersz < 0 || wiersz >= Model->rowCount())
        return;
    Stanowisko& s = S;
    // The person edit window is in front meanwhile: a code scanned now would land in the
    // grid behind it.
    Wstrzymaj(Skaner);
    const int id = Program.DodajOsobe(QString());
    Wznow(Skaner);
    QString nazwa;
    if (id != 0) {
        nazwa = s.NazwaOsoby(qint64(id));
        WypelnijAdresatow();
    }
    Model->UstawAdresata(wiersz, id, nazwa);
}

void TForm_Dostawa::aZapiszExecute()
{
    if (!aZapisz->isEnabled())
        return;
    ZakonczEdycje();
    UstawAkcje();
    if (!aZapisz->isEnabled())
        return;
    // From the question to the end of the save nothing scanned joins the rows being saved: it
    // waits, for these rows when the window stays, or for the window behind when it closes.
    Wstrzymaj(Skaner);
    const auto wznow = qScopeGuard([this] { Wznow(Skaner); });
    if (!ZapisacBezAdresata())
        return;
    kalm::ui::ui().setBusy(true);
    aZapisz->setEnabled(false);
    const auto koniec = [this] {
        aZapisz->setEnabled(true);
        kalm::ui::ui().setBusy(false);
    };
    try {
        QCoreApplication::processEvents();
        // Stored, it is saved whatever follows: a reception list that cannot be read after it is
        // only said, to be read again at the next need.
        const kalm::Dostawa::WynikZapisu wynik = Dane.Zapisz();
        if (!wynik.zapisano) {
            kalm::ui::message(wynik.blad);
            if (!wynik.uwaga.isEmpty())
                kalm::ui::message(wynik.uwaga);
        } else {
            Glowne.PokazNotatke(QStringLiteral("Zapisano ") + Liczba(Dane.Liczba(), QStringLiteral("paczkę"),
                                                                     QStringLiteral("paczki"),
                                                                     QStringLiteral("paczek")));
            const QString lista = wynik.adresy.join(QLatin1Char(';')).trimmed();
            // A notification that fails is said; the delivery is saved and the window closes.
            if (!lista.isEmpty() && Powiadomienia.Ustawienia().DoAdresata)
                kalm::ui::guard([&] { Powiadomienia.PowiadomAdresatow(lista); });
            WyczyscSiatke();
            accept();
            // Said once the window is gone: the delivery is saved, only the list lags.
            if (!wynik.uwaga.isEmpty())
                kalm::ui::message(wynik.uwaga);
        }
    } catch (...) {
        koniec();
        throw;
    }
    koniec();
}

} // namespace kalm
