/*
 * Runs the synchronize dialog on a small tree of pages and checks the selection, the download into
 * a cache and the summary. The form gets its tree from a loader function, asked for children by
 * item id, and reaches the network state and the exclusion marks through IOxSyncEnvironment. The
 * cache manager does the download and must be given a cache before a run that fetches pages. Other
 * tests cover working offline and the question asked before stopping.
 */
#include "OxFormSynchronize.h"
#include "support/OxHttpTestServer.h"
#include "support/OxTestPrompter.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

struct FormSyncEnvironment : IOxSyncEnvironment {
    bool Offline = false;
    QStringList Excluded;
    bool IsNetworkConnected() override { return true; }
    bool IsWorkingOffline() override { return Offline; }
    void SetExcluded(const QString& id, bool excluded) override
    {
        // Records only the items that were switched off; a call that includes an item again leaves
        // the list as it is.
        if (excluded)
            Excluded << id;
    }
    void CommitUpdates() override { }
};

// Uses the caption as the item id too, so expected ids can be written as plain names such as
// "Other".
TOxSyncNodeSource SyncPage(const QString& caption, const QString& url)
{
    TOxSyncNodeSource source;
    source.Caption = caption;
    source.ItemRQId = caption;
    source.IsPage = true;
    source.AvailableOffline = true;
    source.Page.Url = url;
    return source;
}

TEST(OxFormSynchronize, ChecksRunDownTheTreeAndTheRunEndsWithItsSummary)
{
    QTemporaryDir site;
    {
        // The page names an image that is not on the server, which gives the run exactly one
        // error. The block closes the file before the server reads it.
        QFile page(site.filePath(QStringLiteral("p.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><body><img src=\"missing.png\"></body></html>");
    }
    TOxHttpTestServer server({ QStringLiteral("--root"), site.path() });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    QTemporaryDir cacheDir;
    TOxWebCache cache(cacheDir.path());
    FormSyncEnvironment environment;

    TOxSyncNodeSource folder;
    folder.Caption = QStringLiteral("Reading");
    folder.ItemRQId = QStringLiteral("folder");
    folder.HasChildren = true;
    // Refers to the server by address and serves the form's later requests, so the server is
    // declared before the form. Ids other than "folder" have no children.
    const auto loader = [&](const QString& id) {
        QList<TOxSyncNodeSource> children;
        if (id == QLatin1String("folder")) {
            TOxSyncNodeSource page = SyncPage(QStringLiteral("Page"), server.Url(QStringLiteral("/files/p.html")));
            // Needed for the missing image to be fetched at all. The second page has no file on
            // the server, so fetching it by mistake would add another error.
            page.Page.Images = true;
            children << page << SyncPage(QStringLiteral("Other"), server.Url(QStringLiteral("/files/o.html")));
        }
        return children;
    };
    std::unique_ptr<TFormSynchronize> form(TFormOxBase::Create<TFormSynchronize>(nullptr, loader, environment));
    form->CacheManager().SetCache(&cache);
    form->AddRoots({ folder });
    QTreeWidget* view = form->TreeView();
    ASSERT_EQ(view->topLevelItemCount(), 1);
    QTreeWidgetItem* top = view->topLevelItem(0);
    EXPECT_EQ(top->checkState(0), Qt::Unchecked);
    // A click on the folder's box selects it; expanding shows its pages selected.
    top->setCheckState(0, Qt::Checked);
    // The children appear on expanding and take over the folder's check state, though the box was
    // ticked before they were in the tree.
    top->setExpanded(true);
    ASSERT_EQ(top->childCount(), 2);
    EXPECT_EQ(top->child(1)->checkState(0), Qt::Checked);
    top->child(1)->setCheckState(0, Qt::Unchecked);
    // One page checked and one not: the change also runs upwards and leaves the folder half
    // checked.
    EXPECT_EQ(top->checkState(0), Qt::PartiallyChecked);
    form->show();
    OxSaveScreenshot(form.get(), QStringLiteral("FormSynchronize"));

    // Returns only when the run is over, so the result page can be checked at once.
    form->Synchronize();
    EXPECT_EQ(form->Pages()->currentIndex(), 2);
    // The unchecked page is reported to the environment by its id, and the checked one is not.
    EXPECT_EQ(environment.Excluded, QStringList { "Other" });
    // A missing image does not make the run a failure; the text reports success and the error is
    // offered through the button.
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblResult"))->text(),
        QStringLiteral("Synchronization completed successfully."));
    EXPECT_TRUE(cache.IsUrlInCache(server.Url(QStringLiteral("/files/p.html"))));
    auto* showErrors = form->findChild<QPushButton*>(QStringLiteral("btnShowErrors"));
    ASSERT_TRUE(showErrors->isVisible());
    OxSaveScreenshot(form.get(), QStringLiteral("FormSynchronize_Result"));
    showErrors->click();
    ASSERT_NE(form->ErrorList(), nullptr);
    // A single entry also shows that the excluded page was not requested.
    ASSERT_EQ(form->ErrorList()->List()->topLevelItemCount(), 1);
    EXPECT_TRUE(form->ErrorList()->List()->topLevelItem(0)->text(0).endsWith(QLatin1String("missing.png")));
    EXPECT_EQ(form->ErrorList()->List()->topLevelItem(0)->text(1), QStringLiteral("Not Found"));
    OxSaveScreenshot(form->ErrorList(), QStringLiteral("FormOpStatusList"));
}

TEST(OxFormSynchronize, WorkingOfflineShowsTheTwoLineMessage)
{
    FormSyncEnvironment environment;
    environment.Offline = true;
    std::unique_ptr<TFormSynchronize> form(TFormOxBase::Create<TFormSynchronize>(
        nullptr, [](const QString&) { return QList<TOxSyncNodeSource>(); }, environment));
    // No cache is set, so the offline check has to end the run before a cache is needed.
    form->AddRoots({ SyncPage(QStringLiteral("Page"), QStringLiteral("http://127.0.0.1:9/p.html")) });
    form->Synchronize();
    // One line break means two lines of text.
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblResult"))->text().count(u'\n'), 1);
    // The form is never shown, so isVisible would be false for any widget; isVisibleTo tells
    // whether the button would appear along with the form.
    EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("btnShowErrors"))->isVisibleTo(form.get()));
    EXPECT_FALSE(form->findChild<QLabel*>(QStringLiteral("lblOfflineHint"))->isVisibleTo(form.get()));
}

TEST(OxFormSynchronize, StopAsksFirst)
{
    FormSyncEnvironment environment;
    std::unique_ptr<TFormSynchronize> form(TFormOxBase::Create<TFormSynchronize>(
        nullptr, [](const QString&) { return QList<TOxSyncNodeSource>(); }, environment));
    TOxScriptedPrompter prompter;
    prompter.Answer(mrNo);
    prompter.Answer(mrYes);
    // Called without a run in progress: answering No must leave the cancel flag alone, and only
    // Yes sets it.
    form->StopClicked();
    EXPECT_FALSE(form->CacheManager().Cancelled);
    form->StopClicked();
    EXPECT_TRUE(form->CacheManager().Cancelled);
    // Disabled after the Yes, so the user cannot ask for the same stop twice.
    EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("btnStop"))->isEnabled());
    EXPECT_EQ(prompter.Asked[0].Text, QStringLiteral("Are you sure you want to cancel the synchronization?"));
}

} // namespace
