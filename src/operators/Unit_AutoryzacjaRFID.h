#pragma once

#include "devices/Dzierzawa.h"

#include <QDialog>
#include <QList>
#include <memory>
#include <optional>

class QTimer;
namespace Ui {
class TForm_AutoryzacjaRFID;
}

namespace kalm {

class Stanowisko;
class TDevRUD3;

namespace ui {
class Notatka;
}

// The recipient confirms a handout with his or her own card: OK is possible only while the
// last card read belongs to an active person, whose ID the caller then takes from IdOdbiorcy.
class TForm_AutoryzacjaRFID : public QDialog
{
    Q_OBJECT
public:
    TForm_AutoryzacjaRFID(Stanowisko& stan, TDevRUD3& czytnik, QWidget* parent = nullptr);
    ~TForm_AutoryzacjaRFID() override;

    void KartaOdczytana(const QString& nrKarty);
    void tmrSprawdzObsluge_OnTimer();
    // OK: a recipient who is neither the addressee of every parcel nor authorised by them is
    // not refused, but must be confirmed once more, by a question whose default is No.
    void btnOkClick();

    void done(int result) override;

    // How many parcels the recipient confirms, set by the caller before showing; shown under
    // the name (the row is hidden for 0).
    int IloscPaczek = 0;
    // The addressees of the parcels (IDs, 0 for none), set by the caller before showing: a
    // card of somebody else who has no authorisation of theirs is named in the window.
    QList<qint64> Adresaci;
    int IdOdbiorcy = 0;
    // The card that confirmed, as read; empty while no card of an active person was read.
    QString NrKarty;
    // Checks once, shortly after showing, whether cards are handled at all.
    QTimer* tmrSprawdzObsluge;
    // The last refused card, until a card of an active person is read; or whom the card's
    // owner is no addressee nor authorised for.
    kalm::ui::Notatka* Notatka;
    // Whom the last card's owner collects for without being addressee or authorised, as the
    // window says it ("Kowalski Jan nie jest adresatem ani upoważnionym dla: Nowak Anna");
    // empty when nobody.
    QString BezUpowaznienia;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Stanowisko& S;
    TDevRUD3& DevRUD3;
    std::unique_ptr<Ui::TForm_AutoryzacjaRFID> ui;
    // Held while the window is shown: the recipient's card comes here.
    std::optional<DzierzawaCzytnika> Czytnik;
    // Whether the database keeps authorisations, asked at each showing.
    bool FUpowaznienia = false;
};

} // namespace kalm
