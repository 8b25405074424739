#include "OxUNewsPost.h"

#include "OxUCvCommaText.h"

TOxPost::TOxPost(TOxNewsReader* reader)
    : Reader(reader)
{
}

TOxPost::~TOxPost() = default;

void TOxPost::SetReferences(const QString& text)
{
    References.clear();
    for (const QString& id : OxSplitCommaText(text)) {
        if (!id.isEmpty())
            References << id;
    }
}

QString GetPostReferences(const TOxPost& post)
{
    return post.References.join(QLatin1Char(','));
}
