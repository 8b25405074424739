/*
 * Gives tests a visible browser page whose documents come from a local folder over HTTP. Served
 * writes a file and returns its address, Show runs a navigation and blocks until the page reports
 * a finished load, and Text reads what is then displayed. The loads counter ties these together:
 * the page's callback raises it and Show compares it.
 */
#pragma once

#include "OxBrowserHost.h"
#include "OxFormBrowser.h"
#include "OxTestSupport.h"
#include "OxUCvFileItem.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxHttpTestServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A shown browser page over real items, its pages served by the loopback
// server from a folder of the test's own.
class BrowserPageTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        server = std::make_unique<TOxHttpTestServer>(QStringList { QStringLiteral("--root"), site.path() });
        ASSERT_TRUE(server->IsRunning()) << server->ErrorText().toStdString();
        page = std::make_unique<TFormBrowser>();
        page->resize(800, 600);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        page->OnDocumentFullyLoaded = [this](TFormBrowser*) { ++loads; };
    }
    void TearDown() override
    {
        // The page goes first, while the server it loads from is still there and before the base
        // fixture is taken down.
        page.reset();
        server.reset();
        CmdTest::TearDown();
    }
    // The file in the served folder and its address.
    QString Served(const QString& name, const QByteArray& content)
    {
        // The local file object closes on return, so the content is written out before the caller
        // can navigate to it.
        QFile file(QDir(site.path()).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return server->Url(QStringLiteral("/files/") + name);
    }
    bool Show(const std::function<void()>& navigate)
    {
        // Read before navigating, so that a load ending inside navigate still counts: from 2, a
        // value of 3 ends the wait.
        const int before = loads;
        navigate();
        return OxWaitUntil([&] { return loads > before; }, 60000);
    }
    QString Text() { return OxRunInAgentWorld(*page->Host(), QStringLiteral("document.body.innerText")).toString(); }
    std::shared_ptr<IOxCvFileItem> NewFileItem(const QString& url, TOxRQId* relship)
    {
        std::shared_ptr<IOxCvRelationship> place;
        auto item = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Page %1").arg(++items), &place);
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
        file->SetUrl(url);
        *relship = place->GetRQId();
        return file;
    }

    QTemporaryDir site;
    std::unique_ptr<TOxHttpTestServer> server;
    std::unique_ptr<TFormBrowser> page;
    int loads = 0;
    int items = 0;
};
