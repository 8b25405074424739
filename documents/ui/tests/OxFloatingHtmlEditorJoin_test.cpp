#include "OxBrowserHost.h"
#include "OxFormFloatingHtmlEditor.h"
#include "OxFormHtmlEditor.h"
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUCvFileItem.h"
#include "OxUDocumentsUi.h"
#include "OxUMimeHtmlGenerator.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxHttpTestServer.h"
#include "support/OxPythonMimeReader.h"

#include <QAction>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

namespace {

// A page captured from a loopback server into a file item, then edited in
// the floating editor window the program opens for it.
class FloatingEditorJoinTest : public CmdTest {
protected:
    void SetUp() override
    {
        CmdTest::SetUp();
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        ASSERT_TRUE(settings.isValid() && site.isValid());
        savedDataDir = gAppDataBaseDir;
        gAppDataBaseDir = settings.path();
        InstallDocumentsUi();
    }
    void TearDown() override
    {
        for (QWidget* floating : OxFloatingWindows())
            delete floating;
        gAppDataBaseDir = savedDataDir;
        CmdTest::TearDown();
    }

    // The archive of the page as the capture engine writes it; the server is
    // gone afterwards, so the picture can come only from the archive.
    QByteArray CapturePage(QString& pageUrl)
    {
        OxWriteTestFile(site.path(), QStringLiteral("picture.png"), OxTestPng(7, 5));
        OxWriteTestFile(site.path(), QStringLiteral("index.html"),
            "<html><head><meta charset='utf-8'><title>Captured page</title></head><body>"
            "<p id='t'>Alpha beta</p><img id='pic' src='picture.png'></body></html>");
        TOxHttpTestServer server({ QStringLiteral("--root"), site.path() });
        EXPECT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
        pageUrl = server.Url(QStringLiteral("/files/index.html"));
        QWidget form;
        auto* host = new TOxBrowserHost(&form);
        form.resize(640, 480);
        form.show();
        if (!OxLoadAndWait(*host, QUrl(pageUrl)))
            return {};
        QString error;
        const std::shared_ptr<TOxDocumentSnapshot> snapshot = OxSnapshotAndWait(*host, &error);
        EXPECT_NE(snapshot, nullptr) << error.toStdString();
        if (!snapshot)
            return {};
        TOxMimeHtmlGenerator writer;
        TOxMemoryStream stream;
        writer.Generate(stream, *snapshot);
        QByteArray archive(int(stream.GetSize()), Qt::Uninitialized);
        stream.SetPosition(0);
        stream.ReadBuffer(archive.data(), archive.size());
        return archive;
    }

    TOxRQId NewCapturedItem()
    {
        QString pageUrl;
        const QByteArray archive = CapturePage(pageUrl);
        EXPECT_TRUE(archive.contains("Content-Location: " + pageUrl.toLatin1()));
        std::shared_ptr<IOxCvRelationship> place;
        auto item = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Captured page"), &place);
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
        file->SetSourceUrl(pageUrl);
        file->SetContentFromString(archive);
        file->SetContentFileExtn(QStringLiteral("mht"));
        file->SetIsContentStored(true);
        Commit();
        itemId = item->GetRQId();
        return place->GetRQId();
    }

    // The program's way in; waits until the page is in design mode.
    TFormHtmlEditor* OpenInWindow(const TOxRQId& relshipId, QPointer<TFormFloatingHtmlEditor>& window)
    {
        window = OpenItemInFloatingHtmlEditor(relshipId);
        if (!window)
            return nullptr;
        auto* editor = dynamic_cast<TFormHtmlEditor*>(window->Editor());
        if (!editor)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.data()));
        EXPECT_TRUE(OxWaitUntil([&] { return !editor->IsLoading() && !editor->IsBusy(); }, 60000))
            << "the page never loaded";
        // Keys typed before the agent has switched the page to editing are lost.
        EXPECT_TRUE(OxWaitUntil(
            [&] { return Run(editor, QStringLiteral("document.designMode")).toString() == QStringLiteral("on"); },
            60000))
            << "the page never became editable";
        return editor;
    }

    static QVariant Run(TFormHtmlEditor* editor, const QString& code)
    {
        return OxRunInAgentWorld(*editor->Host(), code);
    }
    // As a user would: the button is clicked once the window's update pass,
    // which follows the page's state, has enabled it.
    static void TriggerWhenEnabled(TFormFloatingHtmlEditor* window, const QString& name)
    {
        EXPECT_TRUE(OxWaitUntil(
            [&] {
                window->UpdateActions();
                return window->Action(name)->isEnabled();
            },
            20000))
            << name.toStdString() << " never became enabled";
        window->Action(name)->trigger();
    }
    static QString BodyHtml(TFormHtmlEditor* editor)
    {
        return Run(editor, QStringLiteral("document.body.innerHTML")).toString();
    }
    // Selects the first count characters of the element's text.
    static void Select(TFormHtmlEditor* editor, const QString& id, int count)
    {
        Run(editor,
            QStringLiteral("(function () { var t = document.getElementById('%1').firstChild;"
                           " var r = document.createRange(); r.setStart(t, 0); r.setEnd(t, %2);"
                           " getSelection().removeAllRanges(); getSelection().addRange(r); })()")
                .arg(id)
                .arg(count));
    }

    QTemporaryDir settings;
    QTemporaryDir site;
    QString savedDataDir;
    TOxRQId itemId;
};

TEST_F(FloatingEditorJoinTest, ACapturedPageIsEditedInAFloatingWindowSavedOnCloseAndReopened)
{
    const TOxRQId relshipId = NewCapturedItem();
    QPointer<TFormFloatingHtmlEditor> window;
    TFormHtmlEditor* editor = OpenInWindow(relshipId, window);
    ASSERT_TRUE(editor) << "the floating window hosts no HTML editor";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Captured page"));
    EXPECT_TRUE(window->isAncestorOf(editor));

    // Typed at the end of the paragraph. Keys reach the page only once its
    // window is active and the page knows it has the focus; sent before, they
    // are dropped.
    window->activateWindow();
    editor->Host()->View()->setFocus();
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            return window->isActiveWindow()
                && Run(editor, QStringLiteral("document.hasFocus()")).toBool();
        },
        20000))
        << "the editor's page never got the focus";
    Run(editor,
        QStringLiteral("(function () { var r = document.createRange(); r.selectNodeContents("
                       "document.getElementById('t')); r.collapse(false); getSelection().removeAllRanges();"
                       " getSelection().addRange(r); })()"));
    QTest::keyClicks(editor->Host()->View()->focusProxy(), QStringLiteral(" gamma"));
    ASSERT_TRUE(OxWaitUntil([&] { return BodyHtml(editor).contains(QStringLiteral("Alpha beta gamma")); }, 20000))
        << BodyHtml(editor).toStdString();

    // The window's commands reach the editor; its update pass shows the state.
    Select(editor, QStringLiteral("t"), 5);
    TriggerWhenEnabled(window, QStringLiteral("actBold"));
    EXPECT_TRUE(OxWaitUntil([&] { return BodyHtml(editor).contains(QStringLiteral("<b>Alpha</b>")); }, 20000))
        << BodyHtml(editor).toStdString();
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            window->UpdateActions();
            return window->Action(QStringLiteral("actBold"))->isChecked();
        },
        20000))
        << "the window's Bold never showed the bolded selection";
    // A selection moved by the page alone: the document comes from an
    // archive, where the page's timers never run, and the state still follows.
    Run(editor,
        QStringLiteral("(function () { var t = document.getElementById('t').lastChild;"
                       " var r = document.createRange(); r.setStart(t, 1); r.setEnd(t, 5);"
                       " getSelection().removeAllRanges(); getSelection().addRange(r); })()"));
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            window->UpdateActions();
            return !window->Action(QStringLiteral("actBold"))->isChecked();
        },
        20000))
        << "the window's Bold still shows a selection that is not bold";
    Select(editor, QStringLiteral("t"), 0);
    Run(editor, QStringLiteral("getSelection().selectAllChildren(document.querySelector('#t b'))"));
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            window->UpdateActions();
            return window->Action(QStringLiteral("actBold"))->isChecked();
        },
        20000))
        << "the window's Bold did not follow the selection back to the bold word";
    TriggerWhenEnabled(window, QStringLiteral("actAlignRight"));
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            return Run(editor, QStringLiteral("getComputedStyle(document.getElementById('t')).textAlign"))
                       .toString()
                == QStringLiteral("right");
        },
        20000));
    EXPECT_TRUE(OxWaitUntil(
        [&] {
            window->UpdateActions();
            return window->Action(QStringLiteral("actAlignRight"))->isChecked();
        },
        20000));

    // Closing asks; Yes saves into the item and the window goes.
    prompter.Answers = { mrYes };
    prompter.Messages.clear();
    window->close();
    ASSERT_TRUE(OxWaitUntil([&] { return window.isNull(); }, 20000)) << "the window stayed open";
    ASSERT_EQ(prompter.Messages.size(), 1) << prompter.Messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(prompter.Messages[0], QStringLiteral("Do you want to save your changes to \"Captured page\"?"));
    const TOxPythonMimeMessage saved
        = OxReadMimeWithPython(std::dynamic_pointer_cast<IOxCvFileItem>(Item(itemId, true))->GetContentAsString());
    ASSERT_TRUE(saved.Read);
    ASSERT_FALSE(saved.Parts.isEmpty());
    EXPECT_TRUE(saved.Parts[0].Payload.contains("<b>Alpha</b> beta gamma")) << saved.Parts[0].Payload.toStdString();

    // Reopened from the stored item (the server is gone): the edit, the
    // alignment and the archived picture; nothing to ask when closing again.
    editor = OpenInWindow(relshipId, window);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(BodyHtml(editor).contains(QStringLiteral("<b>Alpha</b> beta gamma"))) << BodyHtml(editor).toStdString();
    EXPECT_EQ(Run(editor, QStringLiteral("getComputedStyle(document.getElementById('t')).textAlign")).toString(),
        QStringLiteral("right"));
    EXPECT_TRUE(OxWaitUntil(
        [&] { return Run(editor, QStringLiteral("document.getElementById('pic').naturalWidth")).toInt() == 7; }, 20000))
        << "the picture is not in the saved archive";
    prompter.Messages.clear();
    window->close();
    ASSERT_TRUE(OxWaitUntil([&] { return window.isNull(); }, 20000));
    EXPECT_TRUE(prompter.Messages.isEmpty()) << prompter.Messages.join(QLatin1Char('|')).toStdString();
}

} // namespace
