/*
 * Checks the rules behind the e-mail view: which header rows show, how tall the header and
 * attachment areas get, how a body becomes a UTF-8 page, and how a message is saved as text or
 * HTML. The tests that need header fields parse a short message into an item first, then derive
 * the fields from it together with a list of attachment names. Sizes, body pages and file
 * extensions are tested with plain values and need no item.
 */
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUCvEmailItem.h"
#include "OxUEmailCreators.h"
#include "OxUEmailViewRules.h"
#include "OxUToolsEncoding.h"
#include "support/OxCmdTestSupport.h"

#include <gtest/gtest.h>

namespace {

class EmailViewRulesTest : public CmdTest {
protected:
    // Parses raw message text through an in-memory stream. The relationship is filled in only
    // because the call requires it, and is dropped on return.
    IOxCvEmailItemPtr Email(const QByteArray& message)
    {
        TOxMemoryStream stream;
        stream.WriteBuffer(message);
        IOxCvEmailItemPtr item;
        std::shared_ptr<IOxCvRelationship> relationship;
        NewEmailFromEml(Root(DefaultId()), QStringLiteral("m.eml"), item, relationship, stream);
        return item;
    }
};

TEST_F(EmailViewRulesTest, RowsShowAsTheFieldsAsk)
{
    struct TCase {
        QByteArray Headers;
        QStringList Attachments;
        QList<TOxEmailHeaderRow> Hidden;
        QString Importance;
    };
    // From, To and CC are absent from these messages but not listed as hidden, so an empty value
    // alone doesn't hide a row. Normal importance does hide its row.
    const QList<TCase> cases {
        { "Importance: normal\r\n", {}, { ehrBCC, ehrImportance, ehrAttachments }, {} },
        { "Importance: low\r\nBCC: b@x.org\r\n", { QStringLiteral("a.txt") }, {}, QStringLiteral("Low") },
        { "Importance: high\r\n", { QStringLiteral("a.txt") }, { ehrBCC }, QStringLiteral("High") },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Headers.toStdString());
        // Each header string ends in its own line break, so the one added here forms the blank
        // line that separates headers from body.
        const IOxCvEmailItemPtr email = Email("Subject: S\r\n" + row.Headers + "\r\nbody\r\n");
        const QList<TOxEmailHeaderField> fields = OxEmailHeaderFields(*email, row.Attachments);
        // Stops the test on a wrong count, because the lookups below use the row constants as list
        // positions and would otherwise run past the end.
        ASSERT_EQ(fields.size(), 8);
        for (const TOxEmailHeaderField& field : fields)
            EXPECT_EQ(field.Visible, !row.Hidden.contains(field.Row)) << field.Label.toStdString();
        // None of the messages has a Date header, hence the placeholder.
        EXPECT_EQ(fields.at(ehrSent).Value, QStringLiteral("Unknown"));
        if (!row.Importance.isEmpty())
            EXPECT_EQ(fields.at(ehrImportance).Value, row.Importance);
    }
}

TEST_F(EmailViewRulesTest, HeaderAndAttachmentRowsKeepTheirBounds)
{
    // The row count is held between 1 and 6: 0 rows give 21, as 1 would, and 40 give 96, as 6 do.
    EXPECT_EQ(OxEmailHeaderRowHeight(0, 13, 1), 1 * 15 + 4 + 2);
    EXPECT_EQ(OxEmailHeaderRowHeight(6, 13, 1), 6 * 15 + 4 + 2);
    EXPECT_EQ(OxEmailHeaderRowHeight(40, 13, 1), 6 * 15 + 4 + 2);
    // Between 1 and 3 rows, each further row adds 18: 26, 44, 62. Counts outside that range take
    // the nearest bound.
    for (const auto& [rows, height] : QList<QPair<int, int>> { { 0, 26 }, { 1, 26 }, { 2, 44 }, { 3, 62 }, { 9, 62 } })
        EXPECT_EQ(OxEmailAttachmentRowHeight(rows), height) << rows;
    EXPECT_EQ(OxEmailAttachmentFlowRows({}, 300), 0);
    EXPECT_EQ(OxEmailAttachmentFlowRows({ 100, 100 }, 300), 1);
    // Three widths of 100 add up to exactly 300 and still wrap, so the widths alone don't decide
    // the fit.
    EXPECT_EQ(OxEmailAttachmentFlowRows({ 100, 100, 100 }, 300), 2);
    // An entry wider than the list still takes a row of its own.
    EXPECT_EQ(OxEmailAttachmentFlowRows({ 500, 100 }, 300), 2);
}

TEST_F(EmailViewRulesTest, BodyPagesAreUtf8WithAMatchingMetaTag)
{
    const QString russian = QStringLiteral("Привет, мир");
    struct TCase {
        const char* Name;
        QString Type;
        QString Charset;
        QByteArray Body;
        QString Shows;
    };
    const QList<TCase> cases {
        { "Windows-1251 text", QStringLiteral("text/plain"), QStringLiteral("windows-1251"),
            EncodeCharset(russian, QStringLiteral("windows-1251")), russian },
        { "Windows-1251 HTML declaring its charset", QStringLiteral("text/html"), QStringLiteral("windows-1251"),
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"></head><body>"
                + EncodeCharset(russian, QStringLiteral("windows-1251")) + "</body></html>",
            russian },
        { "HTML without a head", QStringLiteral("text/html"), QString(), "<p>caf\xc3\xa9</p>", QStringLiteral("café") },
        { "unknown charset", QStringLiteral("text/plain"), QStringLiteral("x-no-such"), "plain <b>",
            QStringLiteral("plain &lt;b&gt;") },
    };
    // Decoding the page as UTF-8 makes the text check fail if the body bytes were passed through
    // in their old charset. The count of one proves that a declaration already in the HTML is
    // replaced, since a second, conflicting one could make the text unreadable.
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        const QByteArray page = OxEmailBodyPage(row.Type, row.Charset, row.Body, QStringLiteral("Subject"));
        const QString text = QString::fromUtf8(page);
        EXPECT_TRUE(text.contains(row.Shows)) << page.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("charset="), Qt::CaseInsensitive), 1) << page.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("charset=utf-8"))) << page.toStdString();
    }
}

TEST_F(EmailViewRulesTest, SaveAsChoosesByExtensionInAnyCaseAndTheTextHeaderQuotesCaptions)
{
    // A path without an extension is saved as text.
    for (const auto& [path, html] :
        QList<QPair<QString, bool>> { { QStringLiteral("/t/X.TXT"), false }, { QStringLiteral("/t/X.HTML"), true },
            { QStringLiteral("/t/x.htm"), true }, { QStringLiteral("/t/x"), false } })
        EXPECT_EQ(OxEmailSaveAsHtml(path), html) << path.toStdString();

    const IOxCvEmailItemPtr email = Email("Subject: S\r\nFrom: a@x.org\r\nTo: b@x.org\r\n\r\nbody\r\n");
    const QStringList attachments { QStringLiteral("a.txt"), QStringLiteral("my file.doc") };
    // Saved text follows different rules from the view: Sent is left out when unknown, while
    // Importance is written even at Normal. An empty CC keeps its label and tab, the last row has
    // no line break, and only the file name containing a space is quoted.
    EXPECT_EQ(OxEmailTextHeader(OxEmailHeaderFields(*email, attachments), attachments),
        QStringLiteral(
            "From\ta@x.org\r\nTo\tb@x.org\r\nCC\t\r\nImportance\tNormal\r\nSubject\tS\r\nAttachments\ta.txt, "
            "\"my file.doc\""));
}

} // namespace
