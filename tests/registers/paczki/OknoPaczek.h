#pragma once

#include "Srodowisko.h"
#include "Uslugi.h"

#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "platform/db/Database.h"
#include "platform/ui/Uklad.h"
#include "registers/Unit_Paczki.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTest>
#include <memory>
#include <optional>

namespace kalm::test {

// A parcel row with every column.
struct Paczka {
    QString kod;
    int adresat = 1;
    QDateTime dostawa;
    QString opis;
    int operDostawy = 1;
    std::optional<int> odbiorca; // set: handed out
    int operWydania = 1;
    QDateTime wydanie;
};

// The register window, built as the program builds it, on a workstation connected to a test
// database with persons 1 (the administrator, "Admin Adam") to `osob`, each "NazwiskoNN ImieNN"
// (NN from 02). The workstation keeps its windows' layout beside its settings file, as the
// program's does. The clock stands at the last second of January 2025, so that "now" is a
// month's edge.
struct OknoPaczek {
    std::unique_ptr<Srodowisko> env;
    std::unique_ptr<Uslugi> uslugi;
    std::unique_ptr<kalm::ui::StrazUkladu> strazUkladu;
    std::unique_ptr<TForm_Paczki> okno;
    TForm_Paczki* f = nullptr;

    static QDateTime teraz() { return QDateTime(QDate(2025, 1, 31), QTime(23, 59, 59)); }

    explicit OknoPaczek(int osob = 24)
    {
        UstawZegar(&OknoPaczek::teraz);
        env = std::make_unique<Srodowisko>();
        env->utworzBaze();
        env->dodajOsobe({QStringLiteral("Adam"), QStringLiteral("Admin"), QStringLiteral("admin"),
                         QStringLiteral("tajne"), true});
        for (int i = 2; i <= osob; ++i) {
            const QString nr = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
            env->dodajOsobe({QStringLiteral("Imie") + nr, QStringLiteral("Nazwisko") + nr});
        }
        uruchom();
    }
    ~OknoPaczek()
    {
        // A test may have ended the run first (to have its layout written).
        if (f && f->isVisible())
            f->reject();
        zakoncz();
        UstawZegar({});
    }

    // A run of the program on this workstation: what the window is built with, the layout
    // set up, the administrator logged in, and the register window.
    void uruchom()
    {
        uslugi = std::make_unique<Uslugi>();
        Stanowisko& s = uslugi->stan;
        kalm::ui::Uklad::ustawPlik(s.FolderUstawien() + QStringLiteral("uklad.ini"));
        strazUkladu = std::make_unique<kalm::ui::StrazUkladu>();
        QCoreApplication::instance()->installEventFilter(strazUkladu.get());
        s.Polaczenie()->open(env->parametryBazy());
        s.Zaloguj(1);
        s.UstawFolderProgramu(QStringLiteral(KALM_SOURCE_DIR "/templates/"));
        s.WczytajOsoby();
        okno = std::make_unique<TForm_Paczki>(s, uslugi->skaner);
        f = okno.get();
    }
    // The run's end, in the program's order: the window, the layout's guard, the workstation.
    void zakoncz()
    {
        f = nullptr;
        okno.reset();
        strazUkladu.reset();
        kalm::ui::Uklad::ustawPlik(QString());
        uslugi.reset();
    }

    static QString nazwa(int id)
    {
        return id == 1 ? QStringLiteral("Admin Adam")
                       : QStringLiteral("Nazwisko%1 Imie%1").arg(id, 2, 10, QLatin1Char('0'));
    }

    void dodaj(const Paczka& p)
    {
        env->baza().execute(
            {QStringLiteral(
                 "insert into Paczki (PKod, OperDostID, OperWydID, AdresatID, OdbiorcaID, DTDostawy, "
                 "DTWydania, Opis)"),
             QStringLiteral("values (:PKod, :OperDostID, :OperWydID, :AdresatID, :OdbiorcaID, :DTDostawy, "
                            ":DTWydania, :Opis)")},
            {{QStringLiteral(":PKod"), p.kod},
             {QStringLiteral(":OperDostID"), p.operDostawy},
             {QStringLiteral(":OperWydID"), p.odbiorca ? QVariant(p.operWydania) : QVariant()},
             {QStringLiteral(":AdresatID"), p.adresat},
             {QStringLiteral(":OdbiorcaID"), p.odbiorca ? QVariant(*p.odbiorca) : QVariant()},
             {QStringLiteral(":DTDostawy"), p.dostawa},
             {QStringLiteral(":DTWydania"), p.odbiorca ? QVariant(p.wydanie) : QVariant()},
             {QStringLiteral(":Opis"), p.opis.isNull() ? QVariant() : QVariant(p.opis)}});
    }

    bool pokaz()
    {
        f->show();
        return QTest::qWaitForWindowExposed(f);
    }
};

} // namespace kalm::test
