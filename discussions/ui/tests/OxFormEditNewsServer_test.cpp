// The news server page over the program's own repository in the real main
// window: a new server stand-alone, an existing one in the item-properties
// dialog, the checks in their order, and Test Connection against INN.
#include "OxFormEditItemProperties.h"
#include "OxFormEditNewsServer.h"
#include "OxFormVerifyPassword.h"
#include "OxDataModule.h"
#include "OxDlgConf.h"
#include "OxTestSupport.h"
#include "OxUCvDiscServerItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUDiscCmdH.h"
#include "OxUDiscussionsUi.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainCmdH.h"
#include "OxUUserProfile.h"
#include "OxUCvCAttributes.h"
#include "OxUCvCAttributesExtns.h"
#include "OxUCvCAttributesValues.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUToolsText.h"
#include "OxUiTestSupport.h"
#include "support/OxInnTree.h"
#include "support/OxMainWindowTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs the answer once a modal window of the class is in front.
template <class TForm> void WhenShown(const std::function<void(TForm*)>& answer)
{
    // A modal dialog blocks the code that opens it, so the answer is armed beforehand and runs
    // from the dialog's own event loop, which keeps this timer firing.
    auto* timer = new QTimer;
    // Timer and answer are captured by value, because this function has returned by the time they
    // are used.
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto* form = qobject_cast<TForm*>(QApplication::activeModalWidget());
        // With no modal window, or one of another class, the timer goes on polling every 20
        // milliseconds.
        if (!form)
            return;
        // Stopped before the answer runs: the answer may open a further dialog, whose event loop
        // would otherwise fire this timer again. Deletion is deferred because the timer is still
        // emitting its signal.
        timer->stop();
        timer->deleteLater();
        answer(form);
    });
    timer->start(20);
}

// Finds the box by its object name, at whatever depth in the form; a name that matches nothing
// gives null.
QLineEdit* Box(QWidget* form, const char* name)
{
    return form->findChild<QLineEdit*>(QLatin1String(name));
}
QPushButton* Button(QWidget* form, const char* name)
{
    return form->findChild<QPushButton*>(QLatin1String(name));
}
QCheckBox* Logon(QWidget* form)
{
    return form->findChild<QCheckBox*>(QStringLiteral("chkRequiresLogon"));
}

// Follows the relationship to its item. Null when the relationship is missing or its item is no
// discussion server, so tests assert the result before reading from it.
std::shared_ptr<IOxCvDiscServerItem> ServerOf(const TOxRQId& relshipId)
{
    auto relationship = FindRelship(relshipId, true);
    return relationship ? std::dynamic_pointer_cast<IOxCvDiscServerItem>(FindItem(relationship->GetToItemRQId(), true))
                        : nullptr;
}

class ServerPageTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Installed before Start, because the discussion handler is made when the main window
        // starts its handlers.
        InstallDiscussionsUi();
        Start();
        // Gives new servers a known identity to start from while the discussion settings hold
        // none.
        StoreUserProfile(window->Core().Settings(),
            { QStringLiteral("Ann"), QStringLiteral("Example"), QStringLiteral("ann@example.org") });
    }

    // Opens the form with show and not as a modal dialog, so the test goes on and works the
    // controls directly. The parent is set first, since the proposed caption depends on what that
    // parent already holds.
    std::unique_ptr<TFormServerProperties> NewForm(const IOxCvItemPtr& parent = nullptr)
    {
        std::unique_ptr<TFormServerProperties> form(TFormOxBase::Create<TFormServerProperties>());
        form->ParentItemRQId() = (parent ? parent : RootItem())->GetRQId();
        form->show();
        form->DlgConfig()->Initialize(form.get());
        return form;
    }

    // A new server saved through the stand-alone form.
    TOxRQId MakeServer(const QString& caption, const QString& host, bool logon = false)
    {
        auto form = NewForm();
        Box(form.get(), "edCaption")->setText(caption);
        Box(form.get(), "edHostName")->setText(host);
        if (logon) {
            Logon(form.get())->setChecked(true);
            Box(form.get(), "edAccountName")->setText(QStringLiteral("ann"));
            Box(form.get(), "edPassword")->setText(QStringLiteral("s3cret"));
            // Armed before OK is clicked: a newly typed password makes that click open the
            // confirmation dialog, and the click returns only after it has been answered.
            WhenShown<TFormVerifyPassword>([](TFormVerifyPassword* verify) {
                QTest::keyClicks(Box(verify, "edPassword"), QStringLiteral("s3cret"));
                Button(verify, "btnOK")->click();
            });
        }
        Button(form.get(), "btnOK")->click();
        EXPECT_EQ(form->result(), mrOk);
        // Empty if the form refused to save, which callers can test for.
        return form->RelshipRQId();
    }

    // Empty when nothing was asked, so it can be put into a failure message without a check.
    QString Asked() const { return prompter.Asked.isEmpty() ? QString() : prompter.Asked.last().Text; }
};

} // namespace

// A new server starts from the user's identity with the port 119 and a
// caption not yet taken; what it saves is read back from the repository and
// becomes the identity the next new server starts from.
TEST_F(ServerPageTest, ANewServerStartsFromTheIdentityAndSavesIt)
{
    // The folder takes the plain caption, so the form has to propose "(2)". That it is a folder
    // shows that names are compared across item types.
    AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("New Discussion Server"));
    auto form = NewForm();
    EXPECT_EQ(Box(form.get(), "edCaption")->text(), QStringLiteral("New Discussion Server (2)"));
    EXPECT_EQ(Box(form.get(), "edFullName")->text(), QStringLiteral("Ann Example"));
    EXPECT_EQ(Box(form.get(), "edEmailAddress")->text(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(Box(form.get(), "edPort")->text(), QStringLiteral("119"));
    // The port already is the default, so there is nothing to reset; the connection test is off
    // because the host is still empty.
    EXPECT_FALSE(Button(form.get(), "btnDefaultPort")->isEnabled());
    EXPECT_FALSE(Button(form.get(), "btnTestConnection")->isEnabled());
    EXPECT_FALSE(Logon(form.get())->isChecked());
    EXPECT_FALSE(Box(form.get(), "edAccountName")->isEnabled());
    EXPECT_EQ(Box(form.get(), "edPassword")->maxLength(), 32);
    EXPECT_EQ(form->focusWidget(), Box(form.get(), "edCaption"));
    OxSaveScreenshot(form.get(), QStringLiteral("FormServerProperties"));

    // The outer blanks are there to be trimmed: "Bo Reader" is what the server and the settings
    // hold below.
    Box(form.get(), "edFullName")->setText(QStringLiteral(" Bo Reader "));
    Box(form.get(), "edOrganization")->setText(QStringLiteral("Readers Ltd"));
    Box(form.get(), "edReplyAddress")->setText(QStringLiteral("reply@example.org"));
    Box(form.get(), "edHostName")->setText(QStringLiteral("news.example.org"));
    Button(form.get(), "btnOK")->click();
    // Checked first, because a refused save would show here with its text.
    ASSERT_TRUE(prompter.Asked.isEmpty()) << Asked().toStdString();
    ASSERT_FALSE(form->RelshipRQId().EntityId.isEmpty());

    auto server = ServerOf(form->RelshipRQId());
    ASSERT_TRUE(server);
    EXPECT_EQ(FindRelship(form->RelshipRQId(), true)->GetCaption(), QStringLiteral("New Discussion Server (2)"));
    EXPECT_EQ(server->GetFullName(), QStringLiteral("Bo Reader"));
    EXPECT_EQ(server->GetOrganization(), QStringLiteral("Readers Ltd"));
    EXPECT_EQ(server->GetReplyAddr(), QStringLiteral("reply@example.org"));
    EXPECT_EQ(server->GetHost(), QStringLiteral("news.example.org"));
    EXPECT_EQ(server->GetPort(), QStringLiteral("119"));
    EXPECT_FALSE(server->GetRequiresLogon());
    EXPECT_TRUE(server->GetEnabled());
    // The identity saved goes to the discussion settings and is preferred from now on; the user
    // profile still says Ann.
    EXPECT_EQ(DiscCmdH()->Settings.GetValue(QStringLiteral("UserFullName")), QStringLiteral("Bo Reader"));

    auto next = NewForm();
    // The folder holds the plain caption and the first server "(2)", so "(3)" is the next one
    // free.
    EXPECT_EQ(Box(next.get(), "edCaption")->text(), QStringLiteral("New Discussion Server (3)"));
    EXPECT_EQ(Box(next.get(), "edFullName")->text(), QStringLiteral("Bo Reader"));
    EXPECT_EQ(Box(next.get(), "edOrganization")->text(), QStringLiteral("Readers Ltd"));
}

// The checks run in their order; each refusal names its fault and hands the
// focus to its box on its page; a question answered No refuses likewise.
// A new server made while a template item is in force takes the template's
// attribute sets and values; read back from a second context.
TEST_F(ServerPageTest, ANewServerMadeFromATemplateTakesItsCustomAttributes)
{
    // Builds a set "Shifts" with one text attribute "Watch", then a template folder that carries
    // the set and the value "Night".
    const QString reposId = RootItem()->GetRepositoryId();
    const auto set = AddChild(FindItem({ reposId, OxAttributeSetsFolderId }), OxItemTypeCAttribSetType, QStringLiteral("Shifts"));
    const auto type = AddChild(FindItem({ reposId, OxAttributesFolderId }), OxItemTypeCAttribType, QStringLiteral("Watch"));
    std::dynamic_pointer_cast<IOxCAttribTypeItem>(type)->SetValueType(cavtText);
    // A reference and not a holding relationship: the attribute stays in its own folder and
    // becomes a member of the set.
    set->GetChildRelationships().AddNew(type->GetRQId(), OxNatureReference, QStringLiteral("membership"));
    const auto model = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Server template"));
    TOxAllRepositoriesContext* context = model->GetAllReposContext();
    // The template needs two extensions: this one says which set it carries, the later one holds
    // the value of the attribute.
    auto setExtension = context->CreateExtension(model->GetInfoSvcs(), OxExtnTypeCAttribSetType);
    // Nothing is stored for the new extension yet, so it is marked loaded and given its id by
    // hand.
    setExtension->SetLoaded(true);
    setExtension->SetId(NewGUIDString());
    std::dynamic_pointer_cast<IOxCvItemCAttribSetTypeExtn>(setExtension)->SetCAttribSetTypeId(set->GetId());
    model->GetExtensions().Add(setExtension);
    // Reported as new before the commit below, which is to store the template with both
    // extensions.
    setExtension->NotifyChanged(OxChangeKindNew, true);
    auto valueExtension = context->CreateExtension(model->GetInfoSvcs(), OxExtnTypeCAttribValue);
    valueExtension->SetLoaded(true);
    valueExtension->SetId(NewGUIDString());
    auto value = std::dynamic_pointer_cast<IOxCvItemCAttribValueExtn>(valueExtension);
    value->SetCAttribTypeId(type->GetId());
    value->SetValueType(cavtText);
    value->SetValue(QStringLiteral("Night"));
    model->GetExtensions().Add(valueExtension);
    valueExtension->NotifyChanged(OxChangeKindNew, true);
    CommitMainUpdates();

    // Receives the folder's place in the tree, since navigation nodes are found by relationship
    // and not by item.
    std::shared_ptr<IOxCvRelationship> folderPlace;
    const auto folder = AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("News"), &folderPlace);
    // The tree may show the new folder with a delay, so the node is waited for before it is
    // selected.
    TOxNavNode* node = WaitForNode(folderPlace->GetRQId());
    ASSERT_NE(node, nullptr);
    SelectNode(node);
    // The template in force is state of the main handler, shared by later commands, so it is reset
    // as soon as this one has run.
    TOxMainCmdH::Instance()->TemplateItemId = model->GetRQId();
    // Unlike NewForm, the command opens the dialog modally, so the answer has to be armed before
    // the action is triggered.
    WhenShown<TFormServerProperties>([](TFormServerProperties* form) {
        Box(form, "edHostName")->setText(QStringLiteral("news.example.org"));
        Button(form, "btnOK")->click();
    });
    // Takes the whole path of the command: the selected folder becomes the parent, the installed
    // dialog makes the server, and the template's attributes are copied before the commit.
    Trigger(QStringLiteral("actDiscNewServer"));
    TOxMainCmdH::Instance()->TemplateItemId = NullRQId;
    ASSERT_TRUE(prompter.Asked.isEmpty()) << Asked().toStdString();

    QString serverId;
    // The folder was empty, so the one item it holds now is the new server. The loop would keep
    // the last if there were more.
    const auto places = folder->GetChildRelationships().GetIterator(OxNaturesHolding);
    for (places->First(); !places->IsDone(); places->Next())
        serverId = places->GetCurrent()->GetToItemRQId().EntityId;
    ASSERT_FALSE(serverId.isEmpty()) << "no server under the folder";
    // A context of its own has none of the main context's loaded objects, so the values must come
    // from what was committed.
    TOxAllRepositoriesContext fresh;
    TOxCvItemCAttribAllSetsValues values(&fresh, GetRepositoriesCtlr()->FindInfoSvcs(reposId));
    values.SetItemId(serverId);
    values.Load();
    // One set with one value: more would mean a second copy, fewer that the set or its value was
    // lost.
    ASSERT_EQ(values.GetCount(), 1);
    EXPECT_EQ(values.GetSetValues(0)->SetId, set->GetId());
    ASSERT_EQ(values.GetSetValues(0)->Values.GetCount(), 1);
    EXPECT_EQ(values.GetSetValues(0)->Values.GetItem(0)->Value.toString(), QStringLiteral("Night"));
    // The sessions are closed before the context itself goes out of scope.
    fresh.CloseAllSessions();
}

TEST_F(ServerPageTest, EachRefusalNamesItsFaultAndFocusesItsBox)
{
    // The case below types "taken" in small letters, so the clash has to be found without regard
    // to case.
    AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Taken"));
    // One fault and its outcome: edit spoils the form, message is the text expected, focus names
    // the box that must get the focus and page is the index of its tab.
    struct Case {
        const char* name;
        std::function<void(QWidget*)> edit;
        QString message;
        const char* focus;
        int page;
    };
    // Makes an edit that fills one box. The pointers are captured by value and point to string
    // literals, which outlive the list of cases.
    const auto set = [](const char* box, const char* text) {
        return [box, text](QWidget* form) { Box(form, box)->setText(QString::fromUtf8(text)); };
    };
    const QList<Case> cases = {
        { "empty caption", set("edCaption", "  "), "Please enter a friendly name for this server. It cannot be empty",
            "edCaption", 0 },
        { "caption of a sibling", set("edCaption", "taken"),
            "Another sibling item has the same name, please choose another one.", "edCaption", 0 },
        { "empty name", set("edFullName", ""), "Please enter your name.", "edFullName", 0 },
        { "empty e-mail", set("edEmailAddress", " "), "Please enter a valid e-mail address.", "edEmailAddress", 0 },
        { "invalid e-mail", set("edEmailAddress", "ann.example.org"),
            "The specified e-mail address does not appear to be valid, do you want to use it anyway?",
            "edEmailAddress", 0 },
        { "invalid reply address", set("edReplyAddress", "reply@"),
            "The specified e-mail address does not appear to be valid, do you want to use it anyway?",
            "edReplyAddress", 0 },
        { "empty host", set("edHostName", "news://"), "Please enter a valid NNTP server.", "edHostName", 1 },
        { "numeric host", set("edHostName", "192.168.1.10"),
            "The specified NNTP server does not appear to be valid, do you want to use it anyway?", "edHostName", 1 },
        { "empty port", set("edPort", ""), "Please enter a valid port.", "edPort", 1 },
        { "port 0", set("edPort", "0"), "Please enter a valid port.", "edPort", 1 },
        { "port 65536", set("edPort", "65536"), "Please enter a valid port.", "edPort", 1 },
        { "port 70000", set("edPort", "70000"), "Please enter a valid port.", "edPort", 1 },
        { "logon without account",
            [](QWidget* form) {
                // The account is asked for only with the logon on, so this case has to change two
                // controls.
                Logon(form)->setChecked(true);
                Box(form, "edAccountName")->setText(QStringLiteral("  "));
            },
            "Please enter your account name for logging onto this server.", "edAccountName", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = NewForm();
        // The host is what a fresh form lacks. Filling it before the edit leaves the case's own
        // fault as the single one, and host cases simply overwrite it.
        Box(form.get(), "edHostName")->setText(QStringLiteral("news.example.org"));
        c.edit(form.get());
        prompter.Asked.clear();
        // Texts with "do you want" are questions and get No, which must refuse just as the plain
        // messages do.
        prompter.Answer(c.message.contains(QStringLiteral("do you want")) ? mrNo : mrOk);
        Button(form.get(), "btnOK")->click();
        // Still 0, as neither OK nor Cancel has closed the form.
        EXPECT_EQ(form->result(), 0) << "the dialog stays open";
        // Exactly one prompt: the first refusal ends the checks, so no second message follows.
        ASSERT_EQ(prompter.Asked.size(), 1);
        EXPECT_EQ(prompter.Asked[0].Text, c.message);
        EXPECT_EQ(form->focusWidget(), Box(form.get(), c.focus));
        EXPECT_EQ(form->Pages()->currentIndex(), c.page);
        // No relationship id means that nothing was saved.
        EXPECT_TRUE(form->RelshipRQId().EntityId.isEmpty());
    }
}

// A host typed as an address keeps only the host, the port box untouched; a
// numeric address passes after Yes; the highest port passes.
TEST_F(ServerPageTest, HostsAndPortsThatPass)
{
    struct Case {
        QString host;
        QString port;
        // The button for the one question expected, or -1 where none may be asked.
        int answer;
        QString storedHost;
    };
    // The first host loses its blanks, scheme, port and slash. Its 119 must not replace the 563 in
    // the port box, which is the port stored.
    const QList<Case> cases = {
        { QStringLiteral(" news://news.example.org:119/ "), QStringLiteral("563"), -1, QStringLiteral("news.example.org") },
        { QStringLiteral("192.168.1.10"), QStringLiteral("119"), mrYes, QStringLiteral("192.168.1.10") },
        { QStringLiteral("news.example.org"), QStringLiteral("65535"), -1, QStringLiteral("news.example.org") },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        auto form = NewForm();
        // The servers are really saved under one parent, where siblings need different names,
        // hence the running number.
        Box(form.get(), "edCaption")->setText(QStringLiteral("Server %1").arg(++n));
        Box(form.get(), "edHostName")->setText(c.host);
        Box(form.get(), "edPort")->setText(c.port);
        prompter.Asked.clear();
        if (c.answer >= 0)
            prompter.Answer(c.answer);
        Button(form.get(), "btnOK")->click();
        // A host that passes without an answer must not have raised a question either.
        EXPECT_EQ(prompter.Asked.size(), c.answer >= 0 ? 1 : 0);
        auto server = ServerOf(form->RelshipRQId());
        ASSERT_TRUE(server);
        EXPECT_EQ(server->GetHost(), c.storedHost);
        EXPECT_EQ(server->GetPort(), c.port);
    }
}

// Use Default follows the port; the logon box enables the credentials.
TEST_F(ServerPageTest, TheControlsFollowTheirBoxes)
{
    auto form = NewForm();
    QPushButton* useDefault = Button(form.get(), "btnDefaultPort");
    // Backspace turns 119 into 11 and the 0 makes 110, so the button is tried with typed keys; the
    // next step changes the text from code.
    QTest::keyClick(Box(form.get(), "edPort"), Qt::Key_Backspace);
    QTest::keyClicks(Box(form.get(), "edPort"), QStringLiteral("0"));
    EXPECT_EQ(Box(form.get(), "edPort")->text(), QStringLiteral("110"));
    EXPECT_TRUE(useDefault->isEnabled());
    Box(form.get(), "edPort")->setText(QStringLiteral("120"));
    EXPECT_TRUE(useDefault->isEnabled());
    useDefault->click();
    EXPECT_EQ(Box(form.get(), "edPort")->text(), QStringLiteral("119"));
    EXPECT_FALSE(useDefault->isEnabled());

    // Blanks alone do not count as a host. The letter typed next gives two blanks and an "n",
    // which is enough.
    QTest::keyClicks(Box(form.get(), "edHostName"), QStringLiteral("  "));
    EXPECT_FALSE(Button(form.get(), "btnTestConnection")->isEnabled());
    QTest::keyClicks(Box(form.get(), "edHostName"), QStringLiteral("n"));
    EXPECT_TRUE(Button(form.get(), "btnTestConnection")->isEnabled());

    Logon(form.get())->setChecked(true);
    EXPECT_TRUE(Box(form.get(), "edAccountName")->isEnabled());
    EXPECT_TRUE(Box(form.get(), "edPassword")->isEnabled());
    // Turning the logon off disables the box again, so the link works in both directions.
    Logon(form.get())->setChecked(false);
    EXPECT_FALSE(Box(form.get(), "edPassword")->isEnabled());
}

// In the properties dialog: the server's own pages, the logon turned off
// stores empty credentials, a password typed must be typed again (a mismatch
// stays on Server Info), a page with an empty name cannot be left, and
// saving enables a server that came disabled from an import.
TEST_F(ServerPageTest, ThePropertiesDialogEditsAnExistingServer)
{
    // Saved with a logon, so that there are credentials for the last part to clear.
    const TOxRQId relshipId = MakeServer(QStringLiteral("Imported"), QStringLiteral("news.example.org"), true);
    ASSERT_FALSE(relshipId.EntityId.isEmpty());
    ASSERT_EQ(ServerOf(relshipId)->GetUserName(), QStringLiteral("ann"));
    // Puts the server into the state of an imported one; it has to stay so through Cancel and
    // change with OK.
    ServerOf(relshipId)->SetEnabled(false);
    CommitMainUpdates();
    ASSERT_FALSE(ServerOf(relshipId)->GetEnabled());

    TOxRQIdList ids;
    ids.Add(relshipId);
    // First: an empty name refuses leaving the page, a new password typed
    // wrongly again keeps the dialog on Server Info; then Cancel.
    bool shown = false;
    // The flag is checked after the call, because the expectations in here would be passed over
    // silently if the dialog never came up.
    WhenShown<TFormEditItemProperties>([&](TFormEditItemProperties* dialog) {
        shown = true;
        QTabWidget* pages = dialog->Pages();
        QWidget* personal = pages->findChild<QWidget*>(QStringLiteral("tsPersonalInfo"));
        QWidget* serverInfo = pages->findChild<QWidget*>(QStringLiteral("tsServerInfo"));
        ASSERT_TRUE(personal && serverInfo);
        EXPECT_EQ(pages->currentWidget(), personal);
        EXPECT_EQ(Box(dialog, "edHostName")->text(), QStringLiteral("news.example.org"));
        EXPECT_EQ(Box(dialog, "edPassword")->text(), QStringLiteral("s3cret"));
        OxSaveScreenshot(dialog, QStringLiteral("FormServerPropertiesPages"));
        Box(dialog, "edFullName")->clear();
        // The answer is queued first, since the attempt to change the page raises the message at
        // once.
        prompter.Answer(mrOk);
        pages->setCurrentWidget(serverInfo);
        // The page change is taken back while the name is empty; with a name filled in, the same
        // change succeeds below.
        EXPECT_EQ(pages->currentWidget(), personal);
        EXPECT_EQ(Asked(), QStringLiteral("Please enter your name."));
        Box(dialog, "edFullName")->setText(QStringLiteral("Ann"));
        pages->setCurrentWidget(serverInfo);
        EXPECT_EQ(pages->currentWidget(), serverInfo);
        // Back to the first page on purpose: the failed confirmation then has to bring Server Info
        // to the front by itself.
        pages->setCurrentWidget(personal);
        // One more character makes the password differ from the stored one, so OK asks for it
        // again. The keys go straight to the box although its page is not in front.
        QTest::keyClicks(Box(dialog, "edPassword"), QStringLiteral("x"));
        // Armed inside the running answer, as the confirmation opens on top of the properties
        // dialog when OK is clicked.
        WhenShown<TFormVerifyPassword>([&](TFormVerifyPassword* verify) {
            QTest::keyClicks(Box(verify, "edPassword"), QStringLiteral("wrong"));
            prompter.Answer(mrOk);
            Button(verify, "btnOK")->click();
            EXPECT_EQ(Asked(), QStringLiteral("The passwords do not match, please try again."));
            // A mismatch leaves the confirmation open for another try, so it has to be cancelled
            // before the click on OK can return.
            Button(verify, "btnCancel")->click();
        });
        Button(dialog, "btnOK")->click();
        EXPECT_EQ(dialog->result(), 0) << "a mismatch keeps the dialog open";
        EXPECT_EQ(pages->currentWidget(), serverInfo);
        EXPECT_EQ(dialog->focusWidget(), Box(dialog, "edPassword"));
        Button(dialog, "btnCancel")->click();
    });
    EXPECT_FALSE(OxDiscShowServerProperties(window.get(), ids));
    EXPECT_TRUE(shown);
    // After Cancel both the old password and the disabled state are still there, so the edits left
    // no trace.
    EXPECT_EQ(ServerOf(relshipId)->GetPassword(), QStringLiteral("s3cret"));
    EXPECT_FALSE(ServerOf(relshipId)->GetEnabled());

    // Then the logon is turned off and OK saves.
    shown = false;
    WhenShown<TFormEditItemProperties>([&](TFormEditItemProperties* dialog) {
        shown = true;
        // With the logon off there is no password to confirm, and OK goes through without a second
        // dialog.
        Logon(dialog)->setChecked(false);
        Button(dialog, "btnOK")->click();
    });
    EXPECT_TRUE(OxDiscShowServerProperties(window.get(), ids));
    EXPECT_TRUE(shown);
    auto server = ServerOf(relshipId);
    EXPECT_FALSE(server->GetRequiresLogon());
    // The credentials are cleared in storage and not merely ignored.
    EXPECT_EQ(server->GetUserName(), QString());
    EXPECT_EQ(server->GetPassword(), QString());
    EXPECT_TRUE(server->GetEnabled()) << "the user saw host and logon";
}

// Test Connection against INN: the right password logs on, a wrong one does
// not, and nothing is saved by either.
TEST_F(ServerPageTest, TestConnectionLogsOnToINN)
{
    if (const QString why = TOxInnTree::SkipReason(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TOxInnTree inn;
    ASSERT_TRUE(inn.Start()) << inn.ErrorText().toStdString();
    auto form = NewForm();
    Box(form.get(), "edHostName")->setText(QStringLiteral("localhost"));
    Box(form.get(), "edPort")->setText(QString::number(inn.Port()));
    Logon(form.get())->setChecked(true);
    Box(form.get(), "edAccountName")->setText(inn.User);
    // The same steps with the right and a wrong password, so the result can differ only by what
    // the server answers.
    for (const auto& [password, expected] : { std::pair { inn.Password, QStringLiteral("Connection OK") },
             std::pair { QStringLiteral("wrong"), QStringLiteral("Connection failed") } }) {
        SCOPED_TRACE(expected.toStdString());
        Box(form.get(), "edPassword")->setText(password);
        // The password is repeated exactly, even the wrong one: the confirmation passes and the
        // refusal comes from the server, not from a mismatch.
        WhenShown<TFormVerifyPassword>([password](TFormVerifyPassword* verify) {
            QTest::keyClicks(Box(verify, "edPassword"), password);
            Button(verify, "btnOK")->click();
        });
        prompter.Asked.clear();
        prompter.Answer(mrYes); // "localhost" is one label
        prompter.Answer(mrOk);
        Button(form.get(), "btnTestConnection")->click();
        // Two prompts in a fixed order: the question about the host name, then the result of the
        // test.
        ASSERT_EQ(prompter.Asked.size(), 2);
        EXPECT_EQ(prompter.Asked[1].Text, expected);
        EXPECT_EQ(prompter.Asked[1].Type, mtInformation);
    }
    // With the server stopped the failure is one of connecting, and it has to give the same text
    // as a refused logon.
    inn.Stop();
    prompter.Asked.clear();
    prompter.Answer(mrYes);
    prompter.Answer(mrOk);
    WhenShown<TFormVerifyPassword>([](TFormVerifyPassword* verify) {
        // The password box still holds "wrong" from the last round, so this is what confirms it.
        QTest::keyClicks(Box(verify, "edPassword"), QStringLiteral("wrong"));
        Button(verify, "btnOK")->click();
    });
    Button(form.get(), "btnTestConnection")->click();
    ASSERT_EQ(prompter.Asked.size(), 2);
    EXPECT_EQ(prompter.Asked[1].Text, QStringLiteral("Connection failed"));
    // Three connection tests later the form still has no relationship, so none of them saved the
    // server.
    EXPECT_TRUE(form->RelshipRQId().EntityId.isEmpty());
}
