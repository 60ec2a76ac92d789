#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

struct ca_context;

namespace kalm::ui {

// The desk's two sounds, played as desktops play their event sounds: through libcanberra (the
// sound server, or ALSA directly), our own WAV files where they are installed, else the
// freedesktop sound theme's event. When nothing can play them, the system beep stands in.
// Playing returns at once: the sound goes on in libcanberra's own thread.
class Dzwieki
{
public:
    enum class Dzwiek { Sukces, Blad };

    // `folderProgramu`: where the WAV files are looked for (share/kalm/ beside the bin/ folder,
    // then the folder itself); `sygnal`: the beep, called in the thread that made this object.
    Dzwieki(const QString& folderProgramu, std::function<void()> sygnal);
    ~Dzwieki();
    Dzwieki(const Dzwieki&) = delete;
    Dzwieki& operator=(const Dzwieki&) = delete;

    // Starts the sound; false when the beep stood in.
    bool Graj(Dzwiek dzwiek);
    // Sounds played to their end.
    int Zagrane() const { return zagrane_.load(); }

    // The WAV file of a sound, or an empty text when neither place has it.
    static QString PlikDzwieku(const QString& folderProgramu, Dzwiek dzwiek);
    // The sound theme's event that stands for it.
    static const char* Zdarzenie(Dzwiek dzwiek);

private:
    static void koniec(ca_context* kontekst, uint32_t id, int blad, void* dane);

    QString folder_;
    std::function<void()> sygnal_;
    // Receives the beep of a sound that failed while playing, in the thread that made us.
    QObject odbiorca_;
    // The process's one context (see Dzwieki.cpp), once a sound was asked for.
    ca_context* kontekst_ = nullptr;
    // This object's number among the living ones: its sounds' id and the finish calls' key.
    uint32_t numer_ = 0;
    // Once no sound could be started, the beep stands in for the rest of the session: a desk
    // without an output would otherwise try (and log ALSA's complaint) at every sound.
    bool bezWyjscia_ = false;
    std::atomic<int> zagrane_{0};
};

} // namespace kalm::ui
