#include "OxDiscussionsLib.h"

#include "OxUToolsPath.h"

void TOxPostStyle::SetTempDir(const QString& folder)
{
    qsizetype first = 0;
    qsizetype last = folder.size();
    while (first < last && folder[first].unicode() <= 32)
        ++first;
    while (last > first && folder[last - 1].unicode() <= 32)
        --last;
    const QString trimmed = folder.mid(first, last - first);
    FTempDir = trimmed.isEmpty() ? QString() : IncludeTrailingPathDelimiter(trimmed);
}

void TOxPostStyle::Assign(const TOxPostStyle& source)
{
    EmbedAttachedImgs = source.EmbedAttachedImgs;
    FontName = source.FontName;
    FontSize = source.FontSize;
    RenderPlainTextAs = source.RenderPlainTextAs;
    SetTempDir(source.TempDir());
}

QString TOxPostStyle::CssFontSize() const
{
    switch (FontSize) {
    case bsfxxSmall:
        return QStringLiteral("xx-small");
    case bsfxSmall:
        return QStringLiteral("x-small");
    case bsfSmall:
        return QStringLiteral("small");
    case bsfMedium:
        return QStringLiteral("medium");
    case bsfLarge:
        return QStringLiteral("large");
    case bsfxLarge:
        return QStringLiteral("x-large");
    case bsfxxLarge:
        return QStringLiteral("xx-large");
    }
    return QStringLiteral("medium");
}
