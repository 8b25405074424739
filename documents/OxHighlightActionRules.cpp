/*
 * Turns a page's flags into the state of each highlight command, and holds the table and rules for
 * annotation images. OxHighlightActionState asks IsEnabled and CaptionId separately, so a disabled
 * command still gets its caption. The results depend on the arguments alone; the one thing kept
 * between calls is the image table, built on first use and then only read.
 */
#include "OxHighlightActionRules.h"

namespace {

int HighlightCaptionId(const TOxHighlightPageFlags& page, bool autoHighlight)
{
    if (!page.HasPage)
        return 0;
    // A selection goes before the state: with text selected the caption is the same in the auto
    // modes as in the normal state.
    if (!autoHighlight || page.HasSelection)
        return 796;
    if (page.State == hsNormal)
        return 797;
    if (page.State == hsAutoHighlight)
        return 798;
    return 0;
}

bool IsEnabled(TOxHighlightActionKind kind, const TOxHighlightPageFlags& page, bool autoHighlight)
{
    // These conditions hold for every command, so the cases below need only add their own.
    if (!page.HasPage || !page.Complete || page.Painting)
        return false;
    switch (kind) {
    case hakHighlight:
        // With the switch on no selection is needed, as a click can change the mode instead; with
        // it off there must be selected text.
        return autoHighlight ? page.State != hsEmphasizing : page.HasSelection;
    case hakDeleteHighlight:
    case hakEditAnnotation:
        return page.HighlightUnderMouse;
    case hakDeleteAnnotation:
        return page.HighlightUnderMouse && page.AnnotationUnderMouse;
    case hakEmphasisNone:
        return page.State == hsEmphasizing;
    case hakEmphasisAll:
        // Both emphasis commands need the normal state, so while one emphasis is shown it has to
        // be ended before the other can be chosen.
        return page.State == hsNormal && page.HasHighlights;
    case hakEmphasisCurrent:
        return page.State == hsNormal && page.HasHighlights && page.HighlightUnderMouse;
    }
    return false;
}

int CaptionId(TOxHighlightActionKind kind, const TOxHighlightPageFlags& page, bool autoHighlight)
{
    switch (kind) {
    case hakHighlight:
        return HighlightCaptionId(page, autoHighlight);
    case hakDeleteHighlight:
        return 799;
    case hakEditAnnotation:
        return 800;
    case hakDeleteAnnotation:
        return 801;
    case hakEmphasisNone:
        return 802;
    case hakEmphasisAll:
        return 803;
    case hakEmphasisCurrent:
        return 804;
    }
    return 0;
}

} // namespace

TOxHighlightActionState OxHighlightActionState(
    TOxHighlightActionKind kind, const TOxHighlightPageFlags& page, bool autoHighlight)
{
    TOxHighlightActionState state;
    state.Enabled = IsEnabled(kind, page, autoHighlight);
    // This does not depend on Enabled: in an auto mode the command stays checked even while the
    // page is loading or painting.
    state.Checked
        = kind == hakHighlight && page.HasPage && (page.State == hsAutoHighlight || page.State == hsAutoErase);
    state.CaptionId = CaptionId(kind, page, autoHighlight);
    return state;
}

const QList<TOxAnnotationImageItem>& OxAnnotationImageItems()
{
    static const QList<TOxAnnotationImageItem> items = [] {
        // The position in this list makes the image name, so inserting or moving an entry would
        // give the later ones other names.
        static const char* const descriptions[] = { "Default", "Post It", "Attachment", "Edit", "Mail", "Open Mail",
            "Edit Mail", "Schedule", "Timer", "News Article", "Contact", "Download", "Upload", "Warning", "Help",
            "Recycle", "Lock", "Secure", "Thumbs Up", "Thumbs Down", "Idea", "Star", "Call", "Mobile", "Camara",
            "Binoculars", "Cofee", "Currencies", "Print", "Backup", "Search", "Share", "Sound", "Laughing Face",
            "Smiley Face", "Straight Face", "Unhappy Face" };
        QList<TOxAnnotationImageItem> made;
        int n = 0;
        // The counter is padded to three digits: "Open Mail" at index 5 becomes "005.gif".
        for (const char* description : descriptions)
            made << TOxAnnotationImageItem { QString::fromLatin1(description),
                QStringLiteral("%1.gif").arg(n++, 3, 10, QLatin1Char('0')) };
        return made;
    }();
    return items;
}

int OxAnnotationImageIndex(const QString& imageName)
{
    const QList<TOxAnnotationImageItem>& items = OxAnnotationImageItems();
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).Value.compare(imageName, Qt::CaseInsensitive) == 0)
            return i;
    // An unknown name and "000.gif" give the same answer, so callers cannot tell them apart.
    return 0;
}

TOxAnnotationEdit OxAnnotationAfterEdit(const QString& text, const QString& imageValue)
{
    TOxAnnotationEdit edit;
    edit.Text = text.trimmed();
    // Text of nothing but spaces is empty after trimming, so the image chosen with it is dropped.
    if (!edit.Text.isEmpty())
        edit.Image = imageValue;
    return edit;
}
