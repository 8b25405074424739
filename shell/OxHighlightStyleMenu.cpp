/*
 * Turns a pick in the highlight menu into page actions. Choose updates the trigger image and
 * current choice, then fires a callback; the router passes a choice to both handlers before the
 * target page acts on it. Unset callbacks are skipped.
 */
#include "OxHighlightStyleMenu.h"

const QString TOxHStyleMenuItems::EraserCaption = QStringLiteral("Eraser");

void TOxHStyleMenuItems::LoadStyles(const QList<TOxHighlightStyle>& styles)
{
    FEntries.clear();
    for (const TOxHighlightStyle& style : styles)
        FEntries.append({ false, style });
    TEntry eraser;
    eraser.Eraser = true;
    eraser.Style.Caption = EraserCaption;
    FEntries.append(eraser);
    if (GetTriggerImage)
        FTriggerImage = GetTriggerImage();
}

bool TOxHStyleMenuItems::IsCurrent(int entry) const
{
    if (entry < 0 || entry >= FEntries.size())
        return false;
    const TEntry& item = FEntries.at(entry);
    // The eraser entry keeps the default Style.Index of 0, so without the flag test it would pass
    // for style 0.
    return item.Eraser ? FCurrent == -1 : item.Style.Index == FCurrent;
}

void TOxHStyleMenuItems::SetTrigger(int image)
{
    if (SetTriggerImage)
        SetTriggerImage(image);
    if (ProcessMessages)
        ProcessMessages();
}

void TOxHStyleMenuItems::Choose(int entry)
{
    if (entry < 0 || entry >= FEntries.size())
        return;
    // A copy, since the message processing or a callback may reload FEntries and leave a reference
    // dangling.
    const TEntry item = FEntries.at(entry);
    if (item.Eraser) {
        SetTrigger(EraserImageIndex);
        FCurrent = -1;
        if (OnEraserSelected)
            OnEraserSelected();
        return;
    }
    // Only leaving the eraser restores the image: going from -1 to 2 does, from 2 to 3 does not.
    if (FCurrent == -1)
        SetTrigger(FTriggerImage);
    FCurrent = item.Style.Index;
    if (OnStyleChanged)
        OnStyleChanged(item.Style);
}

void TOxHighlightStyleRouter::SetCurrent(int styleIndex)
{
    if (SetDocCurrentStyle)
        SetDocCurrentStyle(styleIndex);
    if (SetEmailCurrentStyle)
        SetEmailCurrentStyle(styleIndex);
}

IOxHighlightPage* TOxHighlightStyleRouter::Target()
{
    // The e-mail view is asked only when there is no browser page.
    IOxHighlightPage* page = BrowserPage ? BrowserPage() : nullptr;
    if (!page && EmailView)
        page = EmailView();
    return page;
}

void TOxHighlightStyleRouter::StyleChosen(int styleIndex)
{
    SetCurrent(styleIndex);
    IOxHighlightPage* page = Target();
    if (!page)
        return;
    switch (page->HighlighterMode()) {
    case hlmIdle:
    case hlmAutoHighlight:
        page->SetDefaultStyle(styleIndex);
        if (!page->IsApplyingStoredHighlights() && page->HasTextSelection())
            page->ExecuteHighlight();
        break;
    case hlmAutoErase:
        // While stored highlights are being applied, the page stays in erase mode.
        if (!page->IsApplyingStoredHighlights()) {
            page->StopAutoMode();
            page->StartAutoHighlight();
        }
        break;
    }
}

void TOxHighlightStyleRouter::EraserChosen()
{
    SetCurrent(-1);
    IOxHighlightPage* page = Target();
    if (!page)
        return;
    // SetCurrent(-1) has already run, so this action erases the selection. A page already
    // auto-erasing needs no change.
    if (page->HighlighterMode() == hlmIdle && page->HasTextSelection()) {
        page->ExecuteHighlight();
    } else if (page->HighlighterMode() == hlmAutoHighlight) {
        page->StopAutoMode();
        page->StartAutoErase();
    }
}

std::optional<int> TOxHighlightStyleRouter::ButtonImage(int choice, int styleCount, int styleImage, int eraserImage)
{
    if (choice == -1)
        return eraserImage;
    // With three styles, 0 to 2 give the style image, while 3 or -2 gives nothing.
    if (choice >= 0 && choice < styleCount)
        return styleImage;
    return std::nullopt;
}
