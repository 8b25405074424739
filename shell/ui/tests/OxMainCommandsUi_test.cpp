/*
 * Tests the login prompt and the undo commands. A login test first queues an answer with
 * AnswerLogin and then calls OxPromptForCredentials; the queued lambda runs against the open
 * dialog, records what it saw in Seen and presses a button, after which the test compares the
 * record and the returned values. The undo test drives two actions from one undo controller, then
 * lets an undo throw and reads the message from a scripted prompter.
 */
#include "OxFormWebLogin.h"
#include "OxMainCommandsUi.h"
#include "OxMainWindowServices.h"
#include "OxUPrompt.h"
#include "OxUndoRedo.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <OxTestSupport.h>
#include <OxUiTestSupport.h>
#include <stdexcept>
#include <support/OxTestPrompter.h>

#include <gtest/gtest.h>

namespace {

struct Seen {
    QPoint Position;
    QSize Size;
    QString Description;
    bool RememberShown = false;
};

// Answers the login dialog once it runs: notes where and how it showed,
// types the answer and presses the button.
void AnswerLogin(Seen& seen, bool ok, const QString& user, const QString& password, bool remember)
{
    // Must be queued before the prompt is called, because the dialog needs an answer while that
    // call is still running. The lambda keeps a reference to seen, so the caller's variable has to
    // outlive the dialog.
    OxWhenModal([&seen, ok, user, password, remember] {
        // The form is looked up at run time as the active modal widget. A failed ASSERT_NE leaves
        // only this lambda, not the test that queued it.
        auto* form = qobject_cast<TFormWebLogin*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        seen.Position = form->frameGeometry().topLeft();
        seen.Size = form->size();
        seen.Description = form->findChild<QLabel*>(QStringLiteral("dlgDescription"))->text();
        // isVisibleTo asks whether the box is hidden relative to the form, independent of whether
        // the form itself is on screen.
        seen.RememberShown = form->findChild<QCheckBox*>(QStringLiteral("cbxStoreLogin"))->isVisibleTo(form);
        form->SetUserName(user);
        form->SetPassword(password);
        form->SetStoreLogin(remember);
        OxSaveScreenshot(form, QStringLiteral("FormWebLoginProxy"));
        QTest::mouseClick(form->findChild<QPushButton*>(ok ? QStringLiteral("btnLogin") : QStringLiteral("btnCancel")),
            Qt::LeftButton);
    });
}

TEST(OxPromptForCredentials, AProxyPromptWithoutAControlIsCentredOnTheDesktop)
{
    Seen seen;
    AnswerLogin(seen, true, QStringLiteral(" proxyuser "), QStringLiteral("pa ss"), false);
    // Starts as the opposite of the answer given, so the check for false proves that the choice
    // was written back.
    bool remember = true;
    QString user = QStringLiteral("old");
    QString password;
    ASSERT_TRUE(OxPromptForCredentials(
        true, nullptr, QStringLiteral("http://proxy.example:3128"), true, remember, user, password));
    // The name was typed with a blank at each end and comes back without them, while the blank
    // inside the password is kept.
    EXPECT_EQ(user, QStringLiteral("proxyuser"));
    EXPECT_EQ(password, QStringLiteral("pa ss"));
    EXPECT_FALSE(remember);
    EXPECT_TRUE(seen.RememberShown);
    EXPECT_EQ(seen.Description,
        QStringLiteral("A web proxy requires you to be authenticated in order to access the webpage."));
    EXPECT_EQ(seen.Position,
        TOxMainWindowServices::CenterOn(QGuiApplication::primaryScreen()->availableGeometry(), seen.Size));
}

TEST(OxPromptForCredentials, AServerPromptSitsOnItsControlAndCancelGivesNothingBack)
{
    QWidget window;
    window.setGeometry(200, 150, 600, 400);
    auto* anchor = new QLineEdit(&window);
    anchor->setGeometry(20, 30, 300, 24);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Seen seen;
    AnswerLogin(seen, false, QStringLiteral("someone"), QStringLiteral("typed"), false);
    // All three values differ from what the dialog is given, so any write on cancel would show up
    // below.
    bool remember = true;
    QString user = QStringLiteral("kept");
    QString password = QStringLiteral("kept too");
    EXPECT_FALSE(OxPromptForCredentials(
        false, anchor, QStringLiteral("https://site.example/"), false, remember, user, password));
    EXPECT_EQ(user, QStringLiteral("kept"));
    EXPECT_EQ(password, QStringLiteral("kept too"));
    EXPECT_TRUE(remember);
    EXPECT_FALSE(seen.RememberShown);
    EXPECT_EQ(
        seen.Description, QStringLiteral("The webserver requests authentication before sending the requested page."));
    // The anchor's rectangle is taken in screen coordinates: with the window's contents at (200,
    // 150) it starts at (220, 180) and measures 300 by 24.
    EXPECT_EQ(seen.Position,
        TOxMainWindowServices::CenterOn(QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()), seen.Size));
}

class FailingTarget : public QObject, public IOxUndoTarget {
public:
    void Undo(TOxBasicUndoAction*) override { throw std::runtime_error("The item is locked by another user."); }
    void Redo(TOxBasicUndoAction*) override { }
};

TEST(OxMainCommandsUi, UndoActionsFollowTheStacksAndAFailedUndoIsShown)
{
    TOxUndoController undo;
    QAction undoAction;
    QAction redoAction;
    TOxMainCommandsUi::UpdateUndoAction(&undoAction, undo, false);
    TOxMainCommandsUi::UpdateUndoAction(&redoAction, undo, true);
    EXPECT_FALSE(undoAction.isEnabled());
    EXPECT_EQ(undoAction.text(), QStringLiteral("&Undo"));
    EXPECT_EQ(redoAction.text(), QStringLiteral("&Redo"));

    FailingTarget target;
    // The ampersand in the description is dropped when the menu text is built, giving "&Undo Move"
    // with a single shortcut letter.
    auto* action = new TOxBasicUndoAction(QStringLiteral("&Move"));
    action->SetTarget(&target);
    undo.AddAction(action);
    TOxMainCommandsUi::UpdateUndoAction(&undoAction, undo, false);
    EXPECT_TRUE(undoAction.isEnabled());
    EXPECT_EQ(undoAction.text(), QStringLiteral("&Undo Move"));

    TOxScriptedPrompter prompter;
    // The answer is scripted before the undo runs, since the error box asks for it during
    // ExecuteUndoAction.
    prompter.Answer(mrOk);
    EXPECT_NO_THROW(TOxMainCommandsUi::ExecuteUndoAction(undo, false));
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked[0].Type, mtError);
    EXPECT_EQ(prompter.Asked[0].Text, QStringLiteral("The item is locked by another user."));
}

} // namespace
