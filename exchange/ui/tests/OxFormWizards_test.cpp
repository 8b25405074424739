/*
 * Checks the rules of the check-box tree on a bare tree, then drives the export and import wizards
 * through their named buttons over two repositories. The fixture writes one bundlet of "Trips",
 * which most import tests read; the export tests write their own output and look at it. A test
 * usually shows a wizard, sets the kind or source, clicks Next from page to page, ticks nodes and
 * ends with Finish or RunImport, then compares messages, files or the target's children. A second
 * import wizard cannot be created while one lives, so each must be destroyed before the next.
 */
#include "OxFormImportFileAccept.h"
#include "OxFormKOBrowser.h"
#include "OxFormWizExport.h"
#include "OxFormWizImport.h"
#include "OxItemIcons.h"
#include "OxStreams.h"
#include "OxUAppFolders.h"
#include "OxUBlobPacking.h"
#include "OxUBundletLoader.h"
#include "OxUExportWriter.h"
#include "OxUMCComProcsItems.h"
#include "OxUMCComProcsLookup.h"
#include "OxUShellServices.h"
#include "OxUToolsPath.h"
#include "OxUWebSiteWriter.h"
#include "OxUiTestSupport.h"
#include "support/OxCmdTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Writes the nodes as "caption=state", parents before their children, for example "A=3 a1=1 a2=2
// x=4 B=1". Only nodes already in the tree are seen: a folder whose children are not yet listed
// appears alone.
QString States(QTreeWidget* tree)
{
    QStringList states;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        states << (*it)->text(0) + u'=' + QString::number(OxNodeState(*it));
    return states.join(u' ');
}

// Clicks and keys on the boxes of a tree "A" {"a1", "a2" {"x"}}, "B": each
// row of the table starts from nothing chosen, toggles the nodes in turn and
// ends with the states shown.
TEST(WizardCheckTree, TogglesPassDownAndUp)
{
    struct Case {
        const char* name;
        // Captions in the order they are toggled; a caption named twice is toggled twice.
        QStringList toggles;
        QString states;
    };
    // The row "A", "x" shows the way up: choosing A gives A=2, a1=4, a2=2, x=4. Clearing x leaves
    // a2 without a chosen child, so a2 falls to 1, while a1 is still chosen, so A becomes 3. The
    // row "a1" shows the other side: an unchosen A stays at 1 when a child is chosen below it.
    const Case cases[] = {
        { "a parent takes its subtree", { "A" }, "A=2 a1=4 a2=2 x=4 B=1" },
        { "a child of an unchosen parent is chosen alone", { "a1" }, "A=1 a1=4 a2=1 x=1 B=1" },
        { "a cleared child leaves its parent partly chosen", { "A", "a1" }, "A=3 a1=1 a2=2 x=4 B=1" },
        { "the last chosen child cleared clears the parent", { "A", "a1", "a2" }, "A=1 a1=1 a2=1 x=1 B=1" },
        { "the last child chosen again completes the parent", { "A", "a1", "a1" }, "A=2 a1=4 a2=2 x=4 B=1" },
        { "partly chosen passes up through a chosen parent", { "A", "x" }, "A=3 a1=4 a2=1 x=1 B=1" },
        { "clearing a parent clears its subtree", { "A", "A" }, "A=1 a1=1 a2=1 x=1 B=1" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QTreeWidget tree;
        OxInstallCheckRules(&tree);
        // Adds a node as a wizard would, with the state that a new node takes from its parent.
        // Nothing is chosen at that point, so all five nodes start at 1.
        auto add = [&tree](QTreeWidgetItem* parent, const QString& text) {
            auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(&tree);
            node->setText(0, text);
            // Without the user-checkable flag the view would not let a user flip the box.
            node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            OxSetNodeState(node, OxNewNodeState(parent, false));
            return node;
        };
        QTreeWidgetItem* a = add(nullptr, QStringLiteral("A"));
        add(a, QStringLiteral("a1"));
        QTreeWidgetItem* a2 = add(a, QStringLiteral("a2"));
        add(a2, QStringLiteral("x"));
        add(nullptr, QStringLiteral("B"));
        tree.expandAll();
        for (const QString& caption : test.toggles) {
            // The search must find a node, as first() may not be called on an empty list; the
            // captions are unique and compared with their case, so "A" does not find "a1". The
            // flip below turns any box that is not fully checked, a partly chosen one included,
            // into a checked one.
            QTreeWidgetItem* node = tree.findItems(caption, Qt::MatchExactly | Qt::MatchRecursive).first();
            // As the view does for a click on the box: the box flips, the rules follow.
            node->setCheckState(0, node->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
        EXPECT_EQ(States(&tree), test.states);
    }
}

// The wizards over two real repositories: "Trips" holds "Tides" and "Gear".
class WizardsTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        SetPrompter(&prompter);
        // The place comes back through the last argument and is kept next to the item, because an
        // export selection names the relationship and not the item.
        trips = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Trips"), &tripsPlace);
        NewChild(trips, OxItemTypeFolder, QStringLiteral("Tides"));
        NewChild(trips, OxItemTypeFolder, QStringLiteral("Gear"));
        // Committed before the writer runs, so that the bundlet is made from stored items.
        Commit();
        bundlet = temp.filePath(QStringLiteral("trips.xpk"));
        TOxBundletWriter writer;
        writer.DestinationPath = bundlet;
        TOxExportSelNode node;
        node.Text = QStringLiteral("Trips");
        // One node in the subtree state stands for all below it: "Tides" and "Gear" come along
        // without nodes of their own.
        node.State = OxExportSelSubtree;
        node.Relship = tripsPlace;
        writer.Selection.push_back(node);
        ASSERT_EQ(writer.ExportBundlet(), 0);
    }

    // Finds a button by its object name and clicks it. A mouse click on a disabled button does
    // nothing, so the enabled check reports the cause here rather than as a wrong page later. An
    // ASSERT leaves only this helper; the calling test goes on.
    static void Click(QWidget* form, const char* name)
    {
        auto* button = form->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // On the round box, as a user aims.
    static void ClickRadio(QWidget* form, const char* name)
    {
        // The radio button must be visible as well, so the wizard has to stand on the page that
        // holds it.
        auto* radio = form->findChild<QRadioButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(radio && radio->isVisible()) << name;
        // The middle of a wide radio button can lie beyond its caption, where a click does not
        // count; 6 pixels from the left edge hits the round box.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
        EXPECT_TRUE(radio->isChecked()) << name;
    }

    // Returns the full path of a file written into the test's folder. EXPECT is used because
    // ASSERT cannot leave a function that returns a value. The file is closed when the method
    // returns, so its bytes are on disk before anyone reads it.
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = temp.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    IOxCvItemPtr trips;
    // The relationship by which the default repository's root holds "Trips"; the tests that write
    // their own bundlets select by it too.
    std::shared_ptr<IOxCvRelationship> tripsPlace;
    // Full path of the bundlet holding "Trips" with "Tides" and "Gear", written before each test.
    // Items that a test adds later are not in it.
    QString bundlet;
};

// The source page lets the user on only with a file that loads; each refusal
// says why.
TEST_F(WizardsTest, TheSourcePageChecksTheFile)
{
    QByteArray newer;
    {
        QFile file(bundlet);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        TOxMemoryStream unpacked;
        // The bundlet is stored compressed, so it is unpacked before its version can be changed as
        // text.
        ASSERT_TRUE(DecompressFileToStream(bundlet, unpacked, nullptr, 1 << 20));
        // Only the version differs from the good bundlet, 2.2 in place of 2.1, so a refusal can
        // come from nothing else.
        newer = unpacked.Bytes().replace("version=\"2.1\"", "version=\"2.2\"");
    }
    // "Trips" held once more, below itself.
    const QByteArray looped = QByteArrayLiteral(
        "<CvExportDocument version=\"2.1\"><DefaultRepositoryRoot reposId=\"R\" id=\"root\" itemType=\"0\"/>"
        "<Relationships><Holding>"
        "<Relationship reposId=\"R\" id=\"r1\" caption=\"Trips\"><FromItemRQId reposId=\"R\" entityId=\"root\"/>"
        "<ToItemRQId reposId=\"R\" entityId=\"t\"/></Relationship>"
        "<Relationship reposId=\"R\" id=\"r2\" caption=\"Trips\"><FromItemRQId reposId=\"R\" entityId=\"t\"/>"
        "<ToItemRQId reposId=\"R\" entityId=\"t\"/></Relationship>"
        "</Holding><Embedding/><Reference/></Relationships><CvItems>"
        "<CvItem reposId=\"R\" id=\"t\" itemType=\"0\"/></CvItems></CvExportDocument>");
    // In the looped document r1 places "t" below the root and r2 places "t" below itself, so a
    // walk down from the root would never end.
    struct Case {
        const char* name;
        QString path;
        // A part of the message expected; when empty, no message may appear at all.
        QString message;
        // The page after the second Next: 1 is still the source page, 2 the selection tree.
        int page;
    };
    const Case cases[] = {
        { "no file: Next waits", QStringLiteral("  "), QString(), 1 },
        { "a missing file", temp.filePath(QStringLiteral("gone.xpk")), "does not exist", 1 },
        { "a newer version", WriteFile(QStringLiteral("newer.xml"), newer), "upgrade the software", 1 },
        { "not XML", WriteFile(QStringLiteral("notes.txt"), "just words"), "is not a valid bundlet", 1 },
        { "items in a loop", WriteFile(QStringLiteral("loop.xml"), looped),
            "The bundlet's items hold one another in a loop", 1 },
        { "a bundlet", bundlet, QString(), 2 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Lives for one round of the loop, which frees the place for the next round's wizard.
        std::unique_ptr<TFormWizImport> wizard(TFormOxBase::Create<TFormWizImport>());
        wizard->show();
        Click(wizard.get(), "btnNext");
        wizard->SetSourcePath(test.path);
        prompter.Messages.clear();
        auto* next = wizard->findChild<QPushButton*>(QStringLiteral("btnNext"));
        // A path of blanks counts as none. Every other path switches Next on, and whether the file
        // is any good is looked at only when Next is clicked.
        EXPECT_EQ(next->isEnabled(), !test.path.trimmed().isEmpty());
        if (next->isEnabled())
            Click(wizard.get(), "btnNext");
        EXPECT_EQ(wizard->CurrentPage(), test.page);
        if (test.message.isEmpty()) {
            EXPECT_TRUE(prompter.Messages.isEmpty()) << prompter.Messages.join(u'\n').toStdString();
            // Only the top node is there, not chosen; its children are listed when it is expanded.
            if (test.page == 2)
                EXPECT_EQ(States(wizard->SelectionTree()), QStringLiteral("Trips=1"));
        } else {
            ASSERT_EQ(prompter.Messages.size(), 1);
            EXPECT_TRUE(prompter.Messages[0].contains(test.message)) << prompter.Messages[0].toStdString();
        }
        OxSaveScreenshot(wizard.get(), QStringLiteral("FormWizImport-") + QString::fromLatin1(test.name));
    }
}

// Only one import wizard at a time; the page after the tree waits for a
// parent, and Back is always allowed.
TEST_F(WizardsTest, OneAtATimeAndTheParentIsAsked)
{
    std::unique_ptr<TFormWizImport> wizard(TFormOxBase::Create<TFormWizImport>());
    // Held in a unique_ptr, so that a wizard wrongly created would be destroyed and not keep the
    // slot taken.
    EXPECT_THROW(std::unique_ptr<TFormWizImport>(TFormOxBase::Create<TFormWizImport>()), EOxImportWizAlreadyExists);
    wizard->show();
    wizard->SetSourcePath(bundlet);
    // Three clicks lead from the first page over the source and the tree to the parent. No box is
    // ticked on the way, and the selection page lets the user on all the same.
    for (int page = 0; page < 3; ++page)
        Click(wizard.get(), "btnNext");
    ASSERT_EQ(wizard->CurrentPage(), TFormWizImport::pgParentItem);
    // Next waits for a parent.
    EXPECT_FALSE(wizard->findChild<QPushButton*>(QStringLiteral("btnNext"))->isEnabled());
    Click(wizard.get(), "btnBack");
    EXPECT_EQ(wizard->CurrentPage(), TFormWizImport::pgItemSelection);
    // The first wizard has to be gone before the next is created; its destruction is what frees
    // the slot.
    wizard.reset();
    // The slot is free again.
    std::unique_ptr<TFormWizImport> again(TFormOxBase::Create<TFormWizImport>());
}

// The wizard imports what the user ticked below the parent chosen, with
// the options of its boxes.
TEST_F(WizardsTest, FinishImportsTheTickedItemsBelowTheParent)
{
    // The target lies in the other repository, so the import also crosses from one repository to
    // another.
    const IOxCvItemPtr target = NewChild(Root(otherId), OxItemTypeFolder, QStringLiteral("Received"));
    Commit();
    std::unique_ptr<TFormWizImport> wizard(TFormOxBase::Create<TFormWizImport>());
    wizard->show();
    wizard->SetSourcePath(bundlet);
    Click(wizard.get(), "btnNext");
    Click(wizard.get(), "btnNext");
    QTreeWidgetItem* top = wizard->SelectionTree()->topLevelItem(0);
    // Expanding lists the children; before that the node has none to find or tick.
    wizard->SelectionTree()->expandItem(top);
    ASSERT_EQ(top->childCount(), 2);
    // Only "Tides", below an unchosen "Trips": it comes straight below the parent.
    QTreeWidgetItem* tides = wizard->SelectionTree()->findItems(QStringLiteral("Tides"), Qt::MatchRecursive).first();
    // Sets the box as a click would, and the installed rules follow. "Trips" was not chosen, so it
    // stays at 1 and only "Tides" becomes 4.
    tides->setCheckState(0, Qt::Checked);
    EXPECT_EQ(States(wizard->SelectionTree()), QStringLiteral("Trips=1 Gear=1 Tides=4"));
    // Set directly instead of through the picker of the parent page; RunImport then works from the
    // tree, the target and the option boxes without the remaining pages.
    wizard->Target = target->GetRQId();
    wizard->findChild<QCheckBox*>(QStringLiteral("chkOverwrite"))->setChecked(false);
    // Clearing the box must take its flag out of the flags the import is given.
    EXPECT_EQ(wizard->ImportFlags() & OxExpImpFlagOverwrite, 0);
    ASSERT_TRUE(wizard->RunImport());
    EXPECT_FALSE(wizard->Aborted());
    // The whole list is compared, so neither "Gear" nor an empty "Trips" between the target and
    // "Tides" may appear.
    EXPECT_EQ(ChildCaptions(target->GetRQId()), QStringList { QStringLiteral("Tides") });
}

// A quiet import takes everything into the target and closes; a missing file
// closes it with Cancel and says so.
TEST_F(WizardsTest, QuietImport)
{
    const IOxCvItemPtr target = NewChild(Root(otherId), OxItemTypeFolder, QStringLiteral("Quiet"));
    Commit();
    // The missing file comes first, while the target is still empty; in the other order the check
    // that nothing was brought in would fail.
    for (const bool missing : { true, false }) {
        SCOPED_TRACE(missing);
        prompter.Messages.clear();
        std::unique_ptr<TFormWizImport> wizard(TFormOxBase::Create<TFormWizImport>());
        // Path, quiet mode and target are all set before ShowModal, which then runs to its end
        // without a click.
        wizard->HandedOverPath = missing ? temp.filePath(QStringLiteral("gone.xpk")) : bundlet;
        wizard->Quiet = true;
        wizard->Target = target->GetRQId();
        // No answer is armed and no button is clicked: the dialog has to close by itself in both
        // rounds.
        EXPECT_EQ(wizard->ShowModal(), missing ? mrCancel : mrOk);
        if (missing) {
            ASSERT_EQ(prompter.Messages.size(), 1);
            EXPECT_TRUE(prompter.Messages[0].contains(
                QStringLiteral("Bundlet file path not specified or file does not exist.")));
            EXPECT_TRUE(ChildCaptions(target->GetRQId()).isEmpty());
        } else {
            EXPECT_TRUE(prompter.Messages.isEmpty()) << prompter.Messages.join(u'\n').toStdString();
            EXPECT_EQ(ChildCaptions(target->GetRQId()), QStringList { QStringLiteral("Trips") });
        }
    }
}

// The export wizard asks for a choice before it writes, and writes what was
// ticked to the file typed.
TEST_F(WizardsTest, ExportWritesTheTickedSubtree)
{
    std::unique_ptr<TFormWizExport> wizard(TFormOxBase::Create<TFormWizExport>());
    wizard->show();
    // Has to be chosen, because without it Next leads to the pages of a web site.
    ClickRadio(wizard.get(), "rbBundlet");
    Click(wizard.get(), "btnNext");
    const QString path = temp.filePath(QStringLiteral("out.xpk"));
    wizard->SetDestinationPath(path);
    Click(wizard.get(), "btnNext");
    Click(wizard.get(), "btnNext");
    ASSERT_EQ(wizard->CurrentPage(), TFormWizExport::pgItems);
    // The tree can be left with nothing ticked; it is Finish that asks for a choice.
    Click(wizard.get(), "btnNext");
    prompter.Messages.clear();
    Click(wizard.get(), "btnFinish");
    ASSERT_EQ(prompter.Messages.size(), 1);
    EXPECT_EQ(prompter.Messages[0], QStringLiteral("You must check at least one box to select something to export."));
    // The refusal leaves the wizard open, so the user can go back and tick something.
    EXPECT_TRUE(wizard->isVisible());
    Click(wizard.get(), "btnBack");
    QTreeWidgetItem* node
        = wizard->SelectionTree()->findItems(QStringLiteral("Trips"), Qt::MatchExactly | Qt::MatchRecursive).first();
    // The node is ticked without being expanded. Its children must still be exported, which the
    // captions read from the file show.
    node->setCheckState(0, Qt::Checked);
    OxSaveScreenshot(wizard.get(), QStringLiteral("FormWizExport-items"));
    Click(wizard.get(), "btnNext");
    prompter.Messages.clear();
    Click(wizard.get(), "btnFinish");
    EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("The export finished successfully.") });
    // Reads the file back with the loader, so the check covers what was written and not just the
    // message.
    TOxBundletLoader loader;
    loader.LoadFile(path);
    QStringList captions;
    for (int i = 0; i < loader.HoldingRelships().GetCount(); ++i)
        captions << loader.HoldingRelships().GetItem(i)->XMLNode.attribute(QStringLiteral("caption"));
    // Sorted because the order of the relationships in the file is not what is tested.
    captions.sort();
    EXPECT_EQ(captions, (QStringList { QStringLiteral("Gear"), QStringLiteral("Tides"), QStringLiteral("Trips") }));
}

// "Imported Files": with no file accepted, OK asks 1095 first; Cancel there
// keeps the dialog open, OK closes it with every file refused.
TEST_F(WizardsTest, AcceptingNoFileAsksFirst)
{
    TOxImpFileInfoList files;
    for (const char* name : { "a.txt", "b.txt" }) {
        auto* info = new TOxImpFileInfo;
        info->FileName = QString::fromLatin1(name);
        info->ExpectedLocation = QStringLiteral("/home/ann/") + info->FileName;
        files.Add(info);
    }
    // The list is declared before the dialog, so it is still there when the dialog is destroyed.
    std::unique_ptr<TFormImportFileAccept> dialog(
        TFormOxBase::Create<TFormImportFileAccept>(files, temp.path(), true, nullptr));
    dialog->show();
    // Both files start out accepted, so it is "Clear All" that leads to the question.
    EXPECT_TRUE(dialog->IsAccepted(0) && dialog->IsAccepted(1));
    Click(dialog.get(), "btnClearAll");
    OxSaveScreenshot(dialog.get(), QStringLiteral("FormImportFileAccept-none"));
    // Used in this order: the first click on OK meets Cancel and the dialog stays, the second
    // meets OK and it closes.
    prompter.Answers = { mrCancel, mrOk };
    prompter.Messages.clear();
    QPushButton* ok = nullptr;
    // Found by its caption, without the "&" of the shortcut and regardless of case, so "&Ok" would
    // do as well.
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text().remove(u'&').compare(QStringLiteral("OK"), Qt::CaseInsensitive) == 0)
            ok = button;
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    // Each click on OK asks again; a Cancel is not remembered.
    ASSERT_EQ(prompter.Messages.size(), 2);
    EXPECT_TRUE(prompter.Messages[0].startsWith(QStringLiteral("You have not accepted any of the files.")));
    EXPECT_FALSE(dialog->IsAccepted(0) || dialog->IsAccepted(1));
}

// Next and Back follow the kind of export: each row clicks Next to the end,
// then Back to the start, and lists the pages passed.
TEST_F(WizardsTest, NextAndBackFollowTheKindOfExport)
{
    using W = TFormWizExport;
    struct Case {
        const char* name;
        const char* type;
        // Null for a bundlet, where the group of web destinations must be hidden and there is
        // nothing to choose in it.
        const char* destination;
        QList<int> forward;
        QList<int> backward;
    };
    // The first row of forward pages has four entries and so has its way back: the start page is
    // missing from the first list, the finish page from the second.
    const Case cases[] = {
        { "bundlet", "rbBundlet", nullptr, { W::pgDestFile, W::pgOptions, W::pgItems, W::pgFinish },
            { W::pgItems, W::pgOptions, W::pgDestFile, W::pgExportType } },
        { "site in a folder", "rbWebPages", "rbDirectory", { W::pgWebFolder, W::pgItems, W::pgFinish },
            { W::pgItems, W::pgWebFolder, W::pgExportType } },
        { "site by FTP", "rbWebPages", "rbFtpServer", { W::pgFtpInfo, W::pgItems, W::pgFinish },
            { W::pgItems, W::pgFtpInfo, W::pgExportType } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<TFormWizExport> wizard(TFormOxBase::Create<TFormWizExport>());
        wizard->show();
        ClickRadio(wizard.get(), test.type);
        auto* destinations = wizard->findChild<QWidget*>(QStringLiteral("rgWebExportDestType"));
        EXPECT_EQ(destinations->isVisible(), test.destination != nullptr);
        if (test.destination)
            ClickRadio(wizard.get(), test.destination);
        // Both fields are filled whatever the kind, since Next would stay off on the folder page
        // without a path. The page that the kind skips is never reached, so its text does no harm.
        wizard->findChild<QLineEdit*>(QStringLiteral("edWebExpDir"))->setText(temp.path());
        wizard->findChild<QLineEdit*>(QStringLiteral("edHostname"))->setText(QStringLiteral("ftp.example.org"));
        QList<int> forward;
        // Next goes off on the last page, which ends the loop. A page that kept Next off earlier
        // would end it too, and the shorter list would then fail the comparison.
        while (wizard->findChild<QPushButton*>(QStringLiteral("btnNext"))->isEnabled()) {
            Click(wizard.get(), "btnNext");
            forward << wizard->CurrentPage();
        }
        EXPECT_EQ(forward, test.forward);
        EXPECT_TRUE(wizard->findChild<QPushButton*>(QStringLiteral("btnFinish"))->isEnabled());
        QList<int> backward;
        while (wizard->findChild<QPushButton*>(QStringLiteral("btnBack"))->isEnabled()) {
            Click(wizard.get(), "btnBack");
            backward << wizard->CurrentPage();
        }
        EXPECT_EQ(backward, test.backward);
        // Back at the start Finish must be off again, though the wizard has already been on the
        // last page.
        EXPECT_FALSE(wizard->findChild<QPushButton*>(QStringLiteral("btnFinish"))->isEnabled());
    }
}

// The destination pages keep the user until what they hold can be used.
TEST_F(WizardsTest, TheDestinationPagesCheckWhatIsTyped)
{
    std::unique_ptr<TFormWizExport> wizard(TFormOxBase::Create<TFormWizExport>());
    wizard->show();
    // The same button serves all pages, so the pointer holds while the wizard moves on.
    auto* next = wizard->findChild<QPushButton*>(QStringLiteral("btnNext"));
    Click(wizard.get(), "btnNext");
    ASSERT_EQ(wizard->CurrentPage(), TFormWizExport::pgWebFolder);
    auto* folder = wizard->findChild<QLineEdit*>(QStringLiteral("edWebExpDir"));
    // Next waits for a folder, and a blank is none.
    EXPECT_FALSE(next->isEnabled());
    // Keys are sent one by one as if typed, so the guard is asked again after the field changes,
    // with no call to refresh it.
    folder->setFocus();
    QTest::keyClicks(folder, QStringLiteral("  "));
    EXPECT_FALSE(next->isEnabled());
    // The keys are added to the two blanks already in the field, which now holds "  " and the
    // path. After Next the field must hold the bare path, so leaving the page trims it even when
    // the folder is refused.
    QTest::keyClicks(folder, temp.filePath(QStringLiteral("nowhere")));
    EXPECT_TRUE(next->isEnabled());
    prompter.Messages.clear();
    // Next is on for any text that is not blank; whether the folder exists is asked only now.
    Click(wizard.get(), "btnNext");
    EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("The specified folder does not exist.") });
    EXPECT_EQ(wizard->CurrentPage(), TFormWizExport::pgWebFolder);
    EXPECT_EQ(folder->text(), temp.filePath(QStringLiteral("nowhere")));
    OxSaveScreenshot(wizard.get(), QStringLiteral("FormWizExport-folder"));

    // The destination can be changed after a refusal; Back is not held up by the bad folder.
    Click(wizard.get(), "btnBack");
    ClickRadio(wizard.get(), "rbFtpServer");
    OxSaveScreenshot(wizard.get(), QStringLiteral("FormWizExport-type"));
    Click(wizard.get(), "btnNext");
    ASSERT_EQ(wizard->CurrentPage(), TFormWizExport::pgFtpInfo);
    // 21 is the standard FTP control port and stands in the field before anything is typed.
    EXPECT_EQ(wizard->findChild<QLineEdit*>(QStringLiteral("edPort"))->text(), QStringLiteral("21"));
    EXPECT_EQ(wizard->findChild<QLineEdit*>(QStringLiteral("edPassword"))->echoMode(), QLineEdit::Password);
    auto* host = wizard->findChild<QLineEdit*>(QStringLiteral("edHostname"));
    // On this page blanks do not hold Next back: the click below needs it enabled. The refusal
    // comes on leaving, and the field is trimmed to nothing.
    host->setText(QStringLiteral("   "));
    prompter.Messages.clear();
    Click(wizard.get(), "btnNext");
    EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("Please specify a hostname for the FTP server.") });
    EXPECT_EQ(wizard->CurrentPage(), TFormWizExport::pgFtpInfo);
    EXPECT_EQ(host->text(), QString());
    OxSaveScreenshot(wizard.get(), QStringLiteral("FormWizExport-ftp"));
}

// A wizard lying above the screen (as its remembered place can leave it)
// does not take the import's progress with it: the progress comes in the
// middle of the screen.
TEST_F(WizardsTest, TheImportsProgressComesOnTheScreen)
{
    const IOxCvItemPtr target = NewChild(Root(otherId), OxItemTypeFolder, QStringLiteral("Received"));
    Commit();
    std::unique_ptr<TFormWizImport> wizard(TFormOxBase::Create<TFormWizImport>());
    wizard->show();
    wizard->SetSourcePath(bundlet);
    Click(wizard.get(), "btnNext");
    Click(wizard.get(), "btnNext");
    // Ticking the unexpanded top node takes the whole subtree, which gives the three items counted
    // in the last message.
    wizard->SelectionTree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    wizard->Target = target->GetRQId();
    // Far above the upper edge of the screen, so a progress window centred on the wizard would be
    // out of sight.
    wizard->move(wizard->x(), -3000);
    const QRect screen = wizard->screen()->availableGeometry();
    // Stays null until the progress window is first seen; later looks do not overwrite it.
    QRect seen;
    QTimer looking;
    looking.setInterval(10);
    // RunImport keeps the test busy until it is done, so the progress can be seen only from inside
    // it. The timer looks through the top-level windows every 10 ms, whenever events are handled
    // during the import.
    QObject::connect(&looking, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("FormProgress") && widget->isVisible() && seen.isNull())
                seen = widget->frameGeometry();
    });
    // Started before the import, as there is no later moment to do it.
    looking.start();
    prompter.Messages.clear();
    ASSERT_TRUE(wizard->RunImport());
    looking.stop();
    // Checked before the position, since a null rectangle would say nothing about where the window
    // came up.
    ASSERT_FALSE(seen.isNull()) << "the progress never showed";
    EXPECT_TRUE(screen.contains(seen)) << seen.y() << " within " << screen.height();
    EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("The import finished: 3 items were brought in.") });
}

// The bundlet's folder is made when the page is left (the default one in a
// home without "Documents" too) or refused there, before any work; the
// export then goes into the folder made.
TEST_F(WizardsTest, TheBundletsFolderIsMadeOrRefusedOnLeavingItsPage)
{
    const QString home = temp.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    // Points the home folder into the test's own folder, so the default destination does not touch
    // the user's files.
    TOxScopedEnvironment homeVariable("HOME", home);
    TOxScopedEnvironment documents("XDG_DOCUMENTS_DIR", QString());
    // The desktop's record of the user folders is kept below this folder; an empty one keeps the
    // real user's "Documents" out of the test.
    TOxScopedEnvironment config("XDG_CONFIG_HOME", temp.filePath(QStringLiteral("config")));
    // A file stands where the path "blocker/sub" needs a folder, so no attempt to make that folder
    // can succeed.
    WriteFile(QStringLiteral("blocker"), "a file, not a folder");
    const struct {
        const char* name;
        // Left empty where the wizard's own default path is to be used.
        QString path;
        QString message;
        int page;
    } cases[] = {
        { "below a file", temp.filePath(QStringLiteral("blocker/sub/out.xpk")), QStringLiteral("cannot be created"),
            TFormWizExport::pgDestFile },
        { "the default in a home without Documents", QString(), QString(), TFormWizExport::pgOptions },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<TFormWizExport> wizard(TFormOxBase::Create<TFormWizExport>());
        wizard->show();
        ClickRadio(wizard.get(), "rbBundlet");
        Click(wizard.get(), "btnNext");
        if (!test.path.isEmpty())
            wizard->SetDestinationPath(test.path);
        // Read before Next, so that it is the path offered to the user and the one the later
        // checks follow.
        const QString path = wizard->DestinationPath();
        prompter.Messages.clear();
        Click(wizard.get(), "btnNext");
        EXPECT_EQ(wizard->CurrentPage(), test.page);
        if (test.message.isEmpty()) {
            EXPECT_EQ(prompter.Messages, QStringList());
            EXPECT_EQ(path, QDir(home).filePath(QStringLiteral("Documents/CvExports.xpk")));
            // The folder is there as soon as the page is left, although nothing has been exported
            // yet. The inner QFileInfo takes the file name off the path, the outer one looks at
            // the folder.
            EXPECT_TRUE(QFileInfo(QFileInfo(path).absolutePath()).isDir());
            Click(wizard.get(), "btnNext");
            // Searched without recursion, so "Trips" has to stand at the top level of the tree.
            wizard->SelectionTree()
                ->findItems(QStringLiteral("Trips"), Qt::MatchExactly)
                .first()
                ->setCheckState(0, Qt::Checked);
            Click(wizard.get(), "btnNext");
            Click(wizard.get(), "btnFinish");
            EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("The export finished successfully.") });
            // The export went into the folder made on the way, and the file is not empty.
            EXPECT_GT(QFileInfo(path).size(), 0);
        } else {
            ASSERT_EQ(prompter.Messages.size(), 1);
            EXPECT_TRUE(prompter.Messages.first().contains(test.message)) << prompter.Messages.first().toStdString();
            OxSaveScreenshot(wizard.get(), QStringLiteral("FormWizExport-destination-refused"));
        }
    }
}

// The site export through the wizard writes the ticked folder's tree into
// the folder typed and says it finished.
TEST_F(WizardsTest, TheWizardWritesASiteIntoTheFolder)
{
    const QString site = temp.filePath(QStringLiteral("site"));
    ASSERT_TRUE(QDir().mkpath(site));
    // The site is written with the resources of the source tree, as no installed program is there
    // to take them from.
    SetInstallFolderForTesting(QStringLiteral(CORVELLE_SOURCE_DIR "/resources"));
    // Puts the setting back even when an ASSERT leaves the test early; other tests in the same
    // process would see it otherwise.
    const auto restore = qScopeGuard([] { SetInstallFolderForTesting(QString()); });
    std::unique_ptr<TFormWizExport> wizard(TFormOxBase::Create<TFormWizExport>());
    wizard->show();
    // No kind is clicked first: web pages into a folder is what the wizard starts with.
    Click(wizard.get(), "btnNext");
    wizard->findChild<QLineEdit*>(QStringLiteral("edWebExpDir"))->setText(site);
    Click(wizard.get(), "btnNext");
    ASSERT_EQ(wizard->CurrentPage(), TFormWizExport::pgItems);
    QTreeWidgetItem* node
        = wizard->SelectionTree()->findItems(QStringLiteral("Trips"), Qt::MatchExactly | Qt::MatchRecursive).first();
    node->setCheckState(0, Qt::Checked);
    Click(wizard.get(), "btnNext");
    prompter.Messages.clear();
    Click(wizard.get(), "btnFinish");
    EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("The export finished successfully.") });
    QFile navTree(JoinPath(site, QStringLiteral("NavTree.htm")));
    ASSERT_TRUE(navTree.open(QIODevice::ReadOnly));
    const QByteArray text = navTree.readAll();
    // With the angle brackets around it, a caption counts only where it is the text of an element,
    // not where it is part of an attribute.
    for (const char* caption : { ">Trips<", ">Tides<", ">Gear<" })
        EXPECT_TRUE(text.contains(caption)) << caption;
    EXPECT_TRUE(QFileInfo::exists(JoinPath(site, QStringLiteral("index.htm"))));
}

// Both trees show each item with the picture the item trees give its kind.
TEST_F(WizardsTest, TheTreesShowTheItemsPictures)
{
    // Added after the fixture wrote its bundlet, so the import half of the test needs a new one.
    const IOxCvItemPtr task = NewChild(trips, OxItemTypeTask, QStringLiteral("Call"));
    Commit();
    TOxBundletWriter writer;
    writer.DestinationPath = temp.filePath(QStringLiteral("pictures.xpk"));
    TOxExportSelNode node;
    node.Text = QStringLiteral("Trips");
    node.State = OxExportSelSubtree;
    node.Relship = tripsPlace;
    writer.Selection.push_back(node);
    ASSERT_EQ(writer.ExportBundlet(), 0);
    // Icons cannot be compared with one another, so both are drawn at 16 by 16 pixels and the
    // images compared.
    const auto picture = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    // Serves both wizards. The ASSERT inside leaves only the lambda, so a failure in the export
    // tree does not stop the check of the import tree.
    const auto check = [&](QTreeWidget* tree) {
        SCOPED_TRACE(tree->objectName().toStdString());
        for (const auto& [caption, type] : { std::pair { "Trips", OxItemTypeFolder }, { "Call", OxItemTypeTask } }) {
            const QList<QTreeWidgetItem*> found
                = tree->findItems(QString::fromLatin1(caption), Qt::MatchExactly | Qt::MatchRecursive);
            // Exactly one match, so the picture compared surely belongs to the item meant.
            ASSERT_EQ(found.size(), 1) << caption;
            EXPECT_FALSE(found.first()->icon(0).isNull()) << caption;
            EXPECT_TRUE(picture(found.first()->icon(0)) == picture(OxItemIcon(type))) << caption;
        }
    };

    std::unique_ptr<TFormWizExport> exporter(TFormOxBase::Create<TFormWizExport>());
    exporter->show();
    ClickRadio(exporter.get(), "rbBundlet");
    // From the kind of export over the destination file and the options to the items.
    for (int page = 0; page < 3; ++page)
        Click(exporter.get(), "btnNext");
    ASSERT_EQ(exporter->CurrentPage(), TFormWizExport::pgItems);
    QTreeWidget* tree = exporter->SelectionTree();
    // "Call" is listed only once its parent is expanded; the search would not find it before.
    tree->expandItem(tree->findItems(QStringLiteral("Trips"), Qt::MatchExactly).first());
    check(tree);

    std::unique_ptr<TFormWizImport> importer(TFormOxBase::Create<TFormWizImport>());
    importer->show();
    importer->SetSourcePath(writer.DestinationPath);
    // The first click leads to the source page, the second reads the file and opens the tree.
    Click(importer.get(), "btnNext");
    Click(importer.get(), "btnNext");
    importer->SelectionTree()->expandItem(importer->SelectionTree()->topLevelItem(0));
    check(importer->SelectionTree());
    OxSaveScreenshot(importer.get(), QStringLiteral("FormWizImport-pictures"));
}

// The discussion page comes between the options and the last page only for
// a bundlet holding a discussion server, and waits there for an e-mail address.
TEST_F(WizardsTest, TheDiscussionPageShowsOnlyForADiscussionServer)
{
    // Added below "Trips" after the fixture's bundlet was written, so that bundlet stays the one
    // without a server.
    const IOxCvItemPtr server = NewChild(trips, OxItemTypeDiscServer, QStringLiteral("News"));
    Commit();
    const QString withServer = temp.filePath(QStringLiteral("news.xpk"));
    {
        TOxBundletWriter writer;
        writer.DestinationPath = withServer;
        TOxExportSelNode node;
        node.Text = QStringLiteral("Trips");
        node.State = OxExportSelSubtree;
        node.Relship = tripsPlace;
        writer.Selection.push_back(node);
        ASSERT_EQ(writer.ExportBundlet(), 0);
    }
    const IOxCvItemPtr target = NewChild(Root(otherId), OxItemTypeFolder, QStringLiteral("Received"));
    Commit();
    struct Case {
        const char* name;
        QString path;
        // The pages reached from the parent page on, which is where the walk starts.
        QList<int> forward;
        // The frame counts only the pages the bundlet uses.
        QStringList titles;
    };
    using W = TFormWizImport;
    // With no server the discussion page is left out of the count as well as the walk: the options
    // are page 6 of 7 and the last page is 7. With one the total is 8 and the last page moves to
    // 8.
    const Case cases[] = {
        { "no server", bundlet, { W::pgLocalDir, W::pgOptions, W::pgLast },
            { " Page 5 of 7 ", " Page 6 of 7 ", " Page 7 of 7 " } },
        { "a server", withServer, { W::pgLocalDir, W::pgOptions, W::pgDiscussion, W::pgLast },
            { " Page 5 of 8 ", " Page 6 of 8 ", " Page 7 of 8 ", " Page 8 of 8 " } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<TFormWizImport> wizard(TFormOxBase::Create<TFormWizImport>());
        wizard->show();
        wizard->SetSourcePath(test.path);
        Click(wizard.get(), "btnNext");
        Click(wizard.get(), "btnNext");
        Click(wizard.get(), "btnNext");
        ASSERT_EQ(wizard->CurrentPage(), W::pgParentItem);
        // Assigned directly, so no field tells the wizard about it. Next went off when the page
        // opened without a parent, and would stay off without the refresh below.
        wizard->Target = target->GetRQId();
        OxRefreshNextButton(wizard.get());
        auto* next = wizard->findChild<QPushButton*>(QStringLiteral("btnNext"));
        auto* frame = wizard->findChild<QGroupBox*>(QStringLiteral("gbFrame"));
        QList<int> forward;
        QStringList titles;
        // The condition is asked after each page. On the discussion page Next is off until the
        // address is typed in the body, so it is on again by the time the loop looks.
        while (next->isEnabled()) {
            Click(wizard.get(), "btnNext");
            forward << wizard->CurrentPage();
            titles << frame->title();
            if (wizard->CurrentPage() == W::pgDiscussion) {
                EXPECT_FALSE(next->isEnabled());
                auto* email = wizard->findChild<QLineEdit*>(QStringLiteral("edDiscEmail"));
                // The field needs the focus for the keys; typing, unlike setting the target, lets
                // the guard notice the change by itself.
                email->setFocus();
                QTest::keyClicks(email, QStringLiteral("ann@example.org"));
                EXPECT_TRUE(next->isEnabled());
                OxSaveScreenshot(wizard.get(), QStringLiteral("FormWizImport-discussion"));
            }
        }
        EXPECT_EQ(forward, test.forward);
        EXPECT_EQ(titles, test.titles);
        QList<int> backward;
        // One click fewer than pages passed, so the walk ends on the first page after the parent.
        // Three pages forward give two clicks back, to the options and then the local folder page.
        for (int i = forward.size() - 1; i > 0; --i) {
            Click(wizard.get(), "btnBack");
            backward << wizard->CurrentPage();
        }
        // The way back is the way forward without its last page, turned round. It shows that the
        // discussion page is also skipped, or shown, when going back.
        QList<int> expected = forward.mid(0, forward.size() - 1);
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(backward, expected);
    }
}

// The row of a tree view with the caption, searched through what is loaded.
QModelIndex RowNamed(QAbstractItemModel* model, const QString& caption, const QModelIndex& parent = {})
{
    // Goes depth first and returns the first match, a row before the rows below it. Rows that the
    // model has not fetched are not seen, so the caller must load them first.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == caption)
            return index;
        if (const QModelIndex below = RowNamed(model, caption, index); below.isValid())
            return below;
    }
    // An invalid index says that no row has the caption; the recursive call above relies on this
    // to go on with the next row.
    return {};
}

// The parent may be the top of the tree ("All folders") or another
// repository, whose root takes the items; either lets the wizard on.
TEST_F(WizardsTest, TheParentMayBeTheTopOfTheTreeOrARepository)
{
    std::unique_ptr<TFormWizImport> wizard(TFormOxBase::Create<TFormWizImport>());
    wizard->show();
    wizard->SetSourcePath(bundlet);
    Click(wizard.get(), "btnNext");
    Click(wizard.get(), "btnNext");
    wizard->SelectionTree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    Click(wizard.get(), "btnNext");
    ASSERT_EQ(wizard->CurrentPage(), TFormWizImport::pgParentItem);
    const struct {
        // The caption in the picker's tree. It can differ from the text the wizard then shows, as
        // "All folders" and "All Folders" do.
        QString row;
        QString shown;
        // In both rows the target is the root item of a repository, though the user picks the top
        // of the tree or the repository itself.
        TOxRQId target;
    } cases[] = {
        { QStringLiteral("All folders"), QStringLiteral("All Folders"),
            MakeRQId(DefaultId(), GetReposRootItemId(DefaultId())) },
        { QStringLiteral("Other"), QStringLiteral("Other"), MakeRQId(otherId, GetReposRootItemId(otherId)) },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.row.toStdString());
        // Set only when the picker's OK is enabled with the row selected, so a row not found and a
        // row not accepted both leave it false.
        bool offered = false;
        QTimer picking;
        picking.setInterval(20);
        // The click on the browse button does not return while the picker is open, so the picker
        // is handled from a timer that runs within its event loop. Ticks before it is the active
        // modal window do nothing.
        QObject::connect(&picking, &QTimer::timeout, [&] {
            auto* picker = qobject_cast<TFormKOBrowser*>(QApplication::activeModalWidget());
            if (!picker)
                return;
            // Stopped before the picker is used, since handling events below could otherwise run
            // this step a second time.
            picking.stop();
            // The top opened as a user opens it, so that its children load.
            QAbstractItemModel* model = picker->Tree()->model();
            const QModelIndex top = model->index(0, 0);
            // The tree loads children on demand, and the search for the row sees only what is
            // loaded.
            if (model->canFetchMore(top))
                model->fetchMore(top);
            picker->Tree()->expand(top);
            const QModelIndex row = RowNamed(model, test.row);
            if (row.isValid()) {
                picker->Tree()->setCurrentIndex(row);
                QTest::mouseClick(
                    picker->Tree()->viewport(), Qt::LeftButton, {}, picker->Tree()->visualRect(row).center());
                // Noted before the picker closes; the test checks it after the browse click has
                // returned.
                offered = picker->OkButton()->isEnabled();
                OxSaveScreenshot(picker, QStringLiteral("FormWizImport-parent-") + test.shown);
            }
            // A row not accepted ends the picker with reject, so the test goes on and fails
            // instead of waiting forever in the modal dialog.
            if (offered)
                QTest::mouseClick(picker->OkButton(), Qt::LeftButton);
            else
                picker->reject();
        });
        picking.start();
        Click(wizard.get(), "btnBrowseParent");
        EXPECT_TRUE(offered) << "the picker does not take the row";
        EXPECT_EQ(wizard->findChild<QLineEdit*>(QStringLiteral("edParentItem"))->text(), test.shown);
        EXPECT_EQ(wizard->Target, test.target);
        EXPECT_TRUE(wizard->findChild<QPushButton*>(QStringLiteral("btnNext"))->isEnabled());
    }
    // The last choice holds, so the import goes to the root of the other repository.
    prompter.Messages.clear();
    ASSERT_TRUE(wizard->RunImport());
    // Only asks whether "Trips" is among the children, since the root may hold other items too.
    EXPECT_TRUE(ChildCaptions(MakeRQId(otherId, GetReposRootItemId(otherId))).contains(QStringLiteral("Trips")));
    EXPECT_EQ(prompter.Messages, QStringList { QStringLiteral("The import finished: 3 items were brought in.") });
}

} // namespace
