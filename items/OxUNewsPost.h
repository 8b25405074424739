#pragma once

#include "OxDateTime.h"
#include "OxUCvServices.h"
#include "OxUNewsPostBody.h"

#include <QString>
#include <QStringList>

#include <memory>

class TOxCustomNewsReader;

// The header values of one news article as the news reader and the post
// viewer work with them; a discussion posting item holds one.
class TOxPost {
public:
    // The posting item passes no reader.
    explicit TOxPost(TOxCustomNewsReader* reader = nullptr);
    virtual ~TOxPost();
    TOxPost(const TOxPost&) = delete;
    TOxPost& operator=(const TOxPost&) = delete;

    // Empties the list of referenced message ids and fills it from the text:
    // commas or blanks separate, double quotes group.
    void SetReferences(const QString& text);
    // Appends the ids of the text, split as by SetReferences.
    void AddReferences(const QString& text);
    // Exact, case-sensitive; -1 when absent.
    int IndexOfReference(const QString& messageId) const;
    // Each reference as "<id>", joined by one blank: the References header.
    QString ReferencesHeaderText() const;
    // The header fields and references of the source; nothing of the body.
    void AssignHeader(const TOxPost& source);
    // BodyLoaded false and the body emptied; the header fields stay.
    void ClearBody();

    TOxCustomNewsReader* Reader = nullptr;
    // Without angle brackets.
    QString MessageId;
    qint32 ArticleNo = 0;
    TOxContact From;
    // Decoded.
    QString Subject;
    // Local time as the news reader hands it out; the posting item keeps UTC.
    TOxDateTime Date;
    // Oldest first, without angle brackets.
    QStringList References;
    qint32 ByteCount = 0;
    qint32 LineCount = 0;
    // The state flags mirrored from the posting item.
    bool IsUnread = false;
    bool MissingParent = false;
    bool Watched = false;
    bool Ignored = false;
    bool HasAttachments = false;
    bool HasUnreadReplies = false;
    // True once the body was fetched or read from the body store and parsed.
    bool BodyLoaded = false;
    // For an outgoing article: the group or comma-separated groups, the
    // X-Priority and the reply address (empty: no Reply-To line).
    QString Newsgroups;
    qint32 Priority = 3;
    QString ReplyTo;
    // Made by the news reader or the editor when first needed; null until then.
    std::unique_ptr<IOxNewsPostBody> Body;
};

// The referenced message ids joined by ","; empty when there are none.
QString GetPostReferences(const TOxPost& post);
