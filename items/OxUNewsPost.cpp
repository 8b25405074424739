/*
 * Turns an article's reference ids from text into a list and back into header or comma form, and
 * handles header and body separately when copying or clearing.
 */
#include "OxUNewsPost.h"

#include "OxUCvCommaText.h"

IOxNewsPostBody::~IOxNewsPostBody() = default;

TOxPost::TOxPost(TOxCustomNewsReader* reader)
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

// State flags, Newsgroups, Priority and ReplyTo keep their values here, as does BodyLoaded; Reader
// is copied as a plain pointer.
void TOxPost::AssignHeader(const TOxPost& source)
{
    Reader = source.Reader;
    ArticleNo = source.ArticleNo;
    Subject = source.Subject;
    From = source.From;
    Date = source.Date;
    MessageId = source.MessageId;
    ByteCount = source.ByteCount;
    LineCount = source.LineCount;
    References = source.References;
}

// The Body object itself is kept for refilling, so pointers to it stay valid.
void TOxPost::ClearBody()
{
    BodyLoaded = false;
    if (Body)
        Body->Clear();
}

QString GetPostReferences(const TOxPost& post)
{
    return post.References.join(QLatin1Char(','));
}
