/*
 * Sends posts through a news reader to a local NNTP peer and inspects the articles the peer
 * received. The table-driven test covers the checks made before sending: which groups accept
 * posts, and what happens with an empty subject. A further test looks at the header and body of
 * one reply, and the last one checks the plain text helpers for replies without a connection. In
 * the network tests the peer must be running before the reader gets its port.
 */
#include "OxDiscussionsLib.h"
#include "OxUCvServices.h"
#include "OxUDiscPostSend.h"
#include "support/OxNntpPythonPeer.h"

#include <QJsonArray>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// Returns the text after "name: " on the first line that starts with it, or a null string if there
// is none. The match is case-sensitive and the body is searched as well.
QString Header(const QString& article, const QString& name)
{
    for (const QString& line : article.split(QStringLiteral("\r\n")))
        if (line.startsWith(name + QStringLiteral(": ")))
            return line.mid(name.size() + 2);
    return {};
}

struct TSendCase {
    const char* name;
    const char* groups;
    const char* subject;
    bool answerYes; // the empty-subject question
    int code; // the error raised, 0 for none, -1 for a refusal without a code
    QStringList newsgroups; // the Newsgroups header of each article posted, in order
};

class PostSendTest : public ::testing::TestWithParam<TSendCase> { };

TEST_P(PostSendTest, ChecksEveryGroupFirstAndPostsOneArticlePerGroup)
{
    const TSendCase& c = GetParam();
    // Each group line gives name, highest and lowest article number and posting status: y allows
    // posting, n forbids it and m means moderated. Both n and m are expected to end in error 1381.
    TOxNntpPythonPeer peer(
        QJsonObject { { "groups", QJsonArray { "a.b 10 1 y", "c.d 5 1 y", "closed.n 1 1 n", "moderated.m 1 1 m" } } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    TOxNNTPNewsReader reader;
    reader.SetHost(QStringLiteral("127.0.0.1"));
    reader.SetPort(peer.Port());
    reader.SetReadTimeout(5000);

    TOxDiscOutgoingPost post;
    post.Newsgroups = QString::fromLatin1(c.groups);
    post.Subject = QString::fromLatin1(c.subject);
    post.FromName = QStringLiteral("Ann");
    post.FromAddress = QStringLiteral("ann@example.org");
    post.BodyText = QStringLiteral("Hello");
    int asked = 0;
    int code = 0;
    // Stays -1 when the call throws, so the count is compared only in cases without an error.
    int posted = -1;
    try {
        posted = OxDiscSendPost(reader, post, [&] {
            ++asked;
            return c.answerYes;
        });
    } catch (const EOxCvException& error) {
        // An exception may carry code 0, which would look like success here, so it is mapped to
        // -1.
        code = error.ErrorCode() == 0 ? -1 : error.ErrorCode();
    }
    EXPECT_EQ(code, c.code);
    // The question comes once, for a blank subject, and only if no group was refused.
    // EmptySubjectNo is asked, answers no, raises no error and posts nothing.
    EXPECT_EQ(asked, QString::fromLatin1(c.subject).trimmed().isEmpty() && c.code == 0 ? 1 : 0);
    const QStringList ids = peer.Posted();
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same
    // position. For ClosedN the expected list is empty although a.b accepts posts, which shows
    // that all groups are checked before the first article goes out.
    ASSERT_EQ(ids.size(), c.newsgroups.size());
    if (code == 0)
        EXPECT_EQ(posted, ids.size());
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(Header(peer.Article(ids[i]), QStringLiteral("Newsgroups")), c.newsgroups[i]);
}

// The last argument turns the name field into the test name, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PostSendTest,
    ::testing::Values(TSendCase { "TwoGroups", "a.b, c.d", "Tides", false, 0, { "a.b", "c.d" } },
        TSendCase { "AnyCase", "A.B", "Tides", false, 0, { "A.B" } },
        TSendCase { "ClosedN", "a.b, closed.n", "Tides", false, 1381, {} },
        TSendCase { "ClosedM", "moderated.m", "Tides", false, 1381, {} },
        TSendCase { "Unknown", "a.b nowhere.x", "Tides", false, 1380, {} },
        TSendCase { "NoGroup", "  ", "Tides", false, -1, {} }, TSendCase { "EmptySubjectNo", "a.b", " ", false, 0, {} },
        TSendCase { "EmptySubjectYes", "a.b", "", true, 0, { "a.b" } }),
    [](const ::testing::TestParamInfo<TSendCase>& info) { return std::string(info.param.name); });

TEST(PostSend, AReplyReferencesThePostingLastAndItsLinesWrapAtEightyColumns)
{
    TOxNntpPythonPeer peer(QJsonObject { { "groups", QJsonArray { "a.b 10 1 y" } } });
    ASSERT_NE(peer.Port(), 0) << peer.ErrorText().toStdString();
    TOxNNTPNewsReader reader;
    reader.SetHost(QStringLiteral("127.0.0.1"));
    reader.SetPort(peer.Port());
    reader.SetReadTimeout(5000);
    TOxDiscOutgoingPost post;
    post.Newsgroups = QStringLiteral("a.b");
    post.Subject = QStringLiteral("Re: Tides");
    post.FromName = QStringLiteral("Ann");
    post.FromAddress = QStringLiteral("ann@example.org");
    // The stored form is comma-separated without angle brackets; the header needs brackets and
    // blanks, with the answered posting's own id last.
    post.InReplyToRefs = QStringLiteral("root@x,mid@x");
    post.InReplyToMsgId = QStringLiteral("own@x");
    const QString word = QStringLiteral("harbour ");
    // The word has 8 characters, so 30 of them make one line of 240, which needs at least three
    // lines of 80.
    post.BodyText = word.repeated(30) + QStringLiteral("\nshort line");
    // No question function is needed because the subject is not blank.
    ASSERT_EQ(OxDiscSendPost(reader, post, nullptr), 1);
    const QString article = peer.Article(peer.Posted().value(0));
    EXPECT_EQ(Header(article, QStringLiteral("References")), QStringLiteral("<root@x> <mid@x> <own@x>"));
    // The first empty line ends the headers; 4 skips its two line breaks.
    const QString body = article.mid(article.indexOf(QStringLiteral("\r\n\r\n")) + 4);
    int longest = 0;
    for (const QString& line : body.split(QStringLiteral("\r\n")))
        longest = std::max(longest, int(line.size()));
    EXPECT_LE(longest, 80);
    EXPECT_TRUE(body.contains(QStringLiteral("\r\nshort line\r\n")));
}

TEST(PostSendText, ReplySubjectAuthorAndQuotedLines)
{
    // Only the exact prefix "Re: " counts as present, so "RE: Tides" gets a second one, while an
    // empty subject stays empty.
    const struct {
        const char* subject;
        const char* reply;
    } subjects[]
        = { { "Re: Tides", "Re: Tides" }, { "RE: Tides", "Re: RE: Tides" }, { "Tides", "Re: Tides" }, { "", "" } };
    for (const auto& s : subjects)
        EXPECT_EQ(OxDiscReplySubject(QString::fromLatin1(s.subject)), QString::fromLatin1(s.reply)) << s.subject;

    EXPECT_EQ(OxDiscReplyAuthor(QStringLiteral("Bo"), QStringLiteral("bo@x")), QStringLiteral("Bo [bo@x]"));
    EXPECT_EQ(OxDiscReplyAuthor(QString(), QStringLiteral("bo@x")), QStringLiteral("bo@x"));
    EXPECT_EQ(OxDiscReplyAuthor(QStringLiteral("Bo"), QString()), QStringLiteral("Bo"));

    // The lines stay the article's text: the editor never parses them.
    EXPECT_EQ(OxDiscQuotedReplyLines(QStringLiteral("<Bo>"), QString(), QStringLiteral("<b>&amp;\r\nplain\r\n")),
        (QStringList { QString(), QString(), QStringLiteral("<Bo> wrote:"), QStringLiteral("> <b>&amp;"),
            QStringLiteral("> plain") }));
}

} // namespace
