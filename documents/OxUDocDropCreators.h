#pragma once

#include "OxUMainCmdHDrops.h"

// The document handler's creators of items from dropped and pasted data
// (clippings, web pages, bitmaps, files named by a drop) and its "Reference
// or Content" dialog; the least creators for the rest, and for everything
// while no document handler runs.
class TOxDocDropCreators : public TOxLeastDropCreators {
public:
    TOxRQId NewClippingFromHtml(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& cfHtml) override;
    TOxRQId NewWebDocument(
        const std::shared_ptr<IOxCvItem>& parent, const QString& caption, const QString& url) override;
    TOxRQId NewItemFromImage(
        const std::shared_ptr<IOxCvItem>& parent, const QByteArray& image, const QString& extension) override;
    TOxRQId NewFileItemNamed(const std::shared_ptr<IOxCvItem>& parent, const QString& name, const QByteArray& content,
        const TOxDroppedFileTimes& times) override;
    bool AskRefOrContent(const std::shared_ptr<IOxCvItem>& parent, TOxRefOrContentChoice& choice) override;
};

// Makes the main handler take these creators.
void OxInstallDocDropCreators();
