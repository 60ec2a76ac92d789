#include "platform/ui/Dzwieki.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <cstdint>
#include <map>
#include <mutex>

#ifdef KALM_CANBERRA
#include <canberra.h>
#endif

namespace kalm::ui {

namespace {

QString nazwaPliku(Dzwieki::Dzwiek dzwiek)
{
    return dzwiek == Dzwieki::Dzwiek::Sukces ? QStringLiteral("sukces.wav") : QStringLiteral("blad.wav");
}

} // namespace

#ifdef KALM_CANBERRA

namespace {

// One libcanberra context for the whole process, never destroyed. Destroying a context unloads
// its output module while the module's player thread may still be finishing a sound, which
// crashes that thread; the program's sounds need one context anyway. The finish calls find
// their object by number here, so one that arrives after the object is gone finds nothing.
struct Wspolne {
    std::mutex blokada;
    ca_context* kontekst = nullptr;
    bool utworzony = false;
    uint32_t nastepny = 1;
    std::map<uint32_t, Dzwieki*> zywe;
};

Wspolne& wspolne()
{
    static auto* w = new Wspolne;
    return *w;
}

ca_context* kontekstProcesu()
{
    Wspolne& w = wspolne();
    const std::lock_guard zamek(w.blokada);
    if (!w.utworzony) {
        w.utworzony = true;
        ca_proplist* wlasnosci = nullptr;
        if (ca_context_create(&w.kontekst) == CA_SUCCESS && ca_proplist_create(&wlasnosci) == CA_SUCCESS) {
            ca_proplist_sets(wlasnosci, CA_PROP_APPLICATION_NAME, "KALM");
            ca_proplist_sets(wlasnosci, CA_PROP_APPLICATION_ID, "com.example.kalm");
            ca_proplist_sets(wlasnosci, CA_PROP_APPLICATION_ICON_NAME, "kalm");
            ca_context_change_props_full(w.kontekst, wlasnosci);
        }
        if (wlasnosci)
            ca_proplist_destroy(wlasnosci);
    }
    return w.kontekst;
}

} // namespace

Dzwieki::Dzwieki(const QString& folderProgramu, std::function<void()> sygnal)
    : folder_(folderProgramu), sygnal_(std::move(sygnal))
{
    Wspolne& w = wspolne();
    const std::lock_guard zamek(w.blokada);
    numer_ = w.nastepny++;
    w.zywe.emplace(numer_, this);
}

Dzwieki::~Dzwieki()
{
    Wspolne& w = wspolne();
    {
        const std::lock_guard zamek(w.blokada);
        w.zywe.erase(numer_);
    }
    // Outside the lock: cancelling may call the finish call at once, which takes it.
    if (kontekst_)
        ca_context_cancel(kontekst_, numer_);
}

#else

Dzwieki::Dzwieki(const QString& folderProgramu, std::function<void()> sygnal)
    : folder_(folderProgramu), sygnal_(std::move(sygnal))
{}

Dzwieki::~Dzwieki() = default;

#endif

QString Dzwieki::PlikDzwieku(const QString& folderProgramu, Dzwiek dzwiek)
{
    const QDir folder(folderProgramu);
    for (const QString& wzgledna : {QStringLiteral("../share/kalm/"), QString()}) {
        const QString sciezka = QDir::cleanPath(folder.filePath(wzgledna + nazwaPliku(dzwiek)));
        if (QFileInfo::exists(sciezka))
            return sciezka;
    }
    return {};
}

// Success is a job done; a failure the plain bell, as the desktop's default beep.
const char* Dzwieki::Zdarzenie(Dzwiek dzwiek)
{
    return dzwiek == Dzwiek::Sukces ? "complete" : "bell";
}

#ifdef KALM_CANBERRA

bool Dzwieki::Graj(Dzwiek dzwiek)
{
    if (!bezWyjscia_ && !kontekst_) {
        kontekst_ = kontekstProcesu();
        if (!kontekst_)
            bezWyjscia_ = true;
    }
    int wynik = CA_ERROR_NODRIVER;
    if (!bezWyjscia_) {
        ca_proplist* wlasnosci = nullptr;
        if ((wynik = ca_proplist_create(&wlasnosci)) == CA_SUCCESS) {
            ca_proplist_sets(wlasnosci, CA_PROP_MEDIA_ROLE, "event");
            // One or the other: libcanberra plays the theme's sound for an event it knows, and
            // the file only for one it does not.
            const QString plik = PlikDzwieku(folder_, dzwiek);
            if (!plik.isEmpty())
                ca_proplist_sets(wlasnosci, CA_PROP_MEDIA_FILENAME, QFile::encodeName(plik).constData());
            else
                ca_proplist_sets(wlasnosci, CA_PROP_EVENT_ID, Zdarzenie(dzwiek));
            wynik = ca_context_play_full(kontekst_, numer_, wlasnosci, &Dzwieki::koniec,
                                         reinterpret_cast<void*>(static_cast<uintptr_t>(numer_)));
            ca_proplist_destroy(wlasnosci);
        }
        if (wynik != CA_SUCCESS) {
            qWarning("Sound not played (%s): the beep stands in from now on", ca_strerror(wynik));
            bezWyjscia_ = true;
        }
    }
    if (wynik != CA_SUCCESS && sygnal_)
        sygnal_();
    return wynik == CA_SUCCESS;
}

// Called in libcanberra's thread when a sound has ended.
void Dzwieki::koniec(ca_context*, uint32_t, int blad, void* dane)
{
    // Cut short by the next sound or by the end of the program: nothing to make up for.
    if (blad == CA_ERROR_CANCELED || blad == CA_ERROR_DESTROYED)
        return;
    Wspolne& w = wspolne();
    const std::lock_guard zamek(w.blokada);
    const auto znaleziony = w.zywe.find(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dane)));
    if (znaleziony == w.zywe.end())
        return;
    Dzwieki* dzwieki = znaleziony->second;
    if (blad == CA_SUCCESS) {
        ++dzwieki->zagrane_;
        return;
    }
    // The receiver goes with the object, and the beep with it if it has not run yet.
    QMetaObject::invokeMethod(
        &dzwieki->odbiorca_,
        [dzwieki] {
            if (dzwieki->sygnal_)
                dzwieki->sygnal_();
        },
        Qt::QueuedConnection);
}

#else

// Without libcanberra (Windows) the beep is the sound.
bool Dzwieki::Graj(Dzwiek)
{
    if (sygnal_)
        sygnal_();
    return false;
}

void Dzwieki::koniec(ca_context*, uint32_t, int, void*) {}

#endif

} // namespace kalm::ui
