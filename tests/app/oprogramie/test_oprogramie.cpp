/*
 * Tests the about window and WartoscWersji. versionValues checks which version-resource keys give
 * a value for which file. windowAndLinks runs the window under a scripted UI and checks its texts,
 * icon, accessibility, the e-mail label's hover styling, and the links its two labels ask to open.
 */
#include "Dostepnosc.h"
#include "ScriptedUi.h"

#include "app/Unit_OProgramie.h"
#include "app/Wersja.h"

#include <QLabel>
#include <QTest>

using namespace kalm::test;
using namespace kalm;

class TestOProgramie : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionValues_data()
    {
        QTest::addColumn<QString>("klucz");
        QTest::addColumn<QString>("plik");
        QTest::addColumn<QString>("wartosc");
        // An empty file name gives the same answer as the test program's own path, as the "program
        // named" row shows. Another executable, a missing file or an unknown key gives an empty
        // string.
        QTest::newRow("product") << "ProductName"
                                 << ""
                                 << "KALM";
        QTest::newRow("comments") << "Comments"
                                  << ""
                                  << "Skadrel";
        QTest::newRow("version") << "ProductVersion"
                                 << "" << KALM_PRODUCT_VERSION;
        QTest::newRow("program named") << "ProductName" << QCoreApplication::applicationFilePath() << "KALM";
        QTest::newRow("unknown key") << "FileDescription"
                                     << ""
                                     << "";
        QTest::newRow("another file") << "ProductName"
                                      << "/bin/sh"
                                      << "";
        QTest::newRow("missing file") << "ProductName"
                                      << "/nie/ma/takiego"
                                      << "";
    }

    void versionValues()
    {
        QFETCH(QString, klucz);
        QFETCH(QString, plik);
        QFETCH(QString, wartosc);
        QCOMPARE(WartoscWersji(klucz, plik), wartosc);
    }

    void windowAndLinks()
    {
        // The guard's ui collects the links the window asks to open, so the clicks below are
        // checked through takeOpened.
        ScriptedUiGuard ui;
        TForm_OProgramie okno;
        okno.show();
        // The window must be exposed before the enter, leave and click events are sent to its
        // labels.
        QVERIFY(QTest::qWaitForWindowExposed(&okno));
        QCOMPARE(okno.windowTitle(), QStringLiteral("O Programie"));
        QCOMPARE(okno.lblNazwa()->text(), QStringLiteral("KALM"));
        QCOMPARE(okno.findChild<QLabel*>(QStringLiteral("lblOpis"))->text(), QStringLiteral("Skadrel"));
        QCOMPARE(okno.findChild<QLabel*>(QStringLiteral("lblWersja"))->text(),
                 QStringLiteral("ver.: " KALM_PRODUCT_VERSION));
        QVERIFY(!okno.findChild<QLabel*>(QStringLiteral("imgIkona"))->pixmap().isNull());
        // Each label is read by what it shows; the producer's name is labelled by its caption.
        const QStringList braki = brakiDostepnosci(&okno);
        QVERIFY2(braki.isEmpty(), qPrintable(braki.join(QStringLiteral("; "))));

        QLabel* mail = okno.lblEMail();
        // The tooltip is the full mailto link with subject KALM. Clicking the label hands this
        // same string on to be opened, as the last comparison checks.
        QCOMPARE(mail->toolTip(), QStringLiteral("mailto:") + TForm_OProgramie::EMailProducenta +
                                      QStringLiteral("?subject=KALM"));
        // Hover: blue and underlined; leaving: navy again.
        QCOMPARE(mail->palette().color(QPalette::WindowText), QColor(0, 0, 128));
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(mail, &enter);
        QCOMPARE(mail->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QVERIFY(mail->font().underline());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(mail, &leave);
        QCOMPARE(mail->palette().color(QPalette::WindowText), QColor(0, 0, 128));
        QVERIFY(!mail->font().underline());

        QTest::mouseClick(mail, Qt::LeftButton);
        QTest::mouseClick(okno.lblStrona(), Qt::LeftButton);
        // The order matters: the e-mail link is clicked before the producer's page.
        QCOMPARE(ui->takeOpened(), (QStringList{mail->toolTip(), TForm_OProgramie::StronaProducenta}));
        ui->verifyDone();
    }
};

QTEST_MAIN(TestOProgramie)
#include "test_oprogramie.moc"
