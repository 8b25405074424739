#pragma once

#include "OxUCvItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TOxPost;

// A downloaded header as the tests write it: message ids without brackets.
struct OxDiscTestHeader {
    qint32 ArticleNo = 0;
    QString MsgId;
    QStringList References;
    QString Subject;
};
std::unique_ptr<TOxPost> OxMakeTestPost(const OxDiscTestHeader& header);

// A group's postings and figures as stored.
struct TOxDiscStoredGroup {
    // Every posting below the group, parents before their replies.
    QStringList MsgIds;
    QStringList Ids;
    // Replies not held by the posting of their last reference, while that
    // posting is stored: "<reply> under <holder>".
    QStringList MisplacedReplies;
    qint32 NumDownloaded = 0;
    qint32 NumUnread = 0;
    qint32 MsgIndexLow = 0;
    qint32 MsgIndexHigh = 0;
    QString MsgGaps;
};
TOxDiscStoredGroup OxReadStoredGroup(const IOxCvItemPtr& group);
