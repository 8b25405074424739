/*
 * Builds a master highlighter with five named styles and ties it, like each highlighter given to
 * PrepareHighlighter, to one shared storage.
 */
#include "OxUDocHighlights.h"

namespace {

TOxHighlightStyle Style(const QString& caption, quint32 color, quint32 fontColor, bool bold = false, int lineStyle = 0)
{
    TOxHighlightStyle style;
    style.Caption = caption;
    style.Color = color;
    style.FontColor = fontColor;
    style.Bold = bold;
    style.LineStyle = lineStyle;
    return style;
}

} // namespace

TOxDocHighlights::TOxDocHighlights()
{
    const quint32 black = 0xFF000000;
    FMaster.HighlightStyles.Append(Style(QStringLiteral("Default"), 0xFFFFFF00, black));
    FMaster.HighlightStyles.Append(Style(QStringLiteral("Emphasize"), 0xFFCCFFCC, black));
    FMaster.HighlightStyles.Append(Style(QStringLiteral("Important"), 0xFFF5AE7E, black));
    FMaster.HighlightStyles.Append(Style(QStringLiteral("Critical"), 0xFFFF0000, 0xFFFFFFFF, true));
    FMaster.HighlightStyles.Append(Style(QStringLiteral("Remove"), 0xFFD1DDFC, black, false, 2));
    // The master holds a plain pointer into this object, as the prepared highlighters do, so none
    // may use its store after this object is gone.
    FMaster.Store = &FStorage;
}

void TOxDocHighlights::PrepareHighlighter(TOxHighlighter& highlighter)
{
    highlighter.AssignStyles(FMaster);
    highlighter.Store = &FStorage;
}

TOxDocHighlights& DocHighlights()
{
    // Built at the first call and kept until the process ends.
    static TOxDocHighlights instance;
    return instance;
}
