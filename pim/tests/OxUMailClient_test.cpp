/*
 * Opens a mail-program note through OxOpenNoteInMailClient and checks the returned flag, the body
 * handed to the index callback and the text handed to the error callback. A scripted client lets
 * one table drive success, refusal and an exception. The last test uses the client that
 * MailClient() returns and expects a refusal with its own message.
 */
#include "OxUMailClient.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

class FakeMailClient : public IOxMailClient {
public:
    QString Name() const override { return QStringLiteral("Mailer"); }
    bool DisplayNote(const QString& entryId, QString& body) override
    {
        Shown << entryId;
        // Raised before body is assigned, so the caller's string stays as it was.
        if (Throws)
            throw std::runtime_error("automation failed");
        body = Body;
        return Reachable;
    }
    QStringList Shown;
    QString Body;
    bool Reachable = true;
    bool Throws = false;
};

TEST(MailClientNotes, OpeningAsOneTable)
{
    struct TCase {
        const char* Name;
        int Kind;
        bool Reachable;
        bool Throws;
        QString Body;
        bool Opened;
        bool Indexed;
    };
    // The last row has a reachable client and a body, so only Kind 2 can make it fail.
    const QList<TCase> cases = {
        { "shown and its body indexed", 1, true, false, QStringLiteral("body text"), true, true },
        { "an empty body is not indexed", 1, true, false, QString(), true, false },
        { "the note is gone", 1, false, false, QString(), false, false },
        { "the automation raises", 1, true, true, QString(), false, false },
        { "another program's kind", 2, true, false, QStringLiteral("x"), false, false },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        FakeMailClient client;
        client.Reachable = row.Reachable;
        client.Throws = row.Throws;
        client.Body = row.Body;
        QStringList indexed;
        QStringList errors;
        const bool opened = OxOpenNoteInMailClient(
            row.Kind, QStringLiteral("ENTRY"), client, [&](const QString& body) { indexed << body; },
            [&](const QString& text) { errors << text; });
        EXPECT_EQ(opened, row.Opened);
        EXPECT_EQ(!indexed.isEmpty(), row.Indexed);
        // A refusal reports exactly once, even when the client threw; the exception itself must
        // not reach the test.
        EXPECT_EQ(errors.size(), row.Opened ? 0 : 1);
        if (!row.Opened)
            EXPECT_EQ(errors.value(0),
                QStringLiteral("Unable to open in Mailer. Check that Mailer is still available, and the note is not "
                               "deleted."));
    }
}

TEST(MailClientNotes, OnLinuxNothingAnswers)
{
    QStringList errors;
    // The index callback is empty here, so the failing path must work without one.
    EXPECT_FALSE(
        OxOpenNoteInMailClient(1, QStringLiteral("E"), MailClient(), {}, [&](const QString& text) { errors << text; }));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("Unable to open in Outlook.")));
}

} // namespace
