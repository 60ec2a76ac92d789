#pragma once

#include "platform/ui/Ui.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

namespace kalm::test {

// The scripted stand-in for every dialog of the program. Questions, inputs and file
// dialogs take their answers from queues; messages and sounds are recorded. A dialog
// with no queued answer, or a message nobody took, fails the running test.
class ScriptedUi : public ui::Ui
{
public:
    struct Question {
        QString title;
        QString text;
        int buttons;
        ui::Button defaultButton;
    };
    enum class Sound { Success, Failure };

    // Queue answers, used in order.
    void answerQuestion(ui::Button b) { questionAnswers.push_back(b); }
    void answerInput(std::optional<QString> text)
    {
        inputAnswers.push_back({text.has_value(), text.value_or(QString())});
    }
    void answerFile(const QString& path) { fileAnswers.push_back(path); }
    // The next dialog of a platform layer is handed, not shown, to `answer`, which may read and
    // set its widgets and returns its result (QDialog::Accepted or Rejected).
    void answerDialog(std::function<int(QDialog&)> answer) { dialogAnswers.push_back(std::move(answer)); }
    // Called for each message box as it appears (for example to check the state at that moment).
    std::function<void(const QString&)> onMessage;
    // The same for each question, with its text, before it is answered.
    std::function<void(const QString&)> onQuestion;

    // Messages shown so far, in order; taking them marks them as expected.
    QStringList takeMessages();
    QList<Sound> takeSounds();
    QStringList takeOpened();
    QList<Question> takeQuestions();

    // Fails the current test when a message was not taken or a queued answer was not used.
    void verifyDone();

    QStringList messages;
    QList<Sound> sounds;
    QStringList opened;
    QList<Question> questions;
    QStringList inputs;
    // Where each save dialog started (its initial file or folder), in order.
    QStringList saveStarts;
    // Titles of the platform dialogs run so far.
    QStringList dialogs;
    int busyDepth = 0;
    bool shellResult = true;

    void message(const QString& text) override;
    ui::Button question(QWidget* parent, const QString& title, const QString& text, int buttons,
                        ui::Button defaultButton) override;
    std::optional<QString> input(QWidget* parent, const QString& caption, const QString& prompt,
                                 const QString& initial) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& filter,
                         const QString& defaultSuffix) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& filter,
                         const QString& defaultSuffix, const QString& initialName) override;
    void soundSuccess() override { sounds.append(Sound::Success); }
    void soundFailure() override { sounds.append(Sound::Failure); }
    bool shellOpen(const QString& target) override;
    void setBusy(bool busy) override { busyDepth += busy ? 1 : -1; }
    int execDialog(QDialog& dialog) override;

private:
    std::deque<ui::Button> questionAnswers;
    // An answer: the text given, or a cancelled box.
    struct Odpowiedz {
        bool dana;
        QString tekst;
    };
    std::deque<Odpowiedz> inputAnswers;
    std::deque<QString> fileAnswers;
    std::deque<std::function<int(QDialog&)>> dialogAnswers;
};

// Installs a fresh ScriptedUi for the lifetime of the guard and gives access to it. Going out
// of scope inside a test function or cleanup() checks it as verifyDone() does.
class ScriptedUiGuard
{
public:
    ScriptedUiGuard();
    ~ScriptedUiGuard();
    ScriptedUi& operator*() { return *ui_; }
    ScriptedUi* operator->() { return ui_; }

private:
    ScriptedUi* ui_;
    std::unique_ptr<ui::Ui> previous_;
};

// Triggers the action named `objectName` of `window`; fails the test (and returns false)
// when the window has no such action or it is disabled.
[[nodiscard]] bool triggerAction(QWidget* window, const QString& objectName);

} // namespace kalm::test
