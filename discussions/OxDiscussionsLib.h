#pragma once

#include <QString>

enum TOxBrowserScalableFontSize { bsfxxSmall, bsfxSmall, bsfSmall, bsfMedium, bsfLarge, bsfxLarge, bsfxxLarge };
enum TOxRenderPTStyle { rptPlainText, rptHtml };

// How a plain-text post body is shown as HTML.
class TOxPostStyle {
public:
    bool EmbedAttachedImgs = false;
    QString FontName;
    TOxBrowserScalableFontSize FontSize = bsfxxSmall;
    TOxRenderPTStyle RenderPlainTextAs = rptPlainText;

    QString TempDir() const { return FTempDir; }
    // Trimmed of blanks and control characters; a folder ends in "/".
    void SetTempDir(const QString& folder);
    void Assign(const TOxPostStyle& source);
    // The CSS size keyword of FontSize.
    QString CssFontSize() const;

private:
    QString FTempDir;
};
