/*
 * Checks how an e-mail's header rows are chosen for printing, turned into an HTML block and
 * spliced into the message page. The rows are built by hand, so no message has to be parsed. One
 * helper supplies the rows and another reduces a result to its labels, which lets a failed
 * comparison show the missing or extra row by name.
 */
#include "OxTestSupport.h"
#include "OxUEmailViewRules.h"

#include <gtest/gtest.h>

namespace {

// To, CC and Attachments stay blank in every set of rows. Attachment names reach the print
// functions as a separate list, and that list decides whether their row is printed.
QList<TOxEmailHeaderField> Fields(const QString& from, const QString& sent, const QString& bcc)
{
    return { { ehrFrom, QStringLiteral("From"), from }, { ehrSent, QStringLiteral("Sent"), sent },
        { ehrTo, QStringLiteral("To"), {} }, { ehrCC, QStringLiteral("CC"), {} },
        { ehrBCC, QStringLiteral("BCC"), bcc }, { ehrImportance, QStringLiteral("Importance"), QStringLiteral("High") },
        { ehrSubject, QStringLiteral("Subject"), QStringLiteral("Q&A <today>") },
        { ehrAttachments, QStringLiteral("Attachments"), {} } };
}

QStringList Labels(const QList<TOxEmailHeaderField>& fields)
{
    QStringList labels;
    for (const TOxEmailHeaderField& field : fields)
        labels << field.Label;
    return labels;
}

TEST(EmailPrintRules, PrintedRowsLeaveOutWhatIsEmptyOrUnknownButKeepToAndCC)
{
    struct Case {
        const char* Name;
        QString From;
        QString Sent;
        QString BCC;
        QStringList Attachments;
        QStringList Printed;
    };
    // The second case drops From and BCC for being empty, Sent for reading "Unknown" and
    // Attachments for an empty list, yet keeps the equally empty To and CC.
    const Case cases[] = {
        { "all there", QStringLiteral("a@x.org"), QStringLiteral("1/2/25 10:00"), QStringLiteral("c@x.org"),
            { QStringLiteral("a.txt") },
            { "From", "Sent", "To", "CC", "BCC", "Importance", "Subject", "Attachments" } },
        { "nothing optional", {}, QStringLiteral("Unknown"), {}, {}, { "To", "CC", "Importance", "Subject" } },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(Labels(OxEmailPrintedFields(Fields(row.From, row.Sent, row.BCC), row.Attachments)), row.Printed);
    }
}

TEST(EmailPrintRules, TheHeaderBlockEncodesWhatTheMessageSaysAndGoesRightAfterTheBodyTag)
{
    // The file name looks like markup on purpose: unencoded, it would turn bold in the page
    // instead of showing its brackets.
    const QStringList attachments { QStringLiteral("<b>.txt") };
    const QString header = OxEmailPrintHeader(
        Fields(QStringLiteral("a@x.org"), QStringLiteral("Unknown"), {}), attachments, QStringLiteral("Ann & Bob"));
    EXPECT_TRUE(header.contains(QStringLiteral("<b>Ann &amp; Bob</b>"))) << header.toStdString();
    EXPECT_TRUE(header.contains(QStringLiteral("Q&amp;A &lt;today&gt;"))) << header.toStdString();
    EXPECT_TRUE(header.contains(QStringLiteral("<td>&lt;b&gt;.txt</td>"))) << header.toStdString();
    EXPECT_FALSE(header.contains(QStringLiteral("<b>Sent</b>"))) << header.toStdString();

    struct Case {
        const char* Page;
        const char* Expected;
    };
    // An empty expected string means no body tag was found. Matching ignores case, and the tag's
    // own attributes must survive the insertion.
    const Case pages[] = {
        { "<html><BODY class=\"x\"><p>t</p></BODY></html>",
            "<html><BODY class=\"x\">H<br/><br/><p>t</p></BODY></html>" },
        { "<html><body><p>t</p></body></html>", "<html><body>H<br/><br/><p>t</p></body></html>" },
        // A tag that only starts like the body's is not it; no body: nothing.
        { "<html><bodyguard></bodyguard></html>", "" },
    };
    for (const Case& row : pages)
        EXPECT_EQ(
            OxEmailPageWithHeader(QString::fromUtf8(row.Page), QStringLiteral("H")), QString::fromUtf8(row.Expected))
            << row.Page;
}

} // namespace
