#include "notify/Unit_Powiadomienia.h"

#include "core/Ustawienia.h"
#include "platform/ini/IniFile.h"

#include <QTimer>

namespace {
const QString sekcjaPowiadomienia = QStringLiteral("PowiadomienieEMail");
const QString sekcjaTresci = QStringLiteral("TrescPowiadomienia");
const QString sekcjaSmtp = QStringLiteral("SMTP");
} // namespace

TForm_Powiadomienia::TForm_Powiadomienia(Okna& okna, QWidget* parent)
    : QDialog(parent), Timer1(new QTimer(this)), okna(okna)
{
    EMail.Temat = QStringLiteral("Powiadomienie o paczce");
    EMail.Tresc = QStringLiteral("Powiadomienie o paczce do odbioru w recepcji.");
    Timer1->setInterval(60000);
}

void TForm_Powiadomienia::WczytajUstawienia(const kalm::IniFile& ini)
{
    const QString& s = sekcjaPowiadomienia;
    DoAdresata = ini.readBool(s, QStringLiteral("DoAdresata"), false);
    PoStarcie = ini.readBool(s, QStringLiteral("PoStarcie"), false);
    Cyklicznie = ini.readBool(s, QStringLiteral("Cyklicznie"), false);
    CoGodz = ini.readInteger(s, QStringLiteral("CoGodz"), 5);
    PrzezSMTP = ini.readBool(s, QStringLiteral("PrzezSMTP"), false);
    EMail.Temat = ini.readString(s, QStringLiteral("Temat"), QStringLiteral("Powiadomienie o paczce"));
    UstawLicznik();

    EMail.Tresc =
        kalm::CzytajTresc(ini, sekcjaTresci, QStringLiteral("Powiadomienie o paczce do odbioru w recepcji."));

    const QString& m = sekcjaSmtp;
    SMTP.Adress = ini.readString(m, QStringLiteral("Adress"), QString());
    SMTP.Host = ini.readString(m, QStringLiteral("Host"), QString());
    SMTP.Port = ini.readInteger(m, QStringLiteral("Port"), 25);
    SMTP.SslTls = ini.readBool(m, QStringLiteral("SslTls"), false);
    SMTP.SslMethod = ini.readInteger(m, QStringLiteral("SslMethod"), 0);
    SMTP.User = ini.readString(m, QStringLiteral("User"), QString());
    SMTP.Passwd = kalm::DekodujHasloSmtp(ini.readString(m, QStringLiteral("Passwd"), QString()));
}

void TForm_Powiadomienia::ZapiszUstawienia(kalm::IniFile& ini) const
{
    const QString& s = sekcjaPowiadomienia;
    ini.writeBool(s, QStringLiteral("DoAdresata"), DoAdresata);
    ini.writeBool(s, QStringLiteral("PoStarcie"), PoStarcie);
    ini.writeBool(s, QStringLiteral("Cyklicznie"), Cyklicznie);
    ini.writeInteger(s, QStringLiteral("CoGodz"), CoGodz);
    ini.writeBool(s, QStringLiteral("PrzezSMTP"), PrzezSMTP);
    ini.writeString(s, QStringLiteral("Temat"), EMail.Temat);

    kalm::ZapiszTresc(ini, sekcjaTresci, EMail.Tresc);

    const QString& m = sekcjaSmtp;
    ini.writeString(m, QStringLiteral("Adress"), SMTP.Adress);
    ini.writeString(m, QStringLiteral("Host"), SMTP.Host);
    ini.writeInteger(m, QStringLiteral("Port"), SMTP.Port);
    ini.writeBool(m, QStringLiteral("SslTls"), SMTP.SslTls);
    ini.writeInteger(m, QStringLiteral("SslMethod"), SMTP.SslMethod);
    ini.writeString(m, QStringLiteral("User"), SMTP.User);
    ini.writeString(m, QStringLiteral("Passwd"), kalm::KodujHasloSmtp(SMTP.Passwd));
}

void TForm_Powiadomienia::UstawLicznik()
{
    if (Cyklicznie && !Timer1->isActive()) {
        LicznikGodz = CoGodz;
        LicznikMin = 0;
        Timer1->start();
    } else if (!Cyklicznie && Timer1->isActive()) {
        Timer1->stop();
    }
    PokazLicznik();
}

void TForm_Powiadomienia::PokazLicznik()
{
    Q_EMIT LicznikZmieniony(TekstLicznika());
}

QString TForm_Powiadomienia::TekstLicznika() const
{
    if (!Timer1->isActive())
        return QString();
    return QString::asprintf("%02d:%02d", LicznikGodz, LicznikMin);
}
