/*
 * Routes the creation of items from dropped or pasted data to the document command handler, and to
 * the inherited creators when the registered handler is of another kind. The creators share one
 * pattern: look the handler up, let it fill an item and a relationship, and return the
 * relationship's id. The dialog step depends on OxDocForms instead. None of this takes effect
 * until OxInstallDocDropCreators has replaced the factory.
 */
#include "OxUDocDropCreators.h"

#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUDocCmdH.h"
#include "OxUDocCmdHViews.h"

namespace {

TOxDocCmdH* DocCmdH()
{
    // The cast gives null for a missing handler as well as for one of another type, so the callers
    // need a single test.
    return dynamic_cast<TOxDocCmdH*>(CmdHandler(chkDocument));
}

TOxRQId PlaceOf(const std::shared_ptr<IOxCvRelationship>& relationship)
{
    // A creation that yields no relationship is reported as NullRQId.
    return relationship ? relationship->GetRQId() : NullRQId;
}

} // namespace

TOxRQId TOxDocDropCreators::NewClippingFromHtml(const std::shared_ptr<IOxCvItem>& parent, const QByteArray& cfHtml)
{
    TOxDocCmdH* doc = DocCmdH();
    if (!doc)
        return TOxLeastDropCreators::NewClippingFromHtml(parent, cfHtml);
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> relationship;
    doc->NewClippingFromHtml(parent, cfHtml, item, relationship);
    return PlaceOf(relationship);
}

TOxRQId TOxDocDropCreators::NewWebDocument(
    const std::shared_ptr<IOxCvItem>& parent, const QString& caption, const QString& url)
{
    TOxDocCmdH* doc = DocCmdH();
    if (!doc)
        return TOxLeastDropCreators::NewWebDocument(parent, caption, url);
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> relationship;
    // The address goes last here, after the two out-parameters, unlike in this method's own
    // parameter order.
    doc->NewWebDocumentItem(parent, caption, item, relationship, url);
    return PlaceOf(relationship);
}

TOxRQId TOxDocDropCreators::NewItemFromImage(
    const std::shared_ptr<IOxCvItem>& parent, const QByteArray& image, const QString& extension)
{
    TOxDocCmdH* doc = DocCmdH();
    // The handler stores a bitmap only; other pictures keep their own format.
    if (!doc || extension.compare(QLatin1String("bmp"), Qt::CaseInsensitive) != 0)
        return TOxLeastDropCreators::NewItemFromImage(parent, image, extension);
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> relationship;
    doc->NewItemFromBitmap(parent, image, item, relationship);
    return PlaceOf(relationship);
}

TOxRQId TOxDocDropCreators::NewFileItemNamed(const std::shared_ptr<IOxCvItem>& parent, const QString& name,
    const QByteArray& content, const TOxDroppedFileTimes& times)
{
    TOxDocCmdH* doc = DocCmdH();
    if (!doc)
        return TOxLeastDropCreators::NewFileItemNamed(parent, name, content, times);
    std::shared_ptr<IOxCvItem> item;
    std::shared_ptr<IOxCvRelationship> relationship;
    doc->NewFileItemNamed(
        parent, name, item, relationship, times.LastAccessed, times.LastModified, times.Created, content);
    return PlaceOf(relationship);
}

bool TOxDocDropCreators::AskRefOrContent(const std::shared_ptr<IOxCvItem>& parent, TOxRefOrContentChoice& choice)
{
    if (!OxDocForms())
        return TOxLeastDropCreators::AskRefOrContent(parent, choice);
    TOxRefOrContentRequest request;
    request.Mode = 0;
    request.MultiparentVisible = false;
    request.CheckBoxVisible = false;
    request.RepositoryId = parent ? parent->GetRepositoryId() : QString();
    // On a refusal choice is left untouched, so the caller's values stand.
    if (!OxDocForms()->ShowRefOrContent(request))
        return false;
    // Only 1 is passed on as 1; a returned 2, for example, becomes 0.
    choice.Mode = request.Mode == 1 ? 1 : 0;
    choice.TemplateItemRQId = request.TemplateItemRQId;
    return true;
}

void OxInstallDocDropCreators()
{
    // Each call of the factory gives a new object, which is enough because the creators keep no
    // state.
    OxDropCreatorsFactory() = [] { return std::make_shared<TOxDocDropCreators>(); };
}
