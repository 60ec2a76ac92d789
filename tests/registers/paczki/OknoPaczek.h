#pragma once

#include "Srodowisko.h"

#include "app/Program.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "platform/db/Database.h"
#include "registers/Unit_Paczki.h"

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

// A fresh program connected to a test database with persons 1 (the administrator, "Admin
// Adam") to `osob`, each "NazwiskoNN ImieNN" (NN from 02), and the register window. The clock
// stands at the last second of January 2025, so that "now" is a month's edge.
struct OknoPaczek {
    std::unique_ptr<Srodowisko> env;
    std::unique_ptr<Program> p;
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
        p = std::make_unique<Program>();
        Stanowisko& s = *p->okna.Stan;
        s.ADOConnection1->open(env->parametryBazy());
        s.IdOperatora = 1;
        s.FolderProgramu = QStringLiteral(KALM_SOURCE_DIR "/templates/");
        s.WczytajOsoby();
        f = p->okna.Form_Paczki;
    }
    ~OknoPaczek()
    {
        // A test may have ended the program first (to have its layout written).
        if (p && f->isVisible())
            f->reject();
        UstawZegar({});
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
