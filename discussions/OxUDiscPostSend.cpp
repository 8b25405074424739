/*
 * Prepares what the editor holds for a news server and sends it. The helpers shape the subject,
 * author line, quoted text, group names and body; OxDiscSendPost uses the last two itself. It
 * checks every group before the first article goes out, then fills one post object and reuses it
 * for each group.
 */
#include "OxUDiscPostSend.h"

#include "OxDiscussionsLib.h"
#include "OxUCvCommaText.h"
#include "OxUCvServices.h"
#include "OxUToolsText.h"

QString OxDiscReplySubject(const QString& subject)
{
    // The test is case-sensitive: "RE: x" becomes "Re: RE: x".
    if (subject.isEmpty() || subject.startsWith(QLatin1String("Re:")))
        return subject;
    return QStringLiteral("Re: ") + subject;
}

QString OxDiscReplyAuthor(const QString& name, const QString& address)
{
    if (name.isEmpty())
        return address;
    if (address.isEmpty())
        return name;
    return name + QStringLiteral(" [") + address + u']';
}

QStringList OxDiscQuotedReplyLines(const QString& name, const QString& address, const QString& plainText)
{
    QStringList lines { QString(), QString(), OxDiscReplyAuthor(name, address) + QStringLiteral(" wrote:") };
    QString text = plainText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Drops one final line end, so "a\r\nb\r\n" quotes as "> a" and "> b" with no bare "> " after
    // them.
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (!text.isEmpty())
        for (const QString& line : text.split(u'\n'))
            lines << QStringLiteral("> ") + line;
    return lines;
}

QStringList OxDiscSplitNewsgroups(const QString& text)
{
    QStringList names;
    for (const QString& name : OxSplitCommaText(text.trimmed()))
        if (!name.trimmed().isEmpty())
            names << name.trimmed();
    return names;
}

QString OxDiscWrapBody(const QString& text)
{
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines;
    // Each line is wrapped on its own, so the writer's line breaks survive and short lines are not
    // run together.
    for (const QString& line : plain.split(u'\n'))
        lines << WrapTextEx(line, QStringLiteral("\r\n"), QStringLiteral("\t -"), 80);
    return lines.join(QStringLiteral("\r\n"));
}

int OxDiscSendPost(
    TOxNNTPNewsReader& reader, const TOxDiscOutgoingPost& outgoing, const std::function<bool()>& sendWithoutSubject)
{
    const QStringList names = OxDiscSplitNewsgroups(outgoing.Newsgroups);
    // Raised before the reader connects, so an empty box costs no server traffic.
    if (names.isEmpty())
        throw EOxCmdHException(
            QStringLiteral("Message could not be sent.\r\nYou must specify one or more newsgroups to post to."), 0);
    if (!reader.Connected())
        reader.Connect();
    TOxNewsgroups groups;
    // Cleared so that the test below cannot see an error left by an earlier call.
    reader.LastError = 0;
    reader.GetNewsgroups(groups);
    if (reader.LastError != 0)
        throw EOxCmdHException(QStringLiteral("An error occurred communicating with the discussion server."), 1);
    for (const QString& name : names) {
        int found = -1;
        // Searches from the end, so of names equal but for case the last one counts.
        for (int i = groups.Count() - 1; i >= 0 && found < 0; --i)
            if (groups.Items(i).Name.compare(name, Qt::CaseInsensitive) == 0)
                found = i;
        if (found < 0)
            throw EOxCmdHException(
                QStringLiteral("The group \"%1\" is not a known group on the discussion server.").arg(name), 1380);
        if (!groups.Items(found).PostingAllowed)
            throw EOxCmdHException(
                QStringLiteral("The group \"%1\" is not open to accept new postings.").arg(name), 1381);
    }
    TOxPost post(&reader);
    post.ReplyTo = outgoing.ReplyTo;
    post.From = { outgoing.FromName, outgoing.FromAddress };
    post.Subject = outgoing.Subject.trimmed();
    // A missing callback counts as a refusal. The question comes only after the groups have
    // passed.
    if (post.Subject.isEmpty() && !(sendWithoutSubject && sendWithoutSubject()))
        return 0;
    if (!outgoing.InReplyToMsgId.isEmpty()) {
        post.SetReferences(outgoing.InReplyToRefs);
        post.AddReferences(outgoing.InReplyToMsgId);
    }
    TOxPostBody& body = OxPostBody(post);
    body.PlainTextBody = std::make_unique<QStringList>(OxDiscWrapBody(outgoing.BodyText).split(QStringLiteral("\r\n")));
    for (const QString& file : outgoing.AttachmentFiles)
        body.AttachFile(file);
    int posted = 0;
    // One article per group, each naming only its own.
    for (const QString& name : names) {
        // Only the group changes between articles. An exception from Post ends the loop with the
        // earlier groups' articles already sent.
        post.Newsgroups = name;
        const QString message = BuildPlainMessage(post);
        // A message that could not be built is passed over uncounted, so the result can be less
        // than the number of names.
        if (message.isEmpty())
            continue;
        reader.Post(message);
        ++posted;
    }
    return posted;
}
