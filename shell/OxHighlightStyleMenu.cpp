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
    const TEntry item = FEntries.at(entry);
    if (item.Eraser) {
        SetTrigger(EraserImageIndex);
        FCurrent = -1;
        if (OnEraserSelected)
            OnEraserSelected();
        return;
    }
    if (FCurrent == -1)
        SetTrigger(FTriggerImage);
    FCurrent = item.Style.Index;
    if (OnStyleChanged)
        OnStyleChanged(item.Style);
}
