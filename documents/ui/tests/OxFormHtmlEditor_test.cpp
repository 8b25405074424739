/*
 * Tests the HTML editor on captured pages held as archives in file items, from opening through
 * editing to the archive that Save writes back. NewPageItem stores a page and keeps its item id,
 * Open loads it by its relship and waits until it can be edited, Place sets the caret or selection
 * by script, and Exec runs an editor action by name. Results are judged from the live document,
 * from the stored item, by a mail parser in Python, or in a browser page that reopens the saved
 * file. Dialog questions are answered by the prompter's prepared list.
 */
#include "OxBrowserHost.h"
#include "OxFormBrowser.h"
#include "OxFormHtmlEditor.h"
#include "OxTestSupport.h"
#include "OxUCvFileItem.h"
#include "OxUToolsEncoding.h"
#include "OxUToolsPath.h"
#include "OxUiTestSupport.h"
#include "support/OxBrowserTestSupport.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxEditorTestSupport.h"
#include "support/OxPythonMimeReader.h"

#include <QAction>
#include <QInputMethodEvent>
#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QDir>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <QWheelEvent>

namespace {

// The host name ends in the reserved "invalid" and can never resolve, so nothing in these tests
// can come from the network by accident.
const QString EditedPage = QStringLiteral("http://capture.invalid/dir/page.html");
const QString EditedPicture = QStringLiteral("http://capture.invalid/dir/picture.png");

// A captured page: its text and a picture that lives only in the archive.
QByteArray EditorArchive(const QByteArray& body = "<p id=\"t\">Alpha beta</p><p id=\"e\"></p>")
{
    return OxTestArchive({ { EditedPage, QStringLiteral("text/html; charset=utf-8"),
                               "<html><head><title>Captured</title></head><body>" + body
                                   + "<img id=\"pic\" src=\"picture.png\"></body></html>" },
        { EditedPicture, QStringLiteral("image/png"), OxTestPng(7, 5) } });
}

QString EditorScreenshotFolder()
{
    return qEnvironmentVariable("CORVELLE_SCREENSHOT_DIR");
}

class HtmlEditorTest : public CmdTest {
protected:
    void TearDown() override
    {
        // The editor works on the items of the base fixture, so it has to be gone before that is
        // taken down.
        editor.reset();
        CmdTest::TearDown();
    }

    // A file item holding the archive; its relationship.
    TOxRQId NewPageItem(const QByteArray& content, const QString& extension = QStringLiteral("mht"),
        const QString& caption = QStringLiteral("Captured"))
    {
        std::shared_ptr<IOxCvRelationship> place;
        // Two ids come out of this: the relship, which the editor opens, is returned, and the
        // item's own id is kept in itemId for reading the stored content later.
        auto item = NewChild(Root(DefaultId()), OxItemTypeFile, caption, &place);
        auto file = std::dynamic_pointer_cast<IOxCvFileItem>(item);
        // The page's address gives the relative picture.png its folder.
        file->SetSourceUrl(EditedPage);
        file->SetContentFromString(content);
        file->SetContentFileExtn(extension);
        file->SetIsContentStored(true);
        Commit();
        itemId = item->GetRQId();
        return place->GetRQId();
    }

    // Opens it and waits until the page is in design mode.
    void Open(const TOxRQId& relshipId)
    {
        editor = OxOpenInEditor(relshipId);
        // This ASSERT leaves only Open and not the test that called it.
        ASSERT_TRUE(editor) << "the page never loaded";
    }

    QVariant Run(const QString& code) { return OxRunInAgentWorld(*editor->Host(), code); }
    QString BodyHtml() { return Run(QStringLiteral("document.body.innerHTML")).toString(); }
    // Puts the caret at the end (or selects the text) of the element.
    void Place(const QString& id, bool select)
    {
        // A range around the element's content is made the selection. Without select it is first
        // collapsed to its end, which leaves just a caret there.
        Run(QStringLiteral("(function () { var r = document.createRange(); r.selectNodeContents("
                           "document.getElementById('%1')); %2 var s = getSelection(); s.removeAllRanges(); "
                           "s.addRange(r); })()")
                .arg(id, select ? QString() : QStringLiteral("r.collapse(false);")));
    }
    // The web view hands the focus to an inner widget, and synthetic keys and wheel turns must go
    // to that one to reach the page.
    QWidget* Input() const { return editor->Host()->View()->focusProxy(); }
    bool Exec(const QString& name, int tag = 0)
    {
        // The editor goes by the action's object name and its "tag" property, so a throwaway
        // action is enough and no menu or toolbar is needed.
        QAction action;
        action.setObjectName(name);
        action.setProperty("tag", tag);
        editor->ExecuteAction(&action);
        return true;
    }

    std::unique_ptr<TFormHtmlEditor> editor;
    TOxRQId itemId;
};

// Follows one page through its whole life: typing, bold with undo, saving, a check of the archive
// by a foreign reader, and a second look in the browser.
TEST_F(HtmlEditorTest, ACapturedPageIsEditedSavedAndShowsTheEditWhenReopened)
{
    const TOxRQId relshipId = NewPageItem(EditorArchive());
    Open(relshipId);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Captured"));
    EXPECT_FALSE(editor->IsModified());

    // Typed at the end of the first paragraph.
    editor->Host()->View()->setFocus();
    // The focus alone does not place the caret, so it is put at the end of "Alpha beta" before
    // typing.
    Place(QStringLiteral("t"), false);
    QTest::keyClicks(Input(), QStringLiteral(" gamma"));
    // Typed keys are handled outside the test's own call, so the text shows up with a delay and
    // must be waited for.
    ASSERT_TRUE(OxWaitUntil([&] { return BodyHtml().contains(QStringLiteral("Alpha beta gamma")); }, 20000))
        << BodyHtml().toStdString();
    EXPECT_TRUE(editor->IsModified());

    // A word bolded, undone, bolded again.
    Run(QStringLiteral(
        "(function () { var t = document.getElementById('t').firstChild; var r = document.createRange();"
        " r.setStart(t, 0); r.setEnd(t, 5); getSelection().removeAllRanges(); getSelection().addRange(r);"
        " })()"));
    Exec(QStringLiteral("actBold"));
    EXPECT_TRUE(BodyHtml().contains(QStringLiteral("<b>Alpha</b>"))) << BodyHtml().toStdString();
    Exec(QStringLiteral("actUndo"));
    EXPECT_FALSE(BodyHtml().contains(QStringLiteral("<b>Alpha</b>"))) << BodyHtml().toStdString();
    // Nothing is selected anew here, so this also checks that undo brings back the selection along
    // with the text.
    Exec(QStringLiteral("actBold"));
    ASSERT_TRUE(BodyHtml().contains(QStringLiteral("<b>Alpha</b>")));
    if (!EditorScreenshotFolder().isEmpty())
        editor->grab().save(QDir(EditorScreenshotFolder()).filePath(QStringLiteral("html-editor.png")));

    ASSERT_TRUE(editor->Save()) << editor->LastSaveError().toStdString();
    EXPECT_FALSE(editor->IsModified());

    // The new archive as another reader sees it: our edit, the picture taken
    // from the opened archive (its address leads nowhere), the page's place.
    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(Item(itemId, true));
    const QByteArray saved = file->GetContentAsString();
    const TOxPythonMimeMessage message = OxReadMimeWithPython(saved);
    ASSERT_TRUE(message.Read);
    ASSERT_GE(message.Parts.size(), 2);
    // The page part gets a new name but stays in the folder of the original page, so the relative
    // picture.png still leads to the picture part.
    EXPECT_EQ(message.Parts[0].Location, QStringLiteral("http://capture.invalid/dir/CvDocumentClipping"));
    EXPECT_TRUE(message.Parts[0].Payload.contains("<b>Alpha</b> beta gamma")) << message.Parts[0].Payload.toStdString();
    bool pictureReused = false;
    for (const TOxPythonMimePart& part : message.Parts)
        pictureReused = pictureReused || (part.Location == EditedPicture && part.Payload == OxTestPng(7, 5));
    // The bytes must be equal as well as the address: an empty or newly encoded picture would not
    // do.
    EXPECT_TRUE(pictureReused);
    EXPECT_TRUE(message.From.contains(QStringLiteral("Saved by"))) << message.From.toStdString();
    editor.reset();

    // Reopened in a browser page: the edit is there.
    TFormBrowser page;
    page.resize(800, 600);
    page.show();
    const QString shown = QDir(GetTmpDir()).filePath(QStringLiteral("reopened.mht"));
    file->SaveContentToFile(shown);
    bool loaded = false;
    // Set before ShowArchive starts the load, so that its end cannot be missed.
    page.OnDocumentFullyLoaded = [&loaded](TFormBrowser*) { loaded = true; };
    page.ShowArchive(shown);
    ASSERT_TRUE(OxWaitUntil([&] { return loaded; }, 60000));
    EXPECT_TRUE(OxRunInAgentWorld(*page.Host(), QStringLiteral("document.body.innerHTML"))
                    .toString()
                    .contains(QStringLiteral("<b>Alpha</b> beta gamma")));
}

// A legacy-charset page given a character its charset lacks: the saved
// archive is UTF-8 and says so inside the page as well as in its header, so
// that the page reads as it was typed when reopened.
TEST_F(HtmlEditorTest, AnEmojiTypedIntoALegacyCharsetPageKeepsTheWholePageReadable)
{
    // Six Cyrillic letters that windows-1251 can hold. The emoji typed later has no code there, so
    // the old charset can no longer carry the whole text.
    const QString words = QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442");
    const QByteArray page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                            "<title>Captured</title></head><body><p id=\"t\">"
        + EncodeCharset(words, QStringLiteral("windows-1251")) + "</p></body></html>";
    const TOxRQId relshipId
        = NewPageItem(OxTestArchive({ { EditedPage, QStringLiteral("text/html; charset=windows-1251"), page } }));
    Open(relshipId);
    // Makes sure that the legacy bytes were read properly at the start; otherwise a garbled result
    // at the end could not be laid to the saving.
    ASSERT_EQ(Run(QStringLiteral("document.getElementById('t').textContent")).toString(), words);
    editor->Host()->View()->setFocus();
    Place(QStringLiteral("t"), false);
    // Typed as an input method commits it.
    const QString emoji = QStringLiteral("\U0001F600");
    // The emoji lies outside the range of a single UTF-16 unit and has no key, so it comes in as
    // the committed text of an input method.
    QInputMethodEvent typed;
    typed.setCommitString(emoji);
    QCoreApplication::sendEvent(Input(), &typed);
    ASSERT_TRUE(OxWaitUntil(
        [&] { return Run(QStringLiteral("document.getElementById('t').textContent")).toString() == words + emoji; },
        20000))
        << BodyHtml().toStdString();
    ASSERT_TRUE(editor->Save()) << editor->LastSaveError().toStdString();

    auto file = std::dynamic_pointer_cast<IOxCvFileItem>(Item(itemId, true));
    const TOxPythonMimeMessage message = OxReadMimeWithPython(file->GetContentAsString());
    ASSERT_TRUE(message.Read);
    ASSERT_FALSE(message.Parts.isEmpty());
    EXPECT_EQ(message.Parts[0].Charset.toLower(), QStringLiteral("utf-8"));
    const QString saved = QString::fromUtf8(message.Parts[0].Payload);
    EXPECT_TRUE(saved.contains(words + emoji)) << saved.toStdString();
    // The old charset must not remain in the page's meta element: a reader that trusts it would
    // decode the UTF-8 bytes wrongly.
    EXPECT_FALSE(saved.contains(QLatin1String("windows-1251"), Qt::CaseInsensitive)) << saved.toStdString();
    editor.reset();

    TFormBrowser shown;
    shown.resize(800, 600);
    shown.show();
    const QString path = QDir(GetTmpDir()).filePath(QStringLiteral("legacy.mht"));
    file->SaveContentToFile(path);
    bool loaded = false;
    shown.OnDocumentFullyLoaded = [&loaded](TFormBrowser*) { loaded = true; };
    shown.ShowArchive(path);
    ASSERT_TRUE(OxWaitUntil([&] { return loaded; }, 60000));
    // Comparing the entire text covers the old letters too, which would be the ones to suffer from
    // a wrong charset.
    EXPECT_EQ(OxRunInAgentWorld(*shown.Host(), QStringLiteral("document.getElementById('t').textContent")).toString(),
        words + emoji);
}

// Format Font starts at the selection's font; the family, size, bold,
// italic, underline and strikeout chosen all go onto the selection, and a
// style the text already has and keeps stays.
TEST_F(HtmlEditorTest, FormatFontAppliesEverythingTheFontDialogChose)
{
    // The text is italic from the start, which gives the dialog a style to pick up and the editor
    // one to keep.
    Open(NewPageItem(EditorArchive("<p id=\"t\"><i>Alpha</i></p><p id=\"e\">x</p>")));
    editor->Host()->View()->setFocus();
    Place(QStringLiteral("t"), true);
    QFont shown;
    QString family;
    QTimer answer;
    // The font dialog holds up Exec until it is closed, so it has to be answered from a timer that
    // runs inside the dialog's own event loop. The timer must be started before the action.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QFontDialog* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QFontDialog*>(widget); found && found->isVisible())
                dialog = found;
        // Not up yet: the timer keeps running and looks again 50 ms later.
        if (!dialog)
            return;
        // Stopped at once, so that a later tick cannot answer the same dialog a second time.
        answer.stop();
        // Taken before anything is changed, since this is the font the dialog was opened with.
        shown = dialog->currentFont();
        // A family the dialog can show as bold italic.
        for (const QString& candidate : QFontDatabase::families())
            if (family.isEmpty() && QFontDatabase::styles(candidate).contains(QStringLiteral("Bold Italic")))
                family = candidate;
        ASSERT_FALSE(family.isEmpty());
        QFont font = QFontDatabase::font(family, QStringLiteral("Bold Italic"), 24);
        font.setUnderline(true);
        font.setStrikeOut(true);
        dialog->setCurrentFont(font);
        // The dialog may settle on another font than the one asked for, so the name is read back
        // from it. A foundry in brackets after the family name is cut off, as the page's style is
        // searched for the plain name.
        family = dialog->currentFont().family().section(QStringLiteral(" ["), 0, 0);
        OxSaveScreenshot(dialog, QStringLiteral("html-editor-format-font"));
        dialog->accept();
    });
    answer.start(50);
    Exec(QStringLiteral("actFormatFont"));
    EXPECT_TRUE(shown.italic());
    EXPECT_FALSE(shown.bold());
    // Walks down to the innermost element, whose computed style carries the family, size, weight
    // and slant. Underline and strikeout are not inherited as computed values, so the decorations
    // of all its ancestors are gathered into the fifth field.
    const QVariant look = Run(QStringLiteral(
        "(function () { var n = document.getElementById('t'); while (n.firstElementChild) n = n.firstElementChild;"
        " var s = getComputedStyle(n); var d = ''; for (var e = n; e; e = e.parentElement)"
        " d += ' ' + getComputedStyle(e).textDecorationLine;"
        " return [s.fontFamily, s.fontSize, s.fontWeight, s.fontStyle, d].join('|'); })()"));
    const QStringList parts = look.toString().split(u'|');
    ASSERT_EQ(parts.size(), 5) << look.toString().toStdString();
    EXPECT_TRUE(parts[0].contains(family)) << parts[0].toStdString() << " / " << family.toStdString();
    // The chosen 24 points at 96 pixels and 72 points to the inch are 24 * 96 / 72 = 32 pixels.
    EXPECT_EQ(parts[1], QStringLiteral("32px"));
    // The weight is compared with a lower bound, so a semibold face passes as bold too.
    EXPECT_GE(parts[2].toInt(), 600);
    EXPECT_EQ(parts[3], QStringLiteral("italic"));
    EXPECT_TRUE(parts[4].contains(QStringLiteral("underline"))) << parts[4].toStdString();
    EXPECT_TRUE(parts[4].contains(QStringLiteral("line-through"))) << parts[4].toStdString();
    EXPECT_TRUE(editor->IsModified());
}

TEST_F(HtmlEditorTest, TheCloseQuestion)
{
    struct Case {
        const char* Name;
        int Answer;
        bool Closes;
        bool Saved;
    };
    // Cancel keeps the editor open, No closes it and drops the edit, and Yes closes it after
    // saving. Only with Yes may the stored archive contain the italic text.
    const QList<Case> cases {
        { "Cancel", mrCancel, false, false },
        { "No", mrNo, true, false },
        { "Yes", mrYes, true, true },
    };
    for (const Case& c : cases) {
        // The caption is the name of the case, so the question must quote the title of this very
        // item and not that of an earlier round.
        const TOxRQId relshipId = NewPageItem(EditorArchive(), QStringLiteral("mht"), QLatin1String(c.Name));
        Open(relshipId);
        Place(QStringLiteral("t"), true);
        Exec(QStringLiteral("actItalic"));
        prompter.Answers = { c.Answer };
        prompter.Messages.clear();
        EXPECT_EQ(editor->CloseQuery(), c.Closes) << c.Name;
        ASSERT_EQ(prompter.Messages.size(), 1) << c.Name;
        EXPECT_EQ(prompter.Messages[0],
            QStringLiteral("Do you want to save your changes to \"%1\"?").arg(QLatin1String(c.Name)));
        // Read from a freshly fetched item, so the check is on what was stored and not on what the
        // editor still holds.
        const QByteArray stored = std::dynamic_pointer_cast<IOxCvFileItem>(Item(itemId, true))->GetContentAsString();
        EXPECT_EQ(stored.contains("<i>Alpha beta</i>"), c.Saved) << c.Name;
    }
}

TEST_F(HtmlEditorTest, NoQuestionAfterAMereCopy)
{
    Open(NewPageItem(EditorArchive()));
    Place(QStringLiteral("t"), true);
    // Copy goes through the same way as the editing commands but changes nothing, so it must not
    // mark the page as modified.
    Exec(QStringLiteral("actCopy"));
    EXPECT_FALSE(editor->Modified());
    prompter.Messages.clear();
    EXPECT_TRUE(editor->CloseQuery());
    EXPECT_TRUE(prompter.Messages.isEmpty()) << prompter.Messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(HtmlEditorTest, YesOnAnItemThatIsNoArchiveSaysWhy)
{
    Open(NewPageItem("<html><body><p id=\"t\">Plain page</p></body></html>", QStringLiteral("html")));
    Place(QStringLiteral("t"), true);
    Exec(QStringLiteral("actBold"));
    // Two answers are needed: Yes to the save question, then OK to the message that explains why
    // saving is impossible.
    prompter.Answers = { mrYes, mrOk };
    prompter.Messages.clear();
    // A failed save must stop the closing, or the edit would be lost even though the user chose to
    // keep it.
    EXPECT_FALSE(editor->CloseQuery());
    ASSERT_EQ(prompter.Messages.size(), 2);
    EXPECT_TRUE(prompter.Messages[1].contains(QStringLiteral("web page archive")))
        << prompter.Messages[1].toStdString();
}

TEST_F(HtmlEditorTest, CloseIsRefusedWhileLoading)
{
    const TOxRQId relshipId = NewPageItem(EditorArchive());
    // Built by hand, since Open returns only after the load is over and the state in between is
    // what counts here.
    editor = std::make_unique<TFormHtmlEditor>();
    editor->show();
    editor->LoadItem(relshipId);
    EXPECT_TRUE(editor->IsLoading());
    EXPECT_FALSE(editor->CloseQuery());
    // The editor can be done loading and still be busy, so the wait is for both to end.
    EXPECT_TRUE(OxWaitUntil([&] { return !editor->IsLoading() && !editor->IsBusy(); }, 60000));
    // Once loaded, the same call succeeds, which shows that the refusal came from the loading
    // alone.
    EXPECT_TRUE(editor->CloseQuery());
}

TEST_F(HtmlEditorTest, PastedAndDroppedDataGoesInClean)
{
    Open(NewPageItem(EditorArchive()));
    struct Case {
        const char* Name;
        // Fills the clipboard data for the case. Expected must then be in the body and none of
        // Absent may be.
        std::function<void(QMimeData&)> Fill;
        QString Expected;
        QStringList Absent;
    };
    const QList<Case> cases {
        { "HTML beats text, addresses made absolute",
            [](QMimeData& d) {
                d.setText(QStringLiteral("plain words"));
                d.setHtml(QStringLiteral("<meta charset='utf-8'><a href=\"other.html\">linked</a>"));
                d.setData(QStringLiteral("text/x-moz-url-priv"), "http://source.invalid/a/page.html");
            },
            QStringLiteral("<a href=\"http://source.invalid/a/other.html\">linked</a>"),
            { QStringLiteral("plain words") } },
        { "a lone cell is wrapped", [](QMimeData& d) { d.setHtml(QStringLiteral("<td>cell</td>")); },
            QStringLiteral("<td>cell</td>"), {} },
        { "onerror and script stripped",
            [](QMimeData& d) {
                // Any script that ran would change the title, which is checked after the last
                // case.
                d.setHtml(QStringLiteral("<img src=\"http://x.invalid/p.png\" onerror=\"document.title='pwned'\">"
                                         "<script>document.title='pwned'</script>safe"));
            },
            QStringLiteral("safe"), { QStringLiteral("onerror"), QStringLiteral("<script") } },
        { "plain text", [](QMimeData& d) { d.setText(QStringLiteral("<i>as text</i>")); },
            QStringLiteral("&lt;i&gt;as text&lt;/i&gt;"), {} },
        { "RTF with a picture",
            [](QMimeData& d) {
                // The picture sits in the RTF as hex digits and has to turn up in the page as an
                // inline image.
                d.setData(QStringLiteral("text/rtf"),
                    "{\\rtf1 \\b rich\\b0 {\\pict\\pngblip " + OxTestPng(3, 3).toHex() + "}}");
            },
            // The paragraph's own style may ride on the bold element.
            QStringLiteral(">rich</b>"), { QStringLiteral("<p style") } },
    };
    // All cases paste into the same page and add up, so each check of Absent also looks at what
    // the earlier cases left there.
    for (const Case& c : cases) {
        Place(QStringLiteral("e"), false);
        QMimeData data;
        c.Fill(data);
        EXPECT_TRUE(editor->InsertMimeData(&data)) << c.Name;
        const QString body = BodyHtml();
        EXPECT_TRUE(body.contains(c.Expected)) << c.Name << ": " << body.toStdString();
        for (const QString& absent : c.Absent)
            EXPECT_FALSE(body.contains(absent)) << c.Name << ": " << body.toStdString();
    }
    // The fragment is looked for as a whole: a cell on its own would be dropped by HTML parsing,
    // so it needs the table, body and row around it.
    EXPECT_TRUE(BodyHtml().contains(QStringLiteral("<table><tbody><tr><td>cell</td></tr></tbody></table>")))
        << BodyHtml().toStdString();
    // The archive's own picture is addressed by a file name, so a data address must come from the
    // RTF case.
    EXPECT_TRUE(BodyHtml().contains(QStringLiteral("src=\"data:image/png;base64,")));
    EXPECT_NE(editor->Host()->Page()->title(), QStringLiteral("pwned"));
    EXPECT_TRUE(editor->Modified());
}

// Known ways of carrying active content through a paste: none of it is in
// the page after the paste, nor in the archive a Save writes; the harmless
// text around each stays.
TEST_F(HtmlEditorTest, HostilePastedHtmlLeavesNoActiveContentInThePageOrTheSavedArchive)
{
    Open(NewPageItem(EditorArchive()));
    // The list mixes odd tag syntax, event attributes, animated attributes, script addresses
    // hidden by spaces or character references, and markup that nests differently when parsed a
    // second time. Each one that has script in it tries to set the title.
    const QStringList vectors {
        QStringLiteral("<script/x>document.title='pwned'</script>"),
        QStringLiteral("<details open ontoggle=\"document.title='pwned'\">d</details>"),
        QStringLiteral("<input autofocus onfocus=\"document.title='pwned'\">"),
        QStringLiteral("<img hidden src=\"x:\" onerror=\"document.title='pwned'\">"),
        QStringLiteral("<img/src=x:/onerror=document.title='pwned'>"),
        QStringLiteral("<img src=x:\x0Conerror=\"document.title='pwned'\">"),
        QStringLiteral("<svg><set attributeName=\"onmouseover\" to=\"document.title='pwned'\"/></svg>"),
        QStringLiteral("<svg><a><animate attributeName=\"href\" values=\"x;javascript:document.title='pwned'\"/>"
                       "<text y=\"20\">s</text></a></svg>"),
        QStringLiteral("<iframe/src=\"javascript:parent.document.title='pwned'\"></iframe>"),
        QStringLiteral("<a href=\"data:text/html,<script>document.title='pwned'</script>\">d</a>"),
        QStringLiteral("<a href=\" &#x6A;avascript:document.title='pwned'\">j</a>"),
        QStringLiteral("<a href=\"vbscript:msgbox\">v</a>"),
        QStringLiteral("<noscript><p title=\"</noscript><img src=x: onerror=document.title='pwned'>\"></noscript>"),
        QStringLiteral("<style>@import url(http://127.0.0.1:9/evil.css);</style>"),
        QStringLiteral("<div style=\"background:url(javascript:alert(1))\">st</div>"),
        QStringLiteral("<math><mtext><table><mglyph><style><img src=x: onerror=document.title='pwned'>"),
        QStringLiteral("<form><button formaction=\"javascript:document.title='pwned'\">b</button></form>"),
    };
    for (const QString& vector : vectors) {
        Place(QStringLiteral("e"), false);
        QMimeData data;
        // The brackets mark the harmless text around each vector. They are counted in the saved
        // page at the end, to show that cleaning did not take the surroundings away.
        data.setHtml(QStringLiteral("[") + vector + QStringLiteral("]"));
        editor->InsertMimeData(&data);
    }
    // Kept pictures of pasted HTML stay possible.
    Place(QStringLiteral("e"), false);
    QMimeData picture;
    picture.setHtml(QStringLiteral("<img id=\"kept\" src=\"data:image/png;base64,") + QString::fromLatin1(OxTestPng(2, 2).toBase64())
        + QStringLiteral("\">"));
    editor->InsertMimeData(&picture);
    // Handlers such as onerror run after the insertion, so they get some time before the title and
    // the document are looked at.
    QTest::qWait(300);
    // Active content as a second reader judges it: the elements that run or
    // load something, any on* attribute, a script or document address.
    const QString bad = Run(QStringLiteral(R"((function () {
        var found = [];
        var active = /^(script|iframe|frame|object|embed|svg|math|set|animate|noscript|style|input|button|form|link|meta|base)$/;
        document.body.querySelectorAll('*').forEach(function (e) {
            if (active.test(e.localName))
                found.push(e.localName);
            for (var i = 0; i < e.attributes.length; ++i) {
                var name = e.attributes[i].name.toLowerCase();
                var value = e.attributes[i].value.replace(/[\s\u0000-\u001f]/g, '').toLowerCase();
                if (name.indexOf('on') === 0 || /^(javascript|vbscript|data:text)/.test(value)
                    || value.indexOf('javascript:') >= 0 || (name === 'style' && value.indexOf('url(') >= 0))
                    found.push(e.localName + '@' + name);
            }
        });
        return found.join(' ');
    })())")).toString();
    EXPECT_TRUE(bad.isEmpty()) << bad.toStdString() << "\n" << BodyHtml().toStdString();
    const QString body = BodyHtml();
    // The counterpart to the check above: removing every image would satisfy that one, but not
    // this.
    EXPECT_TRUE(body.contains(QStringLiteral("id=\"kept\" src=\"data:image/png;base64,"))) << body.toStdString();
    EXPECT_NE(editor->Host()->Page()->title(), QStringLiteral("pwned"));

    ASSERT_TRUE(editor->Save()) << editor->LastSaveError().toStdString();
    const QByteArray saved = std::dynamic_pointer_cast<IOxCvFileItem>(Item(itemId, true))->GetContentAsString();
    const TOxPythonMimeMessage message = OxReadMimeWithPython(saved);
    ASSERT_TRUE(message.Read);
    ASSERT_FALSE(message.Parts.isEmpty());
    // Judges the saved bytes without a browser, whose parser might repair or drop something first.
    // It starts at the body tag, since the head may rightly hold elements from the list. The page
    // part was picked by the mail parser, so the archive's encoding is already undone.
    const auto judged = OxRunPython(QStringLiteral(R"(import re, sys
from html.parser import HTMLParser
ACTIVE = re.compile(r'^(script|iframe|frame|object|embed|svg|math|set|animate|noscript|style|input|button|form)$')
found = []
class Judge(HTMLParser):
    def handle_starttag(self, tag, attrs):
        if ACTIVE.match(tag):
            found.append(tag)
        for name, value in attrs:
            v = re.sub(r'[\s\x00-\x1f]', '', value or '').lower()
            if name.startswith('on') or re.match(r'(javascript|vbscript|data:text)', v) or 'javascript:' in v:
                found.append(tag + '@' + name)
body = sys.stdin.buffer.read().decode('utf-8', 'replace')
at = body.lower().find('<body')
body = body[at:] if at >= 0 else body
Judge().feed(body)
print(' '.join(found))
)"), message.Parts[0].Payload);
    // Without this, a Python run that failed would look the same as one that found nothing.
    ASSERT_TRUE(judged.has_value());
    EXPECT_TRUE(judged->trimmed().isEmpty()) << judged->toStdString();
    // The text around each vector is still there.
    EXPECT_GE(QString::fromUtf8(message.Parts[0].Payload).count(u'['), vectors.size());
}

TEST_F(HtmlEditorTest, PicturesFromTheClipboardBecomeNumberedFilesAndGoInInline)
{
    Open(NewPageItem(EditorArchive()));
    const QString folder = QDir(GetTmpDir()).filePath(QStringLiteral("ClipboardImages"));
    // Numbering depends on the files already there, so the folder is emptied to make the first
    // name the plain one.
    QDir(folder).removeRecursively();
    for (int i = 0; i < 2; ++i) {
        Place(QStringLiteral("e"), false);
        QMimeData data;
        // Only image data is offered, with no file name, so the editor has to choose the name
        // itself: image.bmp for the first paste and image(1).bmp for the second.
        data.setImageData(QImage::fromData(OxTestPng(4, 4)));
        ASSERT_TRUE(editor->InsertMimeData(&data));
    }
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("image.bmp"))));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("image(1).bmp"))));
    // The files are bitmaps, but the page gets PNG data. The archive's own picture has an ordinary
    // address and does not match the selector, so the count is that of the two pastes.
    EXPECT_EQ(Run(QStringLiteral("document.querySelectorAll('img[src^=\"data:image/png\"]').length")).toInt(), 2)
        << BodyHtml().toStdString();
}

TEST_F(HtmlEditorTest, ADropLandsAtItsPoint)
{
    // The margin of 300 pixels keeps the two paragraphs well apart, so a drop that ignored its
    // point could not end up in the lower one by luck.
    Open(NewPageItem(EditorArchive("<p id=\"t\">Alpha beta</p><p id=\"far\" style=\"margin-top:300px\">Far</p>")));
    // Takes a point two pixels inside the left edge and halfway down the lower paragraph, measured
    // from the corner of the visible page.
    const QList<QVariant> rect
        = Run(QStringLiteral("(function () { var r = document.getElementById('far').getBoundingClientRect();"
                             " return [r.left + 2, r.top + r.height / 2]; })()"))
              .toList();
    ASSERT_EQ(rect.size(), 2);
    QMimeData data;
    data.setText(QStringLiteral("dropped"));
    // The caret is not placed before this call, so the point alone decides where the text goes.
    EXPECT_TRUE(editor->InsertMimeData(&data, QPoint(rect[0].toInt(), rect[1].toInt())));
    EXPECT_TRUE(Run(QStringLiteral("document.getElementById('far').textContent"))
                    .toString()
                    .contains(QStringLiteral("dropped")));
    EXPECT_FALSE(
        Run(QStringLiteral("document.getElementById('t').textContent")).toString().contains(QStringLiteral("dropped")));
}

TEST_F(HtmlEditorTest, ShiftEnterAndCtrlWheel)
{
    Open(NewPageItem(EditorArchive()));
    editor->Host()->View()->setFocus();
    Place(QStringLiteral("e"), false);
    QTest::keyClick(Input(), Qt::Key_Return, Qt::ShiftModifier);
    // The empty paragraph keeps its height; the caret sits in a new one after it.
    ASSERT_TRUE(OxWaitUntil(
        [&] {
            // The filler is a no-break space, since a paragraph without any content would collapse
            // to no height.
            return Run(QStringLiteral("document.getElementById('e').textContent")).toString()
                == QStringLiteral("\u00a0");
        },
        20000))
        << BodyHtml().toStdString();
    EXPECT_EQ(Run(QStringLiteral("document.getElementById('e').nextElementSibling.nodeName")).toString(),
        QStringLiteral("P"));
    // The caret has to be in the new paragraph itself; left in the old one, the next typing would
    // go in front of the gap.
    EXPECT_EQ(
        Run(QStringLiteral("getSelection().anchorNode === document.getElementById('e').nextElementSibling")).toBool(),
        true);

    int zoomChanges = 0;
    editor->OnZoomChanged = [&zoomChanges](TFormHtmlEditor*) { ++zoomChanges; };
    const int before = editor->Zoom();
    const QPointF at(100, 100);
    // An angle of 120 is one notch of an ordinary wheel. With Ctrl held it must zoom in by one
    // step of 10 and not scroll the page.
    QWheelEvent wheel(at, Input()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Input(), &wheel);
    EXPECT_TRUE(OxWaitUntil([&] { return editor->Zoom() == before + 10; }, 20000)) << editor->Zoom();
    // One notch gives one notification, so listeners do not redraw twice for the same step.
    EXPECT_EQ(zoomChanges, 1);
    // A tag of 0 stands for the normal size of 100, while any percentage such as 150 below is
    // taken as it is.
    Exec(QStringLiteral("actOpticalZoom"), 0);
    EXPECT_EQ(editor->Zoom(), 100);
    Exec(QStringLiteral("actOpticalZoom"), 150);
    EXPECT_EQ(editor->Zoom(), 150);
}

} // namespace

namespace {

TEST_F(HtmlEditorTest, ANewBlankDocumentOpensAsAnEmptyPageToWriteInto)
{
    // The null id has no item behind it, so the editor must come up with an empty page that is
    // already in design mode.
    Open(NullRQId);
    EXPECT_EQ(BodyHtml(), QString());
    EXPECT_EQ(Run(QStringLiteral("document.designMode")).toString(), QStringLiteral("on"));
    editor->Host()->View()->setFocus();
    // There is no paragraph for Place to find, so the focus goes to the body to give the typed
    // keys a target.
    Run(QStringLiteral("document.body.focus()"));
    QTest::keyClicks(Input(), QStringLiteral("new"));
    EXPECT_TRUE(OxWaitUntil([&] { return BodyHtml().contains(QStringLiteral("new")); }, 20000))
        << BodyHtml().toStdString();
    // Nothing to save it into: no question at closing.
    prompter.Messages.clear();
    // The page was changed by the typing, so it is the lack of an item, and not an unmodified
    // state, that keeps the question away.
    EXPECT_TRUE(editor->CloseQuery());
    EXPECT_TRUE(prompter.Messages.isEmpty());
}

} // namespace
