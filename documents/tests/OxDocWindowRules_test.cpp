/*
 * Pins the rules behind a document window's icon and menus as plain functions, without creating a
 * window. Markup and a page address give an icon address, a charset gives a menu state, and page
 * flags give a highlight command's enabling, check mark and caption. Those run over tables of
 * independent rows; annotation images and note edits are checked by direct calls.
 */
#include "OxEncodingChoices.h"
#include "OxFavIconRules.h"
#include "OxHighlightActionRules.h"
#include "OxTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(OxFavIconRules, IconAddressOfPage)
{
    struct Case {
        const char* Name;
        const char* Html;
        const char* Expected;
    };
    // The page sits in a folder and has a query so that the results show which part is used: a
    // relative i.png without a base resolves to the site root, not to /dir/, and the fallback
    // favicon.ico carries neither the folder nor x=1.
    const char* page = "http://example.com/dir/page.html?x=1";
    // The last link that qualifies wins: of 1.png and 2.png the second is taken, but an empty href
    // after ok.png does not count and leaves ok.png in place. When nothing qualifies, as with a
    // text type or a link inside a comment, the answer is favicon.ico at the root. The last base
    // element counts too, so i.png lands in y, not x.
    const Case cases[] = {
        { "none: favicon at the root", "<html><head></head></html>", "http://example.com/favicon.ico" },
        { "root-relative", R"(<link rel="SHORTCUT ICON" href="/img/i.ico" type="image/x-icon">)",
            "http://example.com/img/i.ico" },
        { "relative without base: against the root", R"(<link rel="icon" href="i.png">)", "http://example.com/i.png" },
        { "relative to the last base",
            R"(<base href="http://a.org/x/"><base href="http://b.org/y/"><link rel=icon href="i.png">)",
            "http://b.org/y/i.png" },
        { "root-relative base", R"(<base href="/b/"><link rel=icon href="i.png">)", "http://example.com/b/i.png" },
        { "stylesheet", R"(<link rel="stylesheet" href="/s.css">)", "http://example.com/favicon.ico" },
        { "text type", R"(<link rel="icon" type="text/css" href="/s.css">)", "http://example.com/favicon.ico" },
        { "bare image type", R"(<link rel="icon" type="image" href="/a.gif">)", "http://example.com/a.gif" },
        { "the last qualifying link", R"(<link rel="icon" href="/1.png"><link rel="icon" href="/2.png">)",
            "http://example.com/2.png" },
        { "inside a comment", R"(<!-- <link rel="icon" href="/c.png"> -->)", "http://example.com/favicon.ico" },
        { "other element starting alike", R"(<linkx rel="icon" href="/x.png">)", "http://example.com/favicon.ico" },
        { "entities decoded", R"(<link rel="icon" href="/i.php?a=1&amp;b=2">)", "http://example.com/i.php?a=1&b=2" },
        { "empty href skipped", R"(<link rel="icon" href="/ok.png"><link rel="icon" href="">)",
            "http://example.com/ok.png" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(
            OxIconAddressOfPage(QString::fromLatin1(page), OxPageLinkElementsFromHtml(QString::fromLatin1(row.Html))),
            QString::fromLatin1(row.Expected));
    }
}

TEST(OxEncodingChoices, MenuStateOfPageCharset)
{
    // Checked is a position in the default encoding list, or -1 if the charset is not in it. Extra
    // is a charset the list lacks: shift_jis is expected back there, while an empty charset gives
    // -1 and no extra.
    struct Case {
        const char* Charset;
        bool Complete;
        int Checked;
        const char* Extra;
    };
    const Case cases[] = {
        { "iso-8859-1", true, 1, "" },
        { "ISO-8859-15", true, 2, "" },
        { "UTF-8", true, 0, "" },
        { "shift_jis", true, -1, "shift_jis" },
        { "", true, -1, "" },
        { "windows-1252", false, 3, "" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.Charset);
        const TOxEncodingMenuState state
            = OxEncodingMenuState(OxDefaultEncodings(), QString::fromLatin1(row.Charset), row.Complete);
        // A page still loading keeps its check mark: windows-1252 with Complete false expects
        // position 3 in a disabled menu.
        EXPECT_EQ(state.Checked, row.Checked);
        EXPECT_EQ(state.ExtraCharset, QString::fromLatin1(row.Extra));
        EXPECT_EQ(state.Enabled, row.Complete);
    }
}

TEST(OxHighlightActionRules, EnablingCheckAndCaption)
{
    // The starting point is a finished page; rows state just their differences from it, so a
    // change here shifts the meaning of the whole table.
    TOxHighlightPageFlags ready;
    ready.HasPage = true;
    ready.Complete = true;
    struct Case {
        const char* Name;
        TOxHighlightActionKind Kind;
        std::function<void(TOxHighlightPageFlags&)> Page;
        bool AutoHighlight;
        bool Enabled;
        bool Checked;
        int CaptionId;
    };
    // Enabling and caption are decided apart: painting or loading disables Highlight but leaves
    // caption 797, while a selection changes it to 796. The check mark is expected for Highlight
    // in hsAutoHighlight or hsAutoErase and nowhere else.
    const Case cases[] = {
        { "highlight, nothing selected: switches auto mode", hakHighlight, [](auto&) {}, true, true, false, 797 },
        { "highlight in auto mode: checked", hakHighlight, [](auto& p) { p.State = hsAutoHighlight; }, true, true, true,
            798 },
        { "highlight in auto-erase: checked", hakHighlight, [](auto& p) { p.State = hsAutoErase; }, true, true, true,
            0 },
        { "highlight with a selection", hakHighlight, [](auto& p) { p.HasSelection = true; }, true, true, false, 796 },
        { "highlight while emphasising", hakHighlight, [](auto& p) { p.State = hsEmphasizing; }, true, false, false,
            0 },
        { "highlight without auto switch needs a selection", hakHighlight, [](auto&) {}, false, false, false, 796 },
        { "highlight while painting", hakHighlight, [](auto& p) { p.Painting = true; }, true, false, false, 797 },
        { "highlight while loading", hakHighlight, [](auto& p) { p.Complete = false; }, true, false, false, 797 },
        { "no page", hakHighlight, [](auto& p) { p.HasPage = false; }, true, false, false, 0 },
        { "delete highlight away from one", hakDeleteHighlight, [](auto&) {}, true, false, false, 799 },
        { "delete highlight on one", hakDeleteHighlight, [](auto& p) { p.HighlightUnderMouse = true; }, true, true,
            false, 799 },
        { "delete annotation without text", hakDeleteAnnotation, [](auto& p) { p.HighlightUnderMouse = true; }, true,
            false, false, 801 },
        { "delete annotation with text", hakDeleteAnnotation,
            [](auto& p) {
                // Deleting an annotation needs both flags; the row before has the highlight alone
                // and expects the command disabled. Editing, in the row after, is enabled by the
                // highlight alone.
                p.HighlightUnderMouse = true;
                p.AnnotationUnderMouse = true;
            },
            true, true, false, 801 },
        { "edit annotation on one", hakEditAnnotation, [](auto& p) { p.HighlightUnderMouse = true; }, true, true, false,
            800 },
        { "emphasis none while emphasising", hakEmphasisNone, [](auto& p) { p.State = hsEmphasizing; }, true, true,
            false, 802 },
        { "emphasis none in normal state", hakEmphasisNone, [](auto&) {}, true, false, false, 802 },
        { "emphasis all with highlights", hakEmphasisAll, [](auto& p) { p.HasHighlights = true; }, true, true, false,
            803 },
        { "emphasis all without highlights", hakEmphasisAll, [](auto&) {}, true, false, false, 803 },
        { "current style away from any highlight", hakEmphasisCurrent, [](auto& p) { p.HasHighlights = true; }, true,
            false, false, 804 },
        { "current style on a highlight", hakEmphasisCurrent,
            [](auto& p) {
                p.HasHighlights = true;
                p.HighlightUnderMouse = true;
            },
            true, true, false, 804 },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.Name);
        TOxHighlightPageFlags page = ready;
        row.Page(page);
        const TOxHighlightActionState state = OxHighlightActionState(row.Kind, page, row.AutoHighlight);
        EXPECT_EQ(state.Enabled, row.Enabled);
        EXPECT_EQ(state.Checked, row.Checked);
        EXPECT_EQ(state.CaptionId, row.CaptionId);
    }
}

TEST(OxHighlightActionRules, AnnotationImagesAndEdits)
{
    const auto& items = OxAnnotationImageItems();
    // A wrong size ends the test here, because first() and last() need a non-empty list. Positions
    // run from 0 to 36, like the file names.
    ASSERT_EQ(items.size(), 37);
    EXPECT_EQ(items.first().Description, QStringLiteral("Default"));
    EXPECT_EQ(items.first().Value, QStringLiteral("000.gif"));
    EXPECT_EQ(items.last().Description, QStringLiteral("Unhappy Face"));
    EXPECT_EQ(items.last().Value, QStringLiteral("036.gif"));
    // Case does not matter, and the result is the position in the list. An unlisted name such as
    // ../037.gif, or a null one, falls back to 0, the Default entry.
    EXPECT_EQ(OxAnnotationImageIndex(QStringLiteral("012.GIF")), 12);
    EXPECT_EQ(OxAnnotationImageIndex(QStringLiteral("../037.gif")), 0);
    EXPECT_EQ(OxAnnotationImageIndex(QString()), 0);

    // Text made up of spaces counts as no note, and then the image is dropped too; otherwise the
    // text is trimmed and the image kept.
    const TOxAnnotationEdit spaces = OxAnnotationAfterEdit(QStringLiteral("   "), QStringLiteral("005.gif"));
    EXPECT_TRUE(spaces.Text.isEmpty());
    EXPECT_TRUE(spaces.Image.isEmpty());
    const TOxAnnotationEdit note = OxAnnotationAfterEdit(QStringLiteral("  see this "), QStringLiteral("005.gif"));
    EXPECT_EQ(note.Text, QStringLiteral("see this"));
    EXPECT_EQ(note.Image, QStringLiteral("005.gif"));
}

} // namespace
