#pragma once

#include "OxBrowserView.h"
#include "OxFormBrowser.h"
#include "OxFormFloatingHtmlEditor.h"
#include "OxUCommandsUi.h"
#include "OxUCvFileItem.h"
#include "OxUCvRelationship.h"
#include "OxUDocCmdH.h"
#include "OxUDocumentsUi.h"
#include "OxUMCComProcsLookup.h"
#include "OxUiTestSupport.h"
#include "OxDocumentsWindowTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxHttpTestServer.h"
#include "support/OxMainWindowTest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// The assembled main window with the document layer and its floating
// windows, the pages served by the loopback server from a folder of the
// test's own.
class TOxFloatingWindowsTest : public TOxDocumentsWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.isValid());
        server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), site.path() });
        ASSERT_TRUE(server->IsRunning());
        TOxDocumentsWindowTest::SetUp();
        Start();
        handler = qobject_cast<TOxDocCmdH*>(CmdHandler(chkDocument));
        ASSERT_TRUE(handler);
    }
    void TearDown() override
    {
        for (QWidget* floating : OxFloatingWindows())
            delete floating;
        MainWindowTest::TearDown();
    }
    // The page in the served folder; its address.
    QString Served(const QString& name, const QByteArray& html)
    {
        QFile file(QDir(site.path()).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html);
        return server->Url(QStringLiteral("/files/") + name);
    }
    // A file item under the root whose stored content is a page archive of
    // the one page; its place.
    std::shared_ptr<IOxCvRelationship> AddStoredPage(
        const QString& caption, const QByteArray& html, const QString& sourceUrl = {})
    {
        std::shared_ptr<IOxCvRelationship> place;
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(AddChild(RootItem(), OxItemTypeFile, caption, &place));
        file->SetUrl(sourceUrl);
        file->SetContentFromString(OxTestArchive({ { QStringLiteral("http://capture.invalid/page.html"),
            QStringLiteral("text/html; charset=utf-8"), html } }));
        file->SetContentFileExtn(QStringLiteral("mht"));
        file->SetIsContentStored(true);
        CommitMainUpdates();
        return place;
    }
    static bool Shows(TFormBrowser* page, const QString& title)
    {
        return page
            && OxWaitUntil(
                [&] { return !page->BrowserView()->IsLoading() && page->BrowserView()->Title() == title; }, 60000);
    }

    QTemporaryDir site;
    std::unique_ptr<TOxHttpTestServer> server;
    TOxDocCmdH* handler = nullptr;
};
