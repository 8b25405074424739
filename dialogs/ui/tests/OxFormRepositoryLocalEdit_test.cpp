// The local repository dialog: made through File > New > Local Repository of
// the real main window, and its check and saving driven by object names over
// the window's repositories.
#include "OxDlgConf.h"
#include "OxFormRepositoryLocalEdit.h"
#include "OxMainActions.h"
#include "OxTestSupport.h"
#include "OxUCommandsUi.h"
#include "OxUCvInfoSvcs.h"
#include "OxUCvRepositoriesCtlr.h"
#include "OxUCvRepositoryItems.h"
#include "OxUCvServices.h"
#include "OxUDialogsUi.h"
#include "OxUMCComProcsLookup.h"
#include "OxUMainWindow.h"
#include "OxUNavTreeList.h"
#include "OxUToolsPath.h"
#include "OxUiTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Permission bits of a path, with the file type and set-id bits masked off: a directory of mode
// 040700 gives 0700. A path that cannot be read gives 0, so comparing with 0700 also fails for a
// missing folder.
mode_t ModeOf(const QString& path)
{
    // The struct keyword is needed because stat names both the type and the function called below.
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

class LocalRepositoryDialogTest : public MainWindowTest {
protected:
    // The command and dialog hooks go in before the base fixture is set up. Start is left to the
    // tests, which call it first in their bodies.
    void SetUp() override
    {
        InstallCommandsUi();
        InstallDialogsUi();
        MainWindowTest::SetUp();
    }
    TOxCvRepositoriesController& Controller()
    {
        return *dynamic_cast<TOxCvRepositoriesController*>(GetRepositoriesCtlr());
    }
    // The dialog for a new repository under the root, filled and accepted;
    // answers whether it closed with OK.
    bool Accept(TFormRepositoryLocalEdit& form, const QString& name, const QString& folder, bool enabled = true)
    {
        // The parent is set before Initialize, and the boxes are written after it, so the values
        // given here replace whatever Initialize put there.
        form.Props().ParentItemRQId = RootItem()->GetRQId();
        form.DlgConfig()->Initialize(&form);
        // A null name leaves the box as Initialize filled it; an empty or blank name that is not
        // null is written, which the blank name case relies on.
        if (!name.isNull())
            form.findChild<QLineEdit*>(QStringLiteral("edRepName"))->setText(name);
        form.findChild<QLineEdit*>(QStringLiteral("edDBDir"))->setText(folder);
        form.findChild<QCheckBox*>(QStringLiteral("chkEnabled"))->setChecked(enabled);
        // Accept is called on the configuration directly, without showing the dialog, so the
        // questions it raises must already have their answers queued in the prompter.
        return form.DlgConfig()->Accept(&form);
    }
    // Depth-first search of the navigation tree by exact caption. It gives the first match, a
    // parent before its children, or null when no node in the tree has the caption yet.
    TOxNavNode* FindNode(const QString& caption)
    {
        TOxNavTreeRec* tree = window->Core().TopNavTree();
        // A lambda cannot call itself by name, so the recursion goes through a std::function
        // captured by reference.
        std::function<TOxNavNode*(TOxNavNode*)> walk = [&](TOxNavNode* at) -> TOxNavNode* {
            // The root can never be the answer, whatever its caption; only its descendants are
            // compared.
            if (at != tree->TreeModel->Root() && at->Caption == caption)
                return at;
            for (TOxNavNode* child : at->Children)
                if (TOxNavNode* found = walk(child))
                    return found;
            return nullptr;
        };
        return walk(tree->TreeModel->Root());
    }
    QString DefaultFolder()
    {
        // A default repository that is not a local one gives an empty path instead of a null
        // dereference.
        auto local = std::dynamic_pointer_cast<IOxCvRepositoryLocal>(window->Core().DefaultInfoSvcs()->GetRepository());
        return local ? local->GetDBDirectory() : QString();
    }
};

TEST_F(LocalRepositoryDialogTest, NewLocalRepositoryFromTheMenuOpensItWithAPrivateWorkFolder)
{
    Start();
    // Both third and third/db are missing, so the one confirmed creation has to make two levels;
    // the modes of both are checked at the end.
    const QString folder = user.DataHome() + QStringLiteral("/third/db");
    prompter.Answer(mrYes); // create the missing folder
    // Queued before Trigger, because the dialog runs modally inside it and the test body does not
    // go on until btnOK has closed it. The folder is captured by value.
    OxWhenModal([folder] {
        auto* form = qobject_cast<TFormRepositoryLocalEdit*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("New Local Repository"));
        auto* name = form->findChild<QLineEdit*>(QStringLiteral("edRepName"));
        EXPECT_EQ(name->text(), QStringLiteral("New Local Repository"));
        EXPECT_TRUE(form->findChild<QCheckBox*>(QStringLiteral("chkEnabled"))->isChecked());
        OxSaveScreenshot(form, QStringLiteral("FormRepositoryLocalEdit"));
        // The blanks around the name must be gone when it is saved, since the node is looked up
        // below as plain Third.
        name->setText(QStringLiteral("  Third  "));
        form->findChild<QLineEdit*>(QStringLiteral("edDBDir"))->setText(folder);
        form->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
    auto* view = qobject_cast<QAbstractItemView*>(window->Core().TopNavTree()->TreeView.data());
    view->setFocus();
    // With no node selected, the command cannot take the new item's parent from the selection.
    view->selectionModel()->clearSelection();
    Trigger(QStringLiteral("actNewLocalRepository"));
    // A single question covers the missing folder and its missing parent.
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_TRUE(prompter.Asked[0].Text.contains(QStringLiteral("does not exist")));

    TOxNavNode* node = nullptr;
    // The tree may take the new item in later than the dialog closes, so it is polled for up to
    // ten seconds. The condition also stores the node that the checks below use.
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            node = FindNode(QStringLiteral("Third"));
            return node != nullptr;
        },
        10000));
    EXPECT_EQ(node->ItemType, OxItemTypeLocalRepository);
    // The node knows only its relationship; the item is reached through that relationship's target
    // id.
    auto place = FindRelship(node->RelshipId, true);
    ASSERT_TRUE(place);
    auto item = std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(FindItem(place->GetToItemRQId(), true));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetDBDirectory(), folder);
    // The working folder was not typed anywhere: it is derived from the database folder by adding
    // WorkDir.
    EXPECT_EQ(item->GetLocalWorkDirectory(), folder + QStringLiteral("/WorkDir"));
    EXPECT_TRUE(item->GetEnabled());
    // The item's id is the repository's, and that repository is open.
    EXPECT_TRUE(OpenReposInfoSvcs(place->GetToItemRQId().EntityId));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/WorkDir")).isDir());
    // Owner access only, on the parent made along the way as well as on the two folders of the
    // repository itself.
    EXPECT_EQ(ModeOf(user.DataHome() + QStringLiteral("/third")), mode_t(0700));
    EXPECT_EQ(ModeOf(folder), mode_t(0700));
    EXPECT_EQ(ModeOf(folder + QStringLiteral("/WorkDir")), mode_t(0700));
}

TEST_F(LocalRepositoryDialogTest, TheCheckRefusesWhatCannotBeARepositoryFolder)
{
    Start();
    // The sibling for the case that types taken: the names differ in their capital alone, so the
    // refusal shows that the comparison ignores case.
    AddChild(RootItem(), OxItemTypeFolder, QStringLiteral("Taken"));
    const QString home = user.DataHome();
    QDir().mkpath(home + QStringLiteral("/Documents"));
    QDir().mkpath(user.ConfigHome());
    // Names the documents folder of this test's user through the XDG file, so that the check finds
    // it under the test's home. It is closed before the cases run, so its text is on disk by then.
    QFile dirs(user.ConfigHome() + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1/Documents\"\n").arg(home).toUtf8());
    dirs.close();
    // The link has a path of its own, so it is refused only if the check resolves links before it
    // compares folders.
    ASSERT_TRUE(QFile::link(DefaultFolder(), home + QStringLiteral("/linked")));
    // A repository already open on a folder of its own.
    {
        // The block ends the dialog's life, but the repository it opened stays open. The case for
        // it adds a trailing slash to the path, which must not make it look like a different
        // folder.
        TFormRepositoryLocalEdit first;
        prompter.Answer(mrYes);
        ASSERT_TRUE(Accept(first, QStringLiteral("Open"), home + QStringLiteral("/open")));
        CommitMainUpdates();
    }
    prompter.Asked.clear();

    // The message also selects the expected course: a text means an error box answered with OK, an
    // empty one means a question answered with No.
    struct TCase {
        const char* Label;
        QString Name;
        QString Folder;
        QString Message; // empty: refused without a message
    } cases[] = {
        { "blank name", QStringLiteral("  "), home + QStringLiteral("/a"),
            QStringLiteral("The name may not be blank.") },
        { "sibling name", QStringLiteral("taken"), home + QStringLiteral("/a"), QStringLiteral("same name") },
        { "blank folder", QStringLiteral("A"), QStringLiteral("  "), QStringLiteral("may not be left blank") },
        { "default folder", QStringLiteral("A"), DefaultFolder(), QStringLiteral("circular references") },
        { "default folder through a link", QStringLiteral("A"), home + QStringLiteral("/linked"),
            QStringLiteral("circular references") },
        { "documents folder", QStringLiteral("A"), home + QStringLiteral("/Documents"),
            QStringLiteral("alternative folder") },
        { "open repository's folder", QStringLiteral("A"), home + QStringLiteral("/open/"),
            QStringLiteral("already holds another open repository") },
        { "creation declined", QStringLiteral("A"), home + QStringLiteral("/declined"), QString() },
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Label);
        prompter.Asked.clear();
        prompter.Answer(test.Message.isEmpty() ? mrNo : mrOk);
        TFormRepositoryLocalEdit form;
        EXPECT_FALSE(Accept(form, test.Name, test.Folder));
        // The id of the new relationship is filled in only by a successful save, so an empty one
        // shows that nothing was made.
        EXPECT_TRUE(form.Props().RelshipRQId.EntityId.isEmpty());
        if (test.Message.isEmpty()) {
            ASSERT_EQ(prompter.Asked.size(), 1);
            EXPECT_EQ(prompter.Asked[0].Type, mtConfirmation);
            EXPECT_FALSE(QFileInfo::exists(test.Folder));
        } else {
            // Only the last prompt has to be the refusal; others may have come before it.
            ASSERT_FALSE(prompter.Asked.isEmpty());
            EXPECT_TRUE(prompter.Asked.last().Text.contains(test.Message)) << prompter.Asked.last().Text.toStdString();
            EXPECT_EQ(prompter.Asked.last().Type, mtError);
        }
    }
    // The two cases with a bad name use this folder, so the name must be refused before the folder
    // is created.
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/a")));
}

TEST_F(LocalRepositoryDialogTest, ADisabledRepositoryGetsAFreshIdAndOpensNothing)
{
    Start();
    const QString folder = user.DataHome() + QStringLiteral("/later");
    // Counts the open repositories before the dialog; the same walk after the commit must give the
    // same number.
    const int openBefore = [&] {
        int count = 0;
        auto iterator = Controller().GetIterator();
        for (iterator->First(); !iterator->Eof(); iterator->Next())
            ++count;
        return count;
    }();
    TFormRepositoryLocalEdit form;
    ASSERT_TRUE(Accept(form, QStringLiteral("Later"), folder, false));
    CommitMainUpdates();
    EXPECT_TRUE(prompter.Asked.isEmpty()) << "a disabled repository's folder is not made";
    EXPECT_FALSE(QFileInfo::exists(folder));
    auto place = FindRelship(form.Props().RelshipRQId, true);
    ASSERT_TRUE(place);
    auto item = std::dynamic_pointer_cast<IOxCvLocalRepositoryItem>(FindItem(place->GetToItemRQId(), true));
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->GetEnabled());
    // An enabled repository gets its WorkDir path on saving; a disabled one keeps none.
    EXPECT_TRUE(item->GetLocalWorkDirectory().isEmpty());
    // The item has an id, but no open repository answers to it.
    EXPECT_ANY_THROW(OpenReposInfoSvcs(place->GetToItemRQId().EntityId));
    int openAfter = 0;
    auto iterator = Controller().GetIterator();
    for (iterator->First(); !iterator->Eof(); iterator->Next())
        ++openAfter;
    EXPECT_EQ(openAfter, openBefore);
}

} // namespace

namespace {

// Help opens the repository help from the stand-alone dialog and from the
// repository page of an item's Properties.
TEST_F(LocalRepositoryDialogTest, HelpOpensTheRepositoryHelp)
{
    Start();
    // Only file names are compared, so it does not matter in which form the path reaches the shell
    // hook.
    const QString expected = QFileInfo(OxWriteHelpPages(user.DataHome() + QStringLiteral("/help"), 42)).fileName();
    QStringList opened;
    // The hook refers to a local list, so it has to be taken out again before the test returns.
    SetShellOpenHook([&](const QString& target) {
        opened << QFileInfo(target).fileName();
        return true;
    });
    TFormRepositoryLocalEdit form;
    form.Props().ParentItemRQId = RootItem()->GetRQId();
    // Queued first because ShowModal returns only when the dialog closes, which the click on
    // btnCancel brings about.
    OxWhenModal([&] {
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btnHelp")), Qt::LeftButton);
        form.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    });
    form.ShowModal();
    SetShellOpenHook({});
    // Comparing the whole list also fails if the page is opened twice.
    EXPECT_EQ(opened, QStringList { expected });
}

} // namespace
