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
    AddReferences(text);
}

void TOxPost::AddReferences(const QString& text)
{
    for (const QString& id : OxSplitCommaText(text)) {
        if (!id.isEmpty())
            References << id;
    }
}

int TOxPost::IndexOfReference(const QString& messageId) const
{
    return int(References.indexOf(messageId));
}

QString TOxPost::ReferencesHeaderText() const
{
    QStringList ids;
    ids.reserve(References.size());
    for (const QString& id : References)
        ids << u'<' + id + u'>';
    return ids.join(u' ');
}

void TOxPost::AssignHeader(const TOxPost& source)
{
    Reader = source.Reader;
    ArticleNumber = source.ArticleNumber;
    Subject = source.Subject;
    FromName = source.FromName;
    FromEmail = source.FromEmail;
    DateSent = source.DateSent;
    MsgId = source.MsgId;
    Size = source.Size;
    Lines = source.Lines;
    References = source.References;
}

QString GetPostReferences(const TOxPost& post)
{
    return post.References.join(QLatin1Char(','));
}
