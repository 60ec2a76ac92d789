#include "platform/ui/Dzwieki.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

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

Dzwieki::Dzwieki(const QString& folderProgramu, std::function<void()> sygnal)
    : folder_(folderProgramu), sygnal_(std::move(sygnal))
{}

Dzwieki::~Dzwieki()
{
#ifdef KALM_CANBERRA
    // Stops what still plays and waits for its threads, so no finish call comes after this.
    if (kontekst_)
        ca_context_destroy(kontekst_);
#endif
}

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
        ca_proplist* wlasnosci = nullptr;
        if (ca_context_create(&kontekst_) == CA_SUCCESS && ca_proplist_create(&wlasnosci) == CA_SUCCESS) {
            ca_proplist_sets(wlasnosci, CA_PROP_APPLICATION_NAME, "KALM");
            ca_proplist_sets(wlasnosci, CA_PROP_APPLICATION_ID, "com.example.kalm");
            ca_proplist_sets(wlasnosci, CA_PROP_APPLICATION_ICON_NAME, "kalm");
            ca_context_change_props_full(kontekst_, wlasnosci);
        }
        if (wlasnosci)
            ca_proplist_destroy(wlasnosci);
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
            wynik = ca_context_play_full(kontekst_, 0, wlasnosci, &Dzwieki::koniec, this);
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
    auto* dzwieki = static_cast<Dzwieki*>(dane);
    if (blad == CA_SUCCESS) {
        ++dzwieki->zagrane_;
        return;
    }
    // Cut short by the next sound or by the end of the program: nothing to make up for.
    if (blad == CA_ERROR_CANCELED || blad == CA_ERROR_DESTROYED)
        return;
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
