#pragma once

// The assembled main window with the e-mail handler: messages captured under
// the root and opened in tabs, the body's selection set and read. Shared by
// the e-mail view's window test files.
#include "IEHighlighter.h"
#include "OxBrowserHost.h"
#include "OxFormEmail.h"
#include "OxHighlightBrowser.h"
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUCaptureServices.h"
#include "OxUCvRelationship.h"
#include "OxUEmailCmdH.h"
#include "OxUEmailCmdHActions.h"
#include "OxUEmailCreators.h"
#include "OxUMCComProcsLookup.h"
#include "OxUPimUi.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxMainWindowTest.h"

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

const QByteArray BodyHtml = "<html><head><title>t</title></head><body><p id=\"text\">alpha beta gamma delta "
                            "epsilon</p></body></html>";

QByteArray Message(const QByteArray& htmlPart, const QByteArray& charset, bool attachments)
{
    QByteArray message = "Subject: Quarterly figures\r\nFrom: ann@example.org\r\nTo: bob@example.org\r\n"
                         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
                         "Content-Type: text/html; charset="
        + charset + "\r\n\r\n" + htmlPart + "\r\n";
    if (attachments)
        message += "--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n\r\n"
                   "first attachment\r\n--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; "
                   "filename=\"plan.txt\"\r\n\r\nsecond attachment\r\n";
    return message + "--B--\r\n";
}

class EmailViewTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MainWindowTest::SetUp());
        InstallCaptureServices();
        InstallPimUi();
        ASSERT_NO_FATAL_FAILURE(Start());
        handler = TOxEmailCmdH::Instance();
        ASSERT_NE(handler, nullptr);
    }

    std::shared_ptr<IOxCvRelationship> Capture(const QByteArray& message)
    {
        TOxMemoryStream stream;
        stream.WriteBuffer(message);
        IOxCvEmailItemPtr item;
        std::shared_ptr<IOxCvRelationship> relationship;
        NewEmailFromEml(RootItem(), {}, item, relationship, stream);
        CommitContextUpdates(RootItem()->GetAllReposContext());
        return relationship;
    }

    // Opens the e-mail in a tab of the main page area and waits for its body.
    TFormEmail* OpenInTab(const std::shared_ptr<IOxCvRelationship>& relationship)
    {
        handler->OpenItem(relationship, olocMainPgCtl, olmDefault, omodDefault);
        TFormEmail* view = nullptr;
        const bool shown = OxWaitUntil(
            [&] {
                view = qobject_cast<TFormEmail*>(OxEmailPageInFront(0));
                return view && view->IsComplete()
                    && view->Browser()->View()->url() == QUrl::fromLocalFile(view->BodyFile())
                    && view->PageHighlighter()->TopDocument();
            },
            60000);
        return shown ? view : nullptr;
    }

    // Selects the paragraph's characters from start to end, whatever
    // elements the highlights put around them; the changes a command sent
    // the page before land first.
    static bool Select(TFormEmail* view, int start, int end)
    {
        view->PageHighlighter()->Refresh([] {});
        OxRunInAgentWorld(*view->Browser(), QStringLiteral("0"));
        OxRunInAgentWorld(*view->Browser(),
            QStringLiteral("var w = document.createTreeWalker(document.getElementById('text'), NodeFilter.SHOW_TEXT);"
                           "var at = 0, r = document.createRange(), n;"
                           "while ((n = w.nextNode())) { var len = n.data.length;"
                           "  if (at <= %1 && %1 <= at + len) r.setStart(n, %1 - at);"
                           "  if (at <= %2 && %2 <= at + len) { r.setEnd(n, %2 - at); break; }"
                           "  at += len; }"
                           "var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); s.toString()")
                .arg(start)
                .arg(end));
        return OxWaitUntil([&] { return view->Browser()->Page()->selectedText().size() == end - start; }, 20000);
    }

    // A new message's view whose "beta gamma" is highlighted in the first
    // style, nothing selected; null when that fails.
    TFormEmail* OpenHighlighted()
    {
        TFormEmail* view = OpenInTab(Capture(Message(BodyHtml, "utf-8", false)));
        if (!view)
            return nullptr;
        handler->HighlightStyleIndex = 0;
        if (!Select(view, 6, 16))
            return nullptr;
        TriggerOn(view->Browser()->View(), QStringLiteral("actEmailHighlight"));
        if (HasFatalFailure() || !OxWaitUntil([&] { return Highlights(view).size() == 1; }, 30000))
            return nullptr;
        OxRunInAgentWorld(*view->Browser(), QStringLiteral("window.getSelection().removeAllRanges(); 0"));
        return view;
    }

    // The middle of the body's first highlight (view coordinates); the
    // origin when there is none.
    static QPoint HighlightMiddle(TFormEmail* view)
    {
        const QVariantList box = OxRunInAgentWorld(*view->Browser(),
            QStringLiteral("var e = document.querySelector('#text span'); var r = e.getBoundingClientRect();"
                           "[Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]"))
                                     .toList();
        return box.size() == 2 ? QPoint(box.at(0).toInt(), box.at(1).toInt()) : QPoint();
    }

    static QStringList Highlights(TFormEmail* view)
    {
        QStringList texts;
        TOxHighlighter& highlighter = view->PageHighlighter()->Highlighter();
        for (int i = 0; i < highlighter.GetHighlightCount(); ++i)
            texts << highlighter.GetHighlight(i)->RangeText();
        return texts;
    }

    // Gives the view's control the focus, as a click would.
    static void Focus(QWidget* control)
    {
        control->window()->activateWindow();
        control->setFocus();
        QApplication::processEvents();
    }

    // Runs a main window action on the view's control as the user does.
    void TriggerOn(QWidget* control, const QString& name)
    {
        Focus(control);
        ASSERT_NO_FATAL_FAILURE(Trigger(name));
    }

    TOxEmailCmdH* handler = nullptr;
};

} // namespace
