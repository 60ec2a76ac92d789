/*
 * Drives ReportSystem::execute through its dialogs without anyone at the keyboard. Each test
 * queues answers on a ScriptedUiGuard that init creates fresh and cleanup checks through
 * verifyDone. Answers pick a destination in the setup dialog, a file name, or a print-to-PDF
 * target in the print dialog, and the resulting PDFs are read back with the poppler helpers. The
 * tests check the returned Outcome, the dialog titles recorded in order, the pages produced, and
 * that cancelling from the status window stops each destination.
 */
#include "ReportFixtures.h"
#include "ScriptedUi.h"
#include "platform/report/PreviewDialog.h"
#include "platform/report/PrintSetupDialog.h"
#include "platform/report/ReportSystem.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

using namespace Qt::StringLiterals;
using kalm::report::Destination;
using kalm::report::Outcome;
using kalm::report::Report;

// Needed so QTest::addColumn can carry Destination values in the data-driven status test.
Q_DECLARE_METATYPE(kalm::report::Destination)

namespace {

// An answer for the setup dialog: choose `d` and press OK.
std::function<int(QDialog&)> choose(Destination d)
{
    // Answering any other dialog records a failure and rejects it, so a dialog arriving out of
    // order ends that execute call.
    return [d](QDialog& dialog) {
        auto* setup = qobject_cast<kalm::report::PrintSetupDialog*>(&dialog);
        if (!setup) {
            QTest::qFail("not the setup dialog", __FILE__, __LINE__);
            return int(QDialog::Rejected);
        }
        setup->setDestination(d);
        return int(QDialog::Accepted);
    };
}

// An answer for the system's print dialog: print into the PDF file `path`.
std::function<int(QDialog&)> printInto(const QString& path, QString* docName = nullptr,
                                       int* orientation = nullptr)
{
    // Reads the printer's document name and orientation before redirecting output. Giving the
    // printer an output file name makes it write a PDF there instead of sending the job to a
    // device.
    return [=](QDialog& dialog) {
        auto* print = qobject_cast<QPrintDialog*>(&dialog);
        if (!print) {
            QTest::qFail("not the print dialog", __FILE__, __LINE__);
            return int(QDialog::Rejected);
        }
        if (docName)
            *docName = print->printer()->docName();
        if (orientation)
            *orientation = print->printer()->pageLayout().orientation();
        print->printer()->setOutputFileName(path);
        return int(QDialog::Accepted);
    };
}

Report register300()
{
    Report r = kalm::report::loadReport(kalm::test::shippedTemplate(), u"Report1"_s);
    r.setParameter(u"Ilosc"_s, u"300"_s);
    return r;
}

} // namespace

class TestReportSystem : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Held in an optional so that each test gets a new guard from init and loses it in cleanup,
    // with no answers carried over between tests.
    std::optional<kalm::test::ScriptedUiGuard> ui;
    kalm::report::ReportSystem system;
    Report report = register300();
    kalm::report::TableRows rows = kalm::test::registerRows(300);

private Q_SLOTS:
    void init()
    {
        ui.emplace();
        // The job title reaches the printer as its document name, as
        // printerGetsTheJobAfterThePrintDialog checks.
        system.settings.jobTitle = u"Wykaz paczek"_s;
    }

    void cleanup()
    {
        (*ui)->verifyDone();
        ui.reset();
    }

    void setupDialogOffersPrinterPreviewAndFile()
    {
        (*ui)->answerDialog([](QDialog& dialog) {
            auto radio = [&](const char* name) {
                return dialog.findChild<QRadioButton*>(QLatin1String(name));
            };
            auto* format = dialog.findChild<QComboBox*>(u"cbFormat"_s);
            // QVERIFY and QCOMPARE return on failure, so they need a function returning void. This
            // inner lambda provides one, and the outer lambda still returns the dialog result.
            [&] {
                QVERIFY(radio("rbDrukarka") && radio("rbPodglad") && radio("rbPlik") && format);
                QCOMPARE(radio("rbDrukarka")->text(), u"Drukarka"_s);
                QCOMPARE(radio("rbPodglad")->text(), u"Podgląd"_s);
                QCOMPARE(radio("rbPlik")->text(), u"Plik"_s);
                QVERIFY(radio("rbPodglad")->isChecked());
                QCOMPARE(format->count(), 1);
                QCOMPARE(format->itemText(0), u"Adobe Acrobat (PDF)"_s);
                QVERIFY(!format->isEnabled());
                radio("rbPlik")->setChecked(true);
                QVERIFY(format->isEnabled());
            }();
            // Rejecting the setup dialog is what makes execute return Cancelled and show no
            // further dialog.
            return int(QDialog::Rejected);
        });
        QCOMPARE(system.execute(nullptr, report, rows), Outcome::Cancelled);
        QCOMPARE((*ui)->dialogs, QStringList{u"Opcje wydruku"_s});
    }

    void fileGoesWhereTheSaveDialogSays()
    {
        const QString pdf = dir.filePath(u"wykaz.pdf"_s);
        (*ui)->answerDialog(choose(Destination::File));
        (*ui)->answerFile(pdf);
        QCOMPARE(system.execute(nullptr, report, rows), Outcome::Saved);
        // 300 rows of the shipped register make nine pages, the same count the renderer test gets
        // from writePdf.
        QCOMPARE(kalm::test::pdfPageCount(pdf), 9);
        QVERIFY(kalm::test::pdfPageText(pdf, 1).contains(u"PACZKA-0001"_s));

        // Cancelling the save dialog writes nothing.
        const QString other = dir.filePath(u"inny.pdf"_s);
        (*ui)->answerDialog(choose(Destination::File));
        (*ui)->answerFile(QString());
        QCOMPARE(system.execute(nullptr, report, rows), Outcome::Cancelled);
        QVERIFY(!QFile::exists(other));
    }

    void printerGetsTheJobAfterThePrintDialog()
    {
        const QString pdf = dir.filePath(u"drukarka.pdf"_s);
        QString docName;
        int orientation = -1;
        (*ui)->answerDialog(choose(Destination::Printer));
        (*ui)->answerDialog(printInto(pdf, &docName, &orientation));
        QCOMPARE(system.execute(nullptr, report, rows), Outcome::Printed);
        QCOMPARE(docName, u"Wykaz paczek"_s);
        // Report1 is landscape, and the print dialog's printer must already carry that orientation
        // when it opens.
        QCOMPARE(orientation, int(QPageLayout::Landscape));
        QCOMPARE(kalm::test::pdfPageCount(pdf), 9);

        (*ui)->answerDialog(choose(Destination::Printer));
        (*ui)->answerDialog([](QDialog&) { return int(QDialog::Rejected); });
        QCOMPARE(system.execute(nullptr, report, rows), Outcome::Cancelled);
    }

    void previewOpensMaximisedAt100PercentAndPrints()
    {
        const QString pdf = dir.filePath(u"z-podgladu.pdf"_s);
        (*ui)->answerDialog(choose(Destination::Preview));
        (*ui)->answerDialog([&](QDialog& dialog) {
            [&] {
                auto* preview = qobject_cast<kalm::report::PreviewDialog*>(&dialog);
                QVERIFY(preview);
                QCOMPARE(preview->windowTitle(), u"Podgląd raportu"_s);
                QVERIFY(preview->windowState() & Qt::WindowMaximized);
                QPrintPreviewWidget* view = preview->view();
                QCOMPARE(view->zoomMode(), QPrintPreviewWidget::CustomZoom);
                QCOMPARE(view->zoomFactor(), 1.0);
                // The page count is read inside the dialog answer, so the pages already exist when
                // the preview opens.
                QCOMPARE(view->pageCount(), 9); // produced before it opens
                QCOMPARE(view->orientation(), QPageLayout::Landscape);
                QAction* print = nullptr;
                for (QAction* a : preview->findChildren<QAction*>()) {
                    if (a->text() == u"Drukuj..."_s)
                        print = a;
                }
                QVERIFY(print);
                // Triggering the print action opens the print dialog, which the third queued
                // answer turns into a PDF. The preview is then rejected, yet execute still reports
                // Previewed.
                print->trigger();
            }();
            return int(QDialog::Rejected);
        });
        (*ui)->answerDialog(printInto(pdf));
        QCOMPARE(system.execute(nullptr, report, rows), Outcome::Previewed);
        QCOMPARE((*ui)->dialogs.size(), 3);
        // Only the first two titles are compared; the third dialog is the print dialog opened from
        // the preview.
        QCOMPARE((*ui)->dialogs.mid(0, 2), (QStringList{u"Opcje wydruku"_s, u"Podgląd raportu"_s}));
        QCOMPARE(kalm::test::pdfPageCount(pdf), 9);
    }

    // Shown for real, the preview keeps the pages it produced before opening.
    void previewShownForReal()
    {
        kalm::report::PreviewDialog preview(report, rows, system.settings);
        QVERIFY(preview.generate());
        bool shown = false;
        int pages = 0;
        // A zero-delay timer fires once exec has started its event loop, so it sees the dialog
        // shown, records its page count, and closes it.
        QTimer::singleShot(0, &preview, [&] {
            shown = preview.isVisible();
            pages = preview.view()->pageCount();
            preview.reject();
        });
        QCOMPARE(preview.exec(), int(QDialog::Rejected));
        QVERIFY(shown);
        QCOMPARE(pages, 9);
        QCOMPARE(preview.findChild<QLabel*>(u"strona"_s)->text(), u"Strona 1 z 9"_s);
    }

    void statusWindowShowsThePageAndCancels_data()
    {
        QTest::addColumn<Destination>("destination");
        QTest::addColumn<QString>("status");
        QTest::newRow("file") << Destination::File << u"Generowanie strony 1"_s;
        // The printer path reports progress in different wording from the file and preview paths.
        QTest::newRow("printer") << Destination::Printer << u"Printing page 1"_s;
        // A cancelled preview never opens.
        QTest::newRow("preview") << Destination::Preview << u"Generowanie strony 1"_s;
    }

    void statusWindowShowsThePageAndCancels()
    {
        QFETCH(Destination, destination);
        QFETCH(QString, status);
        const QString pdf = dir.filePath(u"anulowany.pdf"_s);
        (*ui)->answerDialog(choose(destination));
        if (destination == Destination::File)
            (*ui)->answerFile(pdf);
        if (destination == Destination::Printer)
            (*ui)->answerDialog(printInto(pdf));

        QString title;
        QString label;
        // The timer fires while execute is running its own event loop. It finds the visible
        // progress window, records its title and label, and clicks its only push button to cancel.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<QProgressDialog*>(w);
                if (window && window->isVisible()) {
                    title = window->windowTitle();
                    label = window->labelText();
                    window->findChild<QPushButton*>()->click();
                }
            }
        });
        QCOMPARE(system.execute(nullptr, report, rows), Outcome::Cancelled);
        QCOMPARE(title, u"Status raportu"_s);
        QCOMPARE(label, status);
        // Only the file destination is checked for a missing file. For the printer the cancelled
        // job writes through QPrinter, and a cancelled preview writes nothing.
        if (destination == Destination::File)
            QVERIFY(!QFile::exists(pdf));
    }
};

QTEST_MAIN(TestReportSystem)
#include "test_reportsystem.moc"
