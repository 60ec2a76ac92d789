/*
 * Tests finding the shipped manual next to the program and copying a newer manual into the
 * settings folder. Every test function and data row gets its own root under one shared temporary
 * directory. That root holds a settings folder and two release copies of the manual with different
 * contents, and Uklad is pointed at a uklad.ini inside the settings folder until cleanup resets
 * it. The checks cover when OdswiezInstrukcje replaces the settings copy, that it leaves no stray
 * files behind, how it behaves on an unwritable folder or a full disk, and that a missing source
 * copies nothing.
 */
#include "MalyDysk.h"
#include "Pliki.h"

#include "app/Instrukcja.h"
#include "platform/ui/Uklad.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;

namespace {

// Creates the parent folders first, so nested paths such as root + "1/Instrukcja.pdf" can be
// written. A failed QVERIFY or QCOMPARE records the failure but returns only from this helper, so
// the caller carries on.
void zapiszPlik(const QString& sciezka, const QByteArray& tresc)
{
    QDir().mkpath(QFileInfo(sciezka).path());
    QFile f(sciezka);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(tresc), tresc.size());
}

} // namespace

class TestInstrukcja : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString ustawienia;
    QString wydanie1;
    QString wydanie2;

    // The settings folder path always ends in '/', so plain concatenation gives the copy's full
    // path.
    QString instrukcja() const { return ustawienia + u"Instrukcja.pdf"_s; }

private Q_SLOTS:
    void init()
    {
        QVERIFY(dir.isValid());
        // The data tag keeps rows apart, for example
        // ".../newerManualReplacesOnlyOurOwnCopy-brak/". Each row therefore starts with an empty
        // settings folder, even though dir lives as long as the test object.
        const QString korzen = dir.path() + u'/' + QString::fromLatin1(QTest::currentTestFunction()) + u'-' +
                               QString::fromLatin1(QTest::currentDataTag()) + u'/';
        ustawienia = korzen + u"ustawienia/"_s;
        QVERIFY(QDir().mkpath(ustawienia));
        wydanie1 = korzen + u"1/Instrukcja.pdf"_s;
        wydanie2 = korzen + u"2/Instrukcja.pdf"_s;
        // The two releases differ in content and in length, so reading the settings copy tells
        // which release was copied.
        zapiszPlik(wydanie1, "%PDF-1.4 wydanie pierwsze");
        zapiszPlik(wydanie2, "%PDF-1.4 wydanie drugie, dłuższe");
        kalm::ui::Uklad::ustawPlik(ustawienia + u"uklad.ini"_s);
    }

    void cleanup()
    {
        kalm::ui::Uklad::ustawPlik(QString());
        // Gives write permission back after unwritableFolderLeavesEverythingAsItWas removes it, so
        // the temporary directory can be deleted. This runs after every test and has no effect
        // where the permission was never taken away.
        QFile::setPermissions(ustawienia, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void shippedManualIsFound_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("instrukcja");
        // Paths are relative to a per-row root. The rows cover an installed layout (bin beside
        // share/kalm) and a build tree (src/app beside docs/manual). The empty path in the last
        // row means no manual is written, and ZnajdzInstrukcje must return an empty string.
        QTest::newRow("zainstalowana") << u"usr/bin"_s << u"usr/share/kalm/Instrukcja.pdf"_s;
        QTest::newRow("drzewo budowy") << u"build/src/app"_s << u"build/docs/manual/Instrukcja.pdf"_s;
        QTest::newRow("brak") << u"gdzies/bin"_s << QString();
    }

    void shippedManualIsFound()
    {
        QFETCH(QString, program);
        QFETCH(QString, instrukcja);
        const QString korzen =
            dir.path() + u"/szukanie-"_s + QString::fromLatin1(QTest::currentDataTag()) + u'/';
        QVERIFY(QDir().mkpath(korzen + program));
        if (!instrukcja.isEmpty())
            zapiszPlik(korzen + instrukcja, "%PDF");
        QCOMPARE(ZnajdzInstrukcje(korzen + program), instrukcja.isEmpty() ? QString() : korzen + instrukcja);
    }

    // What the settings folder holds when a newer program starts decides whether its manual
    // goes there.
    void newerManualReplacesOnlyOurOwnCopy_data()
    {
        // When naszaKopia is true, the test first refreshes from release one, so the program made
        // the settings copy itself before the found content is written over it.
        QTest::addColumn<QByteArray>("zastane"); // "" = nothing there
        QTest::addColumn<bool>("naszaKopia");    // the program put it there itself
        QTest::addColumn<bool>("zastapiona");
        QTest::newRow("brak") << QByteArray() << false << true;
        QTest::newRow("nasza stara kopia") << QByteArray("%PDF-1.4 wydanie pierwsze") << true << true;
        QTest::newRow("cudza po naszej") << QByteArray("%PDF-1.4 instrukcja firmy") << true << false;
        QTest::newRow("cudza bez naszej") << QByteArray("%PDF-1.4 instrukcja firmy") << false << false;
        // The found bytes equal the program's old copy, but the program never made this file, so
        // it is still left alone: matching content alone does not make a file count as ours.
        QTest::newRow("cudza taka jak stara nasza")
            << QByteArray("%PDF-1.4 wydanie pierwsze") << false << false;
    }

    void newerManualReplacesOnlyOurOwnCopy()
    {
        QFETCH(QByteArray, zastane);
        QFETCH(bool, naszaKopia);
        QFETCH(bool, zastapiona);
        if (naszaKopia)
            QVERIFY(OdswiezInstrukcje(wydanie1, ustawienia));
        if (!zastane.isEmpty())
            zapiszPlik(instrukcja(), zastane);
        QCOMPARE(OdswiezInstrukcje(wydanie2, ustawienia), zastapiona);
        // When the copy is replaced, it must equal release two byte for byte. Otherwise it must
        // still hold exactly what was found.
        QCOMPARE(czytajPlik(instrukcja()), zastapiona ? czytajPlik(wydanie2) : zastane);
        // Nothing else is left in the folder: no temporary file, and kalm.ini is not touched.
        QStringList pliki = QDir(ustawienia).entryList(QDir::Files | QDir::Hidden);
        // uklad.ini is dropped from the listing because init pointed Uklad at it.
        pliki.removeAll(u"uklad.ini"_s);
        QCOMPARE(pliki, QStringList{u"Instrukcja.pdf"_s});

        // The copy made now is ours: the next version replaces it in its turn.
        if (zastapiona) {
            // The third release sits next to "1" and "2" under the same per-test root.
            const QString wydanie3 = QFileInfo(wydanie2).path() + u"/../3/Instrukcja.pdf"_s;
            zapiszPlik(wydanie3, "%PDF-1.4 wydanie trzecie");
            QVERIFY(OdswiezInstrukcje(wydanie3, ustawienia));
            QCOMPARE(czytajPlik(instrukcja()), QByteArray("%PDF-1.4 wydanie trzecie"));
        }
    }

    void sameManualIsLeftAsItIs()
    {
        QVERIFY(OdswiezInstrukcje(wydanie1, ustawienia));
        // The modification time is kept so the check below can show that a refresh from the same
        // release, which returns false, did not rewrite the file.
        const QDateTime zmieniona = QFileInfo(instrukcja()).lastModified();
        QVERIFY(!OdswiezInstrukcje(wydanie1, ustawienia));
        QCOMPARE(QFileInfo(instrukcja()).lastModified(), zmieniona);
    }

    void unwritableFolderLeavesEverythingAsItWas_data()
    {
        QTest::addColumn<QByteArray>("zastane");
        QTest::newRow("brak") << QByteArray();
        QTest::newRow("nasza stara kopia") << QByteArray("%PDF-1.4 wydanie pierwsze");
    }

    void unwritableFolderLeavesEverythingAsItWas()
    {
        QFETCH(QByteArray, zastane);
        if (!zastane.isEmpty())
            QVERIFY(OdswiezInstrukcje(wydanie1, ustawienia));
        const QStringList przed = QDir(ustawienia).entryList(QDir::Files | QDir::Hidden);
        // Owner read and execute only: the folder can still be listed, but no file can be created
        // or renamed in it.
        QVERIFY(QFile::setPermissions(ustawienia, QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(!OdswiezInstrukcje(wydanie2, ustawienia));
        QCOMPARE(QDir(ustawienia).entryList(QDir::Files | QDir::Hidden), przed);
        QCOMPARE(czytajPlik(instrukcja()), zastane);
    }

    // A full disk: nothing is copied, nothing is left behind, and the reason is given for the
    // desk to say; a manual that needs no copy gives none.
    void fullDiskGivesTheReason()
    {
        QString blad;
        QVERIFY(OdswiezInstrukcje(wydanie1, ustawienia, &blad));
        QVERIFY(blad.isEmpty());
        {
            MalyDysk dysk(ustawienia);
            if (!dysk.zamontowany())
                QSKIP(qPrintable(dysk.powod()));
            QCOMPARE(dysk.zapelnij(), qint64(0));
            QVERIFY(!OdswiezInstrukcje(wydanie2, ustawienia, &blad));
            QVERIFY2(blad.endsWith(u"brak miejsca na dysku"_s), qPrintable(blad));
            QCOMPARE(QDir(ustawienia).entryList(QDir::Files | QDir::Hidden), QStringList{u".wypelnienie"_s});
        }
        // blad is cleared first, so the check below sees only what this call writes.
        blad.clear();
        QVERIFY(!OdswiezInstrukcje(wydanie1, ustawienia, &blad));
        QVERIFY(blad.isEmpty());
    }

    void missingSourceCopiesNothing()
    {
        // Both an empty source path and a missing file return false. The settings folder must then
        // hold no files at all, hidden ones included.
        QVERIFY(!OdswiezInstrukcje(QString(), ustawienia));
        QVERIFY(!OdswiezInstrukcje(ustawienia + u"nie-ma.pdf"_s, ustawienia));
        QVERIFY(QDir(ustawienia).isEmpty(QDir::Files | QDir::Hidden));
    }
};

QTEST_GUILESS_MAIN(TestInstrukcja)
#include "test_instrukcja.moc"
