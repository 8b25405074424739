#pragma once

#include "OxDateTime.h"

#include <QString>
#include <QStringList>

class TOxNewsReader;

// The header values of one news article as the news reader and the post
// viewer work with them; a discussion posting item holds one.
class TOxPost {
public:
    // The posting item passes no reader.
    explicit TOxPost(TOxNewsReader* reader = nullptr);
    virtual ~TOxPost();
    TOxPost(const TOxPost&) = delete;
    TOxPost& operator=(const TOxPost&) = delete;

    // Empties the list of referenced message ids and fills it from the text:
    // commas or blanks separate, double quotes group.
    void SetReferences(const QString& text);

    TOxNewsReader* Reader = nullptr;
    QString MsgId;
    qint32 ArticleNumber = 0;
    QString FromName;
    QString FromEmail;
    QString Subject;
    TOxDateTime DateSent;
    QStringList References;
    qint32 Size = 0;
    qint32 Lines = 0;
    // The state flags mirrored from the posting item.
    bool IsUnread = false;
    bool MissingParent = false;
    bool Watched = false;
    bool Ignored = false;
    bool HasAttachments = false;
    bool HasUnreadReplies = false;
};

// The referenced message ids joined by ","; empty when there are none.
QString GetPostReferences(const TOxPost& post);
