#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TOxNNTPNewsReader;

// The subject of a reply: kept when it begins with "Re:" in that exact case,
// else "Re: " before it; an empty subject stays empty.
QString OxDiscReplySubject(const QString& subject);
// The author line of a quoted reply: the name, else the address; both give
// the name and the address in square brackets.
QString OxDiscReplyAuthor(const QString& name, const QString& address);
// The lines of a quoted reply: two empty lines, the author's " wrote:" line,
// then each line of the plain text after "> ". The editor makes each a text
// node, so the article's text is never parsed as markup.
QStringList OxDiscQuotedReplyLines(const QString& name, const QString& address, const QString& plainText);
// The group names of the newsgroups box: commas and blanks separate, double
// quotes group.
QStringList OxDiscSplitNewsgroups(const QString& text);
// The body as sent: wrapped at 80 columns (CR LF; tab, blank and hyphen
// break).
QString OxDiscWrapBody(const QString& text);

// What the editor sends.
struct TOxDiscOutgoingPost {
    QString Newsgroups;
    QString Subject;
    QString BodyText;
    QString FromName;
    QString FromAddress;
    QString ReplyTo;
    // The posting answered: its references, then its own message id.
    QString InReplyToRefs;
    QString InReplyToMsgId;
    QStringList AttachmentFiles;
};

// Sends over a reader already set up for the server: checks every group
// against the server's list first (code 1380 unknown, 1381 not open to
// postings; nothing is sent then), asks about an empty subject (false:
// nothing sent), then posts one article per group in order. Raises the
// reader's errors; 0 when no group is given. Answers how many were posted.
int OxDiscSendPost(
    TOxNNTPNewsReader& reader, const TOxDiscOutgoingPost& outgoing, const std::function<bool()>& sendWithoutSubject);
