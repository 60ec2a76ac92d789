/*
 * Implements the scripted dialogs. Each dialog call first records what was asked, then takes the
 * front of its own answer queue. When that queue is empty it fails the running test and returns
 * what a dismissed dialog would. Messages, sounds and opened targets are only recorded, and each
 * take function hands its record over and leaves it empty. The guard installs a fresh instance
 * through ui::install and keeps the one it replaced. When the guard ends, it checks that nothing
 * was left unread or unused, then puts the previous instance back.
 */
#include "ScriptedUi.h"

#include <QAction>
#include <QDialog>
#include <QTest>
#include <QWidget>

namespace kalm::test {

namespace {
// Reports the failure at this file's location; the caller still returns a fallback so the code
// under test can go on.
void unexpected(const QString& what)
{
    QTest::qFail(qPrintable(QStringLiteral("unexpected dialog: ") + what), __FILE__, __LINE__);
}

// Swapping with an empty list hands over every item in order and leaves the source empty, so a
// second take returns only what came after the first.
template <typename T> QList<T> takeAll(QList<T>& list)
{
    QList<T> out;
    out.swap(list);
    return out;
}
} // namespace

QStringList ScriptedUi::takeMessages()
{
    QStringList out;
    out.swap(messages);
    return out;
}

QList<ScriptedUi::Sound> ScriptedUi::takeSounds()
{
    return takeAll(sounds);
}

QStringList ScriptedUi::takeOpened()
{
    QStringList out;
    out.swap(opened);
    return out;
}

QList<ScriptedUi::Question> ScriptedUi::takeQuestions()
{
    return takeAll(questions);
}

void ScriptedUi::verifyDone()
{
    if (!messages.isEmpty())
        unexpected(QStringLiteral("message box \"%1\"").arg(messages.join(QStringLiteral("\" / \""))));
    // Unread messages are listed by text; leftover answers are reported together, without saying
    // which queue held them.
    if (!questionAnswers.empty() || !inputAnswers.empty() || !fileAnswers.empty() || !dialogAnswers.empty())
        QTest::qFail("a queued dialog answer was never used", __FILE__, __LINE__);
    // Cleared so that a later call, such as the guard's, does not report the same leftovers a
    // second time.
    messages.clear();
    questionAnswers.clear();
    inputAnswers.clear();
    fileAnswers.clear();
    dialogAnswers.clear();
}

void ScriptedUi::message(const QString& text)
{
    messages.append(text);
    if (onMessage)
        onMessage(text);
}

ui::Button ScriptedUi::question(QWidget*, const QString& title, const QString& text, int buttons,
                                ui::Button defaultButton)
{
    questions.append({title, text, buttons, defaultButton});
    if (onQuestion)
        onQuestion(text);
    if (questionAnswers.empty()) {
        unexpected(QStringLiteral("question \"%1\"").arg(text));
        // The fallback is Cancel when the box offers it, otherwise No; for buttons Yes|No that
        // gives No.
        return (buttons & static_cast<int>(ui::Button::Cancel)) ? ui::Button::Cancel : ui::Button::No;
    }
    const ui::Button b = questionAnswers.front();
    questionAnswers.pop_front();
    return b;
}

std::optional<QString> ScriptedUi::input(QWidget*, const QString& caption, const QString& prompt,
                                         const QString&)
{
    inputs.append(caption + QLatin1Char('|') + prompt);
    if (inputAnswers.empty()) {
        unexpected(QStringLiteral("input box \"%1\"").arg(caption));
        return std::nullopt;
    }
    const Odpowiedz a = inputAnswers.front();
    inputAnswers.pop_front();
    // An answer queued as std::nullopt replays a cancelled box.
    if (!a.dana)
        return std::nullopt;
    return a.tekst;
}

QString ScriptedUi::openFileName(QWidget*, const QString& caption, const QString&, const QString&)
{
    // Open and save dialogs draw from the one file queue, so answers must be queued in the order
    // the dialogs come.
    if (fileAnswers.empty()) {
        unexpected(QStringLiteral("open dialog \"%1\"").arg(caption));
        return QString();
    }
    const QString a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

QString ScriptedUi::saveFileName(QWidget*, const QString& caption, const QString&, const QString&,
                                 const QString& initialName)
{
    saveStarts.append(initialName);
    if (fileAnswers.empty()) {
        unexpected(QStringLiteral("save dialog \"%1\"").arg(caption));
        return QString();
    }
    const QString a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

int ScriptedUi::execDialog(QDialog& dialog)
{
    dialogs.append(dialog.windowTitle());
    if (dialogAnswers.empty()) {
        unexpected(QStringLiteral("dialog \"%1\"").arg(dialog.windowTitle()));
        return QDialog::Rejected;
    }
    // Moved out before pop_front so the function outlives its slot; the dialog is handed to it
    // without ever being shown.
    const auto answer = std::move(dialogAnswers.front());
    dialogAnswers.pop_front();
    return answer(dialog);
}

bool ScriptedUi::shellOpen(const QString& target)
{
    opened.append(target);
    return shellResult;
}

ScriptedUiGuard::ScriptedUiGuard()
{
    auto impl = std::make_unique<ScriptedUi>();
    ui_ = impl.get();
    previous_ = ui::install(std::move(impl));
}

ScriptedUiGuard::~ScriptedUiGuard()
{
    // A test that forgot verifyDone(), or stopped early at a failed check, still may not
    // leave a message nobody read or an answer nobody asked for.
    if (QTest::currentTestFunction())
        ui_->verifyDone();
    else if (!ui_->messages.isEmpty())
        qCritical("unread message box: %s", qPrintable(ui_->messages.join(QStringLiteral(" / "))));
    // Runs after either branch, so the previous Ui is back even after a failed check.
    ui::install(std::move(previous_));
}

bool triggerAction(QWidget* window, const QString& objectName)
{
    // A null window fails the same way as a missing action.
    auto* action = window ? window->findChild<QAction*>(objectName) : nullptr;
    if (!action) {
        QTest::qFail(qPrintable(QStringLiteral("no action %1").arg(objectName)), __FILE__, __LINE__);
        return false;
    }
    // Checked so a test cannot trigger what the user could not.
    if (!action->isEnabled()) {
        QTest::qFail(qPrintable(QStringLiteral("action %1 is disabled").arg(objectName)), __FILE__, __LINE__);
        return false;
    }
    action->trigger();
    return true;
}

} // namespace kalm::test
