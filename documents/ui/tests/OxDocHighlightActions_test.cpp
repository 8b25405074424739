/*
 * Runs the highlight actions against a fake page, so no browser engine is involved: the
 * highlighter works on an in-memory document and store, and the test says which highlight the
 * mouse is over. An action is first updated against the page, which settles its enabled and
 * checked state, and then executed. Results are read back as rows of text, note and image, and
 * undo and redo go through the undo controller of the fixture's services. The current highlight
 * style is state outside the fixture, so it is put back around each test.
 */
#include "OxDocHighlightActions.h"
#include "OxFormEditAnnotation.h"
#include "OxTestSupport.h"
#include "OxUAppServices.h"
#include "OxUPrompt.h"
#include "OxUiTestSupport.h"
#include "support/OxFakeHighlightPage.h"
#include "support/OxTestPrompter.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString PageText = QStringLiteral("alpha beta gamma delta epsilon zeta");
const QString PageUrl = QStringLiteral("http://example.com/page");

// A browser page without a browser: a highlighter over a fake document and
// an in-memory store; the test says what the mouse was over.
class FakeHighlightPage : public QObject, public IOxHighlightActionPage {
public:
    FakeHighlightPage()
    {
        // Two styles exist, so style 1 in the tests is a real entry next to style 0. Styles and
        // store are both in place before the document is handed to the highlighter.
        highlighter.HighlightStyles.Add();
        highlighter.HighlightStyles.Add();
        highlighter.Store = &store;
        document = std::make_shared<TOxFakeHighlightDocument>(PageUrl, QStringList { PageText });
        highlighter.NewDocument(document, PageUrl);
    }

    QObject* PageObject() override { return this; }
    TOxHighlighter* PageHighlighter() override { return &highlighter; }
    bool IsPageClosing() override { return closing; }
    bool IsPageComplete() override { return true; }
    // The highlight is looked up by id on each call, so a test can leave underMouse set while the
    // highlight is deleted and brought back by undo, without holding a pointer to it.
    TOxHighlight* HighlightUnderMouse() override { return highlighter.FindHighlightById(underMouse); }

    // Selects the first occurrence as a half-open range of offsets: "beta gamma" starts at 6 and
    // is 10 long, which gives Select(6, 16). The text must occur in PageText, since indexOf
    // returns -1 otherwise, and a fragment such as "eta" would match inside "beta" first.
    void Select(const QString& text)
    {
        const int at = int(PageText.indexOf(text));
        document->Select(at, at + int(text.size()));
    }

    // Highlights the text, as the user would with a selection.
    TOxHighlight* Mark(const QString& text, const QString& note = {}, const QString& image = {})
    {
        Select(text);
        TOxHighlightActionInfo record(&highlighter);
        highlighter.HighlightSelection(&record);
        // The new highlight is taken to be the last in the list, so the pointer is the right one
        // only while additions go to the end. The tests here mark a page once.
        TOxHighlight* made = highlighter.GetHighlight(highlighter.GetHighlightCount() - 1);
        // An image is stored only together with a note; with an empty note the image argument has
        // no effect.
        if (!note.isEmpty()) {
            made->SetAnnotationText(note);
            made->SetAnnotationImage(image);
            highlighter.SaveAnnotation(made);
        }
        return made;
    }

    TOxMemHighlightStorage store;
    TOxHighlighter highlighter;
    std::shared_ptr<TOxFakeHighlightDocument> document;
    QString underMouse;
    bool closing = false;
};

class DocHighlightActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The running state and style 0 are set before each test. The style is set through a free
        // function rather than a fixture member, so TearDown resets it too and a test that chose
        // the eraser does not affect the next one.
        services.SetAppState(apsRunning);
        OxSetDocCurrentHighlightStyle(0);
    }
    void TearDown() override { OxSetDocCurrentHighlightStyle(0); }

    // Update then execute, as a click on an enabled button does.
    void Click(TOxMCAction& action)
    {
        action.UpdateTarget(&page);
        ASSERT_TRUE(action.GetEnabled());
        action.ExecuteTarget(&page, true);
        action.UpdateTarget(&page);
    }

    // One row per highlight as text|note|image, so a plain highlight reads "beta gamma||" and an
    // empty list means that nothing is highlighted.
    QStringList Highlights()
    {
        QStringList rows;
        for (int i = 0; i < page.highlighter.GetHighlightCount(); ++i) {
            TOxHighlight* h = page.highlighter.GetHighlight(i);
            rows << QStringLiteral("%1|%2|%3").arg(h->RangeText(), h->AnnotationText, h->AnnotationImage);
        }
        return rows;
    }

    // Members are destroyed in reverse order, so the page and the prompter go before the services
    // they were built after.
    TOxAppServices services;
    TOxScriptedPrompter prompter;
    FakeHighlightPage page;
};

TEST_F(DocHighlightActionsTest, HighlightButtonSwitchesTheAutoModesWithoutSelection)
{
    struct Case {
        const char* Name;
        int Style;
        TOxHighlightState On;
    };
    const Case cases[]
        = { { "a style: auto-highlight", 1, hsAutoHighlight }, { "the eraser: auto-erase", -1, hsAutoErase } };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.Name);
        // Style -1 stands for the eraser here, and with it the same button switches auto-erase
        // instead of auto-highlight.
        OxSetDocCurrentHighlightStyle(row.Style);
        TOxDocCmdHHighlight action;
        Click(action);
        EXPECT_EQ(page.highlighter.State(), row.On);
        EXPECT_TRUE(action.GetChecked());
        // The second click must find the button still enabled, because Click asserts that, and it
        // returns the highlighter to normal.
        Click(action);
        EXPECT_EQ(page.highlighter.State(), hsNormal);
        EXPECT_FALSE(action.GetChecked());
    }
    // Four clicks have changed modes by now, and none of them may leave an undo step.
    EXPECT_EQ(services.UndoCtlr().GetUndoCount(), 0);
}

TEST_F(DocHighlightActionsTest, HighlightAndEraseSelectionAreUndoable)
{
    TOxDocCmdHHighlight action;
    page.Select(QStringLiteral("beta gamma"));
    Click(action);
    EXPECT_EQ(Highlights(), QStringList { QStringLiteral("beta gamma||") });
    EXPECT_EQ(services.UndoCtlr().GetUndoCaption(), QStringLiteral("Highlight Selection"));

    OxSetDocCurrentHighlightStyle(-1);
    page.Select(QStringLiteral("gamma"));
    Click(action);
    // Erasing part of a highlight shortens it: "beta gamma" without "gamma" keeps "beta " with its
    // trailing space.
    EXPECT_EQ(Highlights(), QStringList { QStringLiteral("beta ||") });
    services.UndoCtlr().Undo();
    EXPECT_EQ(Highlights(), QStringList { QStringLiteral("beta gamma||") });
    // The second undo takes back the highlighting itself. The redo that follows repeats just that
    // first step, so the erased part is there again.
    services.UndoCtlr().Undo();
    EXPECT_TRUE(Highlights().isEmpty());
    services.UndoCtlr().Redo();
    EXPECT_EQ(Highlights(), QStringList { QStringLiteral("beta gamma||") });
}

TEST_F(DocHighlightActionsTest, DeleteHighlightUndoPaintsItAgain)
{
    TOxHighlight* mark = page.Mark(QStringLiteral("delta"));
    const QString id = mark->Id;
    TOxDocCmdHDeleteHighlight action;
    action.UpdateTarget(&page);
    EXPECT_FALSE(action.GetEnabled()) << "nothing under the mouse";
    page.underMouse = id;
    Click(action);
    EXPECT_TRUE(Highlights().isEmpty());
    // The spans of the document are checked besides the highlighter's list, because a highlight
    // could leave the list and still be painted on the page.
    EXPECT_FALSE(page.document->SpanTexts().join(u',').contains(QLatin1String("delta")));
    EXPECT_EQ(services.UndoCtlr().GetUndoCaption(), QStringLiteral("Delete Highlight"));
    services.UndoCtlr().Undo();
    EXPECT_EQ(Highlights(), QStringList { QStringLiteral("delta||") });
    EXPECT_TRUE(page.document->SpanTexts().join(u',').contains(QLatin1String("delta")));
    services.UndoCtlr().Redo();
    EXPECT_TRUE(Highlights().isEmpty());
    EXPECT_FALSE(page.document->SpanTexts().join(u',').contains(QLatin1String("delta")));
}

TEST_F(DocHighlightActionsTest, DeleteAnnotationClearsTextAndImage)
{
    page.underMouse = page.Mark(QStringLiteral("zeta"), QStringLiteral("a note"), QStringLiteral("004.gif"))->Id;
    TOxDocCmdHDeleteAnn action;
    Click(action);
    EXPECT_EQ(Highlights(), QStringList { QStringLiteral("zeta||") });
    // Click has updated the action after the deletion, so this reads the new state: the highlight
    // is still under the mouse, but it has no note to delete.
    EXPECT_FALSE(action.GetEnabled()) << "no annotation left";
    services.UndoCtlr().Undo();
    // One undo step restores both note and image.
    EXPECT_EQ(Highlights(), QStringList { QStringLiteral("zeta|a note|004.gif") });
}

TEST_F(DocHighlightActionsTest, EditAnnotation)
{
    struct Case {
        const char* Name;
        const char* Note;
        const char* Image;
        // What the form opens with.
        const char* OpenText;
        int OpenImage;
        // What the user leaves in it.
        const char* Typed;
        int Chosen;
        const char* After;
    };
    // The chosen index becomes a three-digit file name, so 2 gives "002.gif" and 36 gives
    // "036.gif", and opening maps "005.gif" back to 5. Index 0 is Default. In the first row the
    // typed spaces count as no note, and the image chosen with them, 9, is dropped as well.
    const Case cases[] = {
        { "spaces remove note and image", "old", "005.gif", "old", 5, "   ", 9, "epsilon||" },
        { "unknown image opens with Default", "old", "999.gif", "old", 0, " new note ", 2, "epsilon|new note|002.gif" },
        { "no note opens empty with Default", "", "", "", 0, "added", 36, "epsilon|added|036.gif" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.Name);
        // A page for each row keeps highlight 0 the one this row made.
        FakeHighlightPage fresh;
        fresh.underMouse
            = fresh.Mark(QStringLiteral("epsilon"), QString::fromLatin1(row.Note), QString::fromLatin1(row.Image))->Id;
        TOxDocCmdHEditAnnotation action;
        // The answer is arranged before ExecuteTarget, which does not return until the form has
        // been closed. The form is fetched inside the callback, when it is open.
        OxWhenModal([&] {
            TFormEditAnnotation* form = action.Form();
            EXPECT_EQ(form->TextBox()->toPlainText(), QString::fromLatin1(row.OpenText));
            EXPECT_EQ(form->ImageBox()->currentIndex(), row.OpenImage);
            form->TextBox()->setPlainText(QString::fromLatin1(row.Typed));
            form->ImageBox()->setCurrentIndex(row.Chosen);
            QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
        action.UpdateTarget(&fresh);
        ASSERT_TRUE(action.GetEnabled());
        action.ExecuteTarget(&fresh, true);
        TOxHighlight* h = fresh.highlighter.GetHighlight(0);
        EXPECT_EQ(QStringLiteral("%1|%2|%3").arg(h->RangeText(), h->AnnotationText, h->AnnotationImage),
            QString::fromLatin1(row.After));
        EXPECT_EQ(services.UndoCtlr().GetUndoCaption(), QStringLiteral("Edit Annotation"));
        // The services outlive the row but its page does not, so the undo list is emptied before
        // the page goes. It also keeps the next row from finding this row's caption.
        services.UndoCtlr().Clear();
    }
}

TEST_F(DocHighlightActionsTest, DeleteButtonAsksAndNoKeepsTheDialog)
{
    TFormEditAnnotation* form = TFormOxBase::Create<TFormEditAnnotation>();
    form->SetAnnotation(QStringLiteral("keep me"), QStringLiteral("007.gif"));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    OxSaveScreenshot(form, QStringLiteral("FormEditAnnotation"));
    // The answer is queued before the click, because the question is asked and answered while the
    // click is being handled.
    prompter.Answer(mrNo);
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnDelete")), Qt::LeftButton);
    ASSERT_EQ(prompter.Asked.size(), 1);
    EXPECT_EQ(prompter.Asked.at(0).Text, QStringLiteral("Are you sure you want to delete the annotation?"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->AnnotationText(), QStringLiteral("keep me"));
    EXPECT_EQ(form->ImageValue(), QStringLiteral("007.gif"));
    // Default plus the 36 numbered images make 37 entries, so 36 is the last index, and its icon
    // must have loaded.
    EXPECT_EQ(form->ImageBox()->count(), 37);
    EXPECT_FALSE(form->ImageBox()->itemIcon(36).isNull());

    prompter.Answer(mrYes);
    QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnDelete")), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    // A confirmed delete closes the form as OK with an empty text, so the caller sees it as an
    // accepted edit that leaves no note.
    EXPECT_EQ(form->ModalResult(), mrOk);
    EXPECT_TRUE(form->AnnotationText().isEmpty());
    delete form;
}

TEST_F(DocHighlightActionsTest, EmphasisActions)
{
    TOxDocCmdHEmphasisAction none(nullptr, eaNone), all(nullptr, eaAll), current(nullptr, eaCurrent);
    page.Mark(QStringLiteral("alpha"));
    for (TOxMCAction* action :
        { static_cast<TOxMCAction*>(&none), static_cast<TOxMCAction*>(&all), static_cast<TOxMCAction*>(&current) })
        action->UpdateTarget(&page);
    // There is no emphasis to remove yet. After "all" has run, the same action must be enabled,
    // which Click(none) asserts below.
    EXPECT_FALSE(none.GetEnabled());
    EXPECT_TRUE(all.GetEnabled());
    EXPECT_FALSE(current.GetEnabled()) << "away from any highlight";
    page.underMouse = page.highlighter.GetHighlight(0)->Id;
    current.UpdateTarget(&page);
    EXPECT_TRUE(current.GetEnabled());
    Click(all);
    EXPECT_EQ(page.highlighter.State(), hsEmphasizing);
    Click(none);
    EXPECT_EQ(page.highlighter.State(), hsNormal);
}

TEST_F(DocHighlightActionsTest, TargetsOtherThanBrowserPagesAreRefused)
{
    TOxDocCmdHHighlight action;
    QObject other;
    EXPECT_EQ(OxMessageOf<Exception>([&] { action.SetBrowserTarget(&other); }),
        QStringLiteral("Only objects of type TFormBrowser may be assigned"));
    action.SetBrowserTarget(&page);
    // A browser target that was set explicitly wins over the object passed in. Setting it to null
    // makes the passed object count again, and a plain QObject then leaves the action disabled.
    EXPECT_EQ(action.GetBrowserForm(&other), &page);
    action.SetBrowserTarget(nullptr);
    action.UpdateTarget(&other);
    EXPECT_FALSE(action.GetEnabled());
    // A page that is closing is no target.
    page.closing = true;
    action.UpdateTarget(&page);
    EXPECT_FALSE(action.GetEnabled());
}

} // namespace
