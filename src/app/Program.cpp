#include "app/Program.h"

#include "app/Instrukcja.h"
#include "app/Unit_BazaDanych.h"
#include "app/Unit_Glowne.h"
#include "app/Unit_OProgramie.h"
#include "core/BledyUrzadzen.h"
#include "core/Prosby.h"
#include "core/Przewoznik.h"
#include "core/Stanowisko.h"
#include "devices/Unit_DevRUD3.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "notify/Unit_Opcje.h"
#include "notify/Unit_Powiadomienia.h"
#include "notify/UslugaPowiadomien.h"
#include "operators/Unit_AutoryzacjaRFID.h"
#include "operators/Unit_Logowanie.h"
#include "operators/Unit_NieznanaKartaRFID.h"
#include "operators/Unit_ZmianaHasla.h"
#include "parcels/Unit_Dostawa.h"
#include "parcels/Unit_EdycjaPaczki.h"
#include "parcels/Unit_Wydanie.h"
#include "platform/locale/Polski.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Uklad.h"
#include "registers/Unit_Osoby.h"
#include "registers/Unit_OsobyEdycja.h"
#include "registers/Unit_OsobyImport.h"
#include "registers/Unit_Paczki.h"
#include "registers/Unit_Statystyki.h"

#include <QCoreApplication>
#include <QTimer>

namespace kalm {

namespace {
template <typename T, typename... A> T* utworz(std::vector<std::unique_ptr<QObject>>& obiekty, A&&... a)
{
    auto* o = new T(std::forward<A>(a)...);
    obiekty.emplace_back(o);
    return o;
}

class ProsbyProgramu final : public Prosby
{
public:
    explicit ProsbyProgramu(const Program& p) : p(p) {}
    int DodajOsobe(const QString& nrKarty) override { return p.okna.Form_Osoby->DodajOsobe(nrKarty); }

private:
    const Program& p;
};
} // namespace

Program::Program()
{
    // Before any window is built: the date fields take their calendars from the default.
    kalm::usePolishLocale();
    // What goes wrong with the scanner or the card reader is shown as any other message; a
    // code or card a window refuses is heard and seen.
    ujscia = std::make_unique<kalm::urzadzenia::Ujscia>(kalm::ui::message, kalm::ui::refusal);
    // The order matters: each is built after what it is given, and destroyed before it.
    // The windows belong to the main window, so that only it stands on the task bar.
    Stan = utworz<Stanowisko>(obiekty);
    // The directory is read in a worker at start; when neither it nor the read again could
    // get it, the clerk learns why names and cards are not found.
    QObject::connect(Stan, &Stanowisko::OsobyNieWczytane, Stan, kalm::ui::guarded([](const QString& blad) {
                         kalm::ui::message(QStringLiteral("Nie można odczytać listy osób:\n") + blad);
                     }));
    // A carriers' table the administrator broke is named at once: carriers are told by the
    // built-in table meanwhile, which would otherwise pass unnoticed.
    const QString blad = QCoreApplication::instance() ? kalm::Przewoznicy::BladWczytania() : QString();
    if (!blad.isEmpty())
        QTimer::singleShot(0, Stan, kalm::ui::guarded([blad] {
                               kalm::ui::message(blad +
                                                 QStringLiteral("\nPrzewoźnicy są rozpoznawani według tabeli "
                                                                "wbudowanej w program."));
                           }));
    // The windows' layout is this workstation's own, kept beside its settings file.
    kalm::ui::Uklad::ustawPlik(
        Stan->FolderUstawien().isEmpty() ? QString() : Stan->FolderUstawien() + QStringLiteral("uklad.ini"));
    strazUkladu = std::make_unique<kalm::ui::StrazUkladu>();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(strazUkladu.get());
    // The shipped manual, where "Pomoc → Instrukcja" looks for it.
    QString instrukcja;
    QString bladInstrukcji;
    if (QCoreApplication::instance() && !Stan->FolderUstawien().isEmpty()) {
        instrukcja = ZnajdzInstrukcje(QCoreApplication::applicationDirPath());
        OdswiezInstrukcje(instrukcja, Stan->FolderUstawien(), &bladInstrukcji);
    }
    DevRUD3 = utworz<TDevRUD3>(obiekty);
    DevScanerCOMM = utworz<TDevScanerCOMM>(obiekty);
    prosby = std::make_unique<ProsbyProgramu>(*this);
    Form_Glowne = utworz<TForm_Glowne>(obiekty, *Stan, *DevRUD3, *DevScanerCOMM);
    Stanowisko& s = *Stan;
    OknoGlowne& glowne = *Form_Glowne;
    okna.Form_BazaDanych = utworz<TForm_BazaDanych>(obiekty, s, Form_Glowne);
    // The notifications outlive every window that uses them.
    okna.Powiadomienia = utworz<kalm::UslugaPowiadomien>(obiekty, s);
    kalm::UslugaPowiadomien& powiadomienia = *okna.Powiadomienia;
    okna.Form_Powiadomienia = utworz<TForm_Powiadomienia>(obiekty, powiadomienia, Form_Glowne);
    okna.Form_Opcje = utworz<TForm_Opcje>(obiekty, s, *DevRUD3, *DevScanerCOMM, powiadomienia, Form_Glowne);
    Form_OsobyEdycja = utworz<TForm_OsobyEdycja>(obiekty, s, *DevRUD3, Form_Glowne);
    okna.Form_OsobyImport = utworz<TForm_OsobyImport>(obiekty, s, Form_Glowne);
    okna.Form_Osoby = utworz<TForm_Osoby>(obiekty, s, glowne, *DevRUD3, *Form_OsobyEdycja,
                                          *okna.Form_OsobyImport, Form_Glowne);
    Form_AutoryzacjaRFID = utworz<TForm_AutoryzacjaRFID>(obiekty, s, *DevRUD3, Form_Glowne);
    Form_NieznanaKartaRFID = utworz<TForm_NieznanaKartaRFID>(obiekty, s, *prosby, Form_Glowne);
    okna.Form_Logowanie = utworz<TForm_Logowanie>(obiekty, s, *DevRUD3, Form_Glowne);
    okna.Form_ZmianaHasla = utworz<TForm_ZmianaHasla>(obiekty, s, Form_Glowne);
    okna.Form_Paczki = utworz<TForm_Paczki>(obiekty, s, *DevScanerCOMM, Form_Glowne);
    okna.Form_Statystyki = utworz<TForm_Statystyki>(obiekty, s, Form_Glowne);
    okna.Form_Dostawa =
        utworz<TForm_Dostawa>(obiekty, s, glowne, *prosby, *DevScanerCOMM, powiadomienia, Form_Glowne);
    okna.Form_Wydanie = utworz<TForm_Wydanie>(obiekty, s, glowne, *DevRUD3, *DevScanerCOMM,
                                              *Form_AutoryzacjaRFID, *Form_NieznanaKartaRFID, Form_Glowne);
    okna.Form_EdycjaPaczki = utworz<TForm_EdycjaPaczki>(obiekty, s, powiadomienia, Form_Glowne);
    okna.Form_OProgramie = utworz<TForm_OProgramie>(obiekty, Form_Glowne);
    Form_Glowne->UstawOkna(okna);
    // A settings folder that could not take the manual (a full disk): said once, and F1 opens
    // the shipped copy.
    if (!bladInstrukcji.isEmpty()) {
        Form_Glowne->InstrukcjaZainstalowana = instrukcja;
        // What it means first: a long note is cut at the window's edge.
        Form_Glowne->PokazNotatke(
            QStringLiteral("F1 otwiera instrukcję zainstalowaną z programem, bo nie udało "
                           "się jej skopiować do folderu ustawień: ") +
            bladInstrukcji);
    }
    // A desk whose settings name no database has never been set up (no settings file, or a
    // first start declined): before it first connects, the database window proposes a
    // database of its own and can create it. Declined again, nothing is tried.
    Form_Glowne->PrzedPierwszymPolaczeniem = [this] {
        if (Stan->BazaWskazana())
            return false;
        // Typing, not waiting: no hourglass over the window.
        kalm::ui::ui().setBusy(false);
        const bool ok = okna.Form_BazaDanych->PierwszeUruchomienie();
        kalm::ui::ui().setBusy(true);
        return ok;
    };
    klawiszPomocy = std::make_unique<KlawiszPomocy>(Form_Glowne->aInstrukcja);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(klawiszPomocy.get());
}

Program::~Program()
{
    // The windows go first, latest built first, then the main window, the devices and the
    // shared state.
    while (!obiekty.empty())
        obiekty.pop_back();
    klawiszPomocy.reset();
    strazUkladu.reset();
    kalm::ui::Uklad::ustawPlik(QString());
    ujscia.reset();
}

} // namespace kalm
