#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

namespace kalm::bench {

// What a benchmark that builds the workstation sets up before its application object: windows
// offscreen unless a platform is asked for, and the workstation's settings folder somewhere
// private, so that a run never touches the user's own settings. Made before the application
// object, kept to the end.
class Otoczenie
{
public:
    explicit Otoczenie(bool okna = true)
    {
        if (okna && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", ustawienia.path().toLocal8Bit());
    }

private:
    QTemporaryDir ustawienia;
};

} // namespace kalm::bench
