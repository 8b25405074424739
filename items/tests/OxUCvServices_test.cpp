/*
 * Exercises the repository context's session bookkeeping and factories, the command-layer
 * routines, the search for a message body, the property readers and the mapping of server results.
 * The context tests run against a fake of the information services: the context calls its
 * OpenSession, which hands out the next number and registers it back with the context, and the
 * fake's public fields then show what was asked of it. Body searches run over small MIME trees
 * built in memory.
 */
#include "OxUCvServices.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Information services that only open and close sessions, recording what
// the context asks of them.
class TSessionOnlyInfoSvcs : public TOxInfoSvcs {
public:
    std::shared_ptr<IOxCvRepository> GetRepository() const override { return nullptr; }
    QString GetRepositoryId() override { return QStringLiteral("{R}"); }
    QString GetRootItemId(qint32) override { return QString(); }

    qint32 OpenSession(TOxAllRepositoriesContext* context, int cacheSizeClass) override
    {
        // Counted before the refusal below, so OpenCount tells how often the context asked, not
        // how many sessions it was granted.
        ++OpenCount;
        LastCacheSizeClass = cacheSizeClass;
        if (!Open)
            return 0;
        // The fake registers the pair with the context before it returns. With NextSession at 7
        // the session is 7 and the next one would be 8; a refusal above uses up no number.
        const qint32 session = NextSession++;
        context->RegisterSession(this, session);
        return session;
    }
    void CloseSession(qint32 session) override { Closed.push_back(session); }
    qint32 GetSessionCount() override { return 0; }
    void SetSessionPasswordHandler(qint32 session, const TOxSessionPasswordEvent& handler) override
    {
        // Keeps just whether a handler was set for the session; the handler itself is neither
        // stored nor called.
        PasswordHandlers[session] = bool(handler);
    }

    std::shared_ptr<IOxCvItem> GetItem(qint32, const QString&, bool) override { return nullptr; }
    std::shared_ptr<IOxCvRelationship> GetRelationship(qint32, const QString&, bool) override { return nullptr; }
    std::shared_ptr<IOxCvExtension> GetExtension(qint32, const QString&, bool) override { return nullptr; }
    void GetItemRelshipIds(qint32, const QString&, QStringList&, bool) override { }
    void GetItemExtnIds(qint32, const QString&, QStringList&, bool) override { }
    std::shared_ptr<IOxCvSecurityDescriptor> GetSecurityDescriptor(qint32, const QString&) override { return nullptr; }
    void AddPendingUpdate(qint32, const std::shared_ptr<IOxCvItem>&, quint8, bool) override { }
    void AddPendingUpdate(qint32, const std::shared_ptr<IOxCvRelationship>&, quint8, bool) override { }
    void AddPendingUpdate(qint32, const std::shared_ptr<IOxCvExtension>&, quint8, bool) override { }
    void CommitPendingUpdates(qint32, const TOxRepositoryProgressEvent&) override { }
    void DiscardPendingUpdates(qint32) override { }
    void ClearSessionCache(qint32 session) override { Cleared.push_back(session); }

    bool Open = true;
    // Must not start at 0, which is the answer for a refused session.
    qint32 NextSession = 1;
    int OpenCount = 0;
    // Starts at -1 so that a context that never opened a session can be told from one that passed
    // a real class.
    int LastCacheSizeClass = -1;
    std::vector<qint32> Closed;
    std::vector<qint32> Cleared;
    std::map<qint32, bool> PasswordHandlers;
};

// FindSessionHandle looks a session up without opening one, hence 0 before the first use.
// GetSessionHandle opens on demand, and its second call must return the same handle while
// OpenCount stays at 1.
TEST(AllRepositoriesContextTest, OpensOneSessionPerRepositoryOnFirstUse)
{
    TSessionOnlyInfoSvcs repos;
    // Declared after the services it points to, so it is destroyed before them.
    TOxAllRepositoriesContext context;
    EXPECT_EQ(context.FindSessionHandle(&repos), 0);
    const qint32 session = context.GetSessionHandle(&repos);
    EXPECT_EQ(session, 1);
    EXPECT_EQ(context.GetSessionHandle(&repos), session);
    EXPECT_EQ(repos.OpenCount, 1);
    EXPECT_EQ(repos.LastCacheSizeClass, OxDefaultCacheSizeClass);
    EXPECT_EQ(context.FindSessionHandle(&repos), session);
    context.CloseAllSessions();
}

// With Open false the fake returns 0 without registering anything, so the context must pass the 0
// on and hold no pair. Null services give the same answer.
TEST(AllRepositoriesContextTest, ARepositoryThatIsNotOpenGivesNoSession)
{
    TSessionOnlyInfoSvcs repos;
    repos.Open = false;
    TOxAllRepositoriesContext context;
    EXPECT_EQ(context.GetSessionHandle(&repos), 0);
    EXPECT_EQ(context.GetSessionCount(), 0);
    EXPECT_EQ(context.GetSessionHandle(nullptr), 0);
}

TEST(AllRepositoriesContextTest, ClosingThroughTheInformationServicesLeavesNoPair)
{
    TSessionOnlyInfoSvcs repos;
    TOxAllRepositoriesContext context;
    context.GetSessionHandle(&repos);
    // What the information services do when they close a session themselves.
    context.RemoveSession(&repos);
    EXPECT_EQ(context.FindSessionHandle(&repos), 0);
    // RemoveSession just forgets the pair and must not call back into the services, which are
    // already closing the session. CloseSession afterwards finds no pair, so Closed stays empty
    // there too.
    EXPECT_TRUE(repos.Closed.empty());
    context.CloseSession(&repos);
    EXPECT_TRUE(repos.Closed.empty());
}

TEST(AllRepositoriesContextTest, CloseAllSessionsClosesEachInOrder)
{
    TSessionOnlyInfoSvcs first;
    TSessionOnlyInfoSvcs second;
    // Makes the two handles differ, 1 and 7, so that a handle sent to the wrong services would
    // show in Cleared or Closed.
    second.NextSession = 7;
    TOxAllRepositoriesContext context;
    // Closing while no session is open must be harmless and leave the context usable for the steps
    // below.
    context.CloseAllSessions();
    context.GetSessionHandle(&first);
    context.GetSessionHandle(&second);
    context.ClearSessionCaches();
    EXPECT_EQ(first.Cleared, std::vector<qint32> { 1 });
    EXPECT_EQ(second.Cleared, std::vector<qint32> { 7 });
    context.CloseAllSessions();
    EXPECT_EQ(first.Closed, std::vector<qint32> { 1 });
    EXPECT_EQ(second.Closed, std::vector<qint32> { 7 });
    EXPECT_EQ(context.GetSessionCount(), 0);
}

TEST(AllRepositoriesContextTest, RegisteringAgainTakesTheNewHandleAndHandsOverThePasswordHandler)
{
    TSessionOnlyInfoSvcs repos;
    TOxAllRepositoriesContext context;
    context.OnPassword
        = [](TOxInfoSvcs*, const QString&, bool& continueFlag, QString&, qint32) { continueFlag = false; };
    // Registers directly, without OpenSession. The second call for the same services replaces 3 by
    // 4 instead of adding a pair, so the count stays at 1.
    context.RegisterSession(&repos, 3);
    context.RegisterSession(&repos, 4);
    EXPECT_EQ(context.GetSessionCount(), 1);
    EXPECT_EQ(context.FindSessionHandle(&repos), 4);
    // If no handler was ever set for 4, the map's operator[] inserts false and the expectation
    // fails rather than throws.
    EXPECT_TRUE(repos.PasswordHandlers[4]);
    context.CloseAllSessions();
}

// Runs the action and checks both the error code and the full message. ADD_FAILURE does not throw,
// so a missing exception is recorded and the test goes on to its next case; an exception of
// another type leaves this function and fails the test.
void ExpectCode5(const std::function<void()>& action, const QString& message)
{
    try {
        action();
        ADD_FAILURE() << "no exception for " << message.toStdString();
    } catch (const EOxRepositoryException& e) {
        EXPECT_EQ(e.ErrorCode(), reInvalidParameter);
        EXPECT_EQ(e.Message(), message);
    }
}

TEST(AllRepositoriesContextTest, FactoriesRefuseMissingServicesAndUnknownCodes)
{
    TSessionOnlyInfoSvcs repos;
    TOxAllRepositoriesContext context;
    // Null services are reported as such, although a type code is passed along with them.
    ExpectCode5([&] { context.CreateItem(nullptr, 0); }, QStringLiteral("Error creating item, InfoSvcs is unassigned"));
    ExpectCode5([&] { context.CreateRelationship(nullptr, 0); },
        QStringLiteral("Error creating relationship, InfoSvcs is unassigned"));
    ExpectCode5([&] { context.CreateExtension(nullptr, 0); },
        QStringLiteral("Error creating extension, InfoSvcs is unassigned"));
    // The services are present here, so it is the type code that gets refused, and the message
    // repeats it in parentheses.
    ExpectCode5([&] { context.CreateExtension(&repos, 6); },
        QStringLiteral("Error creating extension, unknown extension type code (6)"));
    ExpectCode5([&] { context.CreateRelationship(&repos, 3); },
        QStringLiteral("Error creating relationship, unknown relationship type code (3)"));
}

// ---- Command layer ----

TEST(CommandServicesTest, RoutinesRaiseWhileNoneAreInstalled)
{
    // Fatal on purpose: with services installed, the calls below would run against them instead of
    // raising.
    ASSERT_EQ(GetCmdServices(), nullptr);
    try {
        FindItem(MakeRQId(QStringLiteral("{R}"), QStringLiteral("{I}")));
        FAIL();
    } catch (const EOxRepositoryException& e) {
        EXPECT_EQ(e.ErrorCode(), reSystemError);
    }
    // Just the exception type is checked here, not its code.
    EXPECT_THROW(CommitUpdates(), EOxRepositoryException);
}

TEST(CommandServicesTest, RaiseItemNotFoundNamesTheRQId)
{
    try {
        RaiseItemNotFound(MakeRQId(QStringLiteral("{R}"), QStringLiteral("{I}")));
    } catch (const EOxCmdHException& e) {
        EXPECT_EQ(e.ErrorCode(), 104);
        // Pins the beginning and the end of the message and leaves what stands between them open.
        // The end shows how an RQId is written: repository id, comma, item id.
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("An item required to complete this operation could not be found in the repository.\r\n")));
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral(" RQId = {R},{I}")));
    }
}

// ---- Capture engine ----

class TMimePart : public IOxMimePart {
public:
    TMimePart(const char* type, const char* subtype, QByteArray body = {})
        : FType(QString::fromLatin1(type))
        , FSubtype(QString::fromLatin1(subtype))
        , FBody(std::move(body))
    {
    }

    // Takes ownership and returns a plain pointer for adding further children. The pointer stays
    // valid while the parent lives: when the vector grows it moves the owning pointers, not the
    // parts.
    TMimePart* Add(std::unique_ptr<TMimePart> part)
    {
        FParts.push_back(std::move(part));
        return FParts.back().get();
    }

    QString GetContentType() const override { return FType; }
    QString GetContentSubtype() const override { return FSubtype; }
    QString GetCharset() const override { return QStringLiteral("utf-8"); }
    QByteArray GetBody() const override { return FBody; }
    int GetPartCount() const override { return int(FParts.size()); }
    // An index out of range throws std::out_of_range instead of reading past the list.
    const IOxMimePart* GetPart(int index) const override { return FParts.at(index).get(); }

private:
    QString FType;
    QString FSubtype;
    QByteArray FBody;
    std::vector<std::unique_ptr<TMimePart>> FParts;
};

// The body is copied up to its terminating zero, so it cannot hold zero bytes; by default it is
// empty.
std::unique_ptr<TMimePart> Part(const char* type, const char* subtype, const char* body = "")
{
    return std::make_unique<TMimePart>(type, subtype, QByteArray(body));
}

// Holds the same two bodies in either order, so that a preference can be told from simply taking
// the first one.
std::unique_ptr<TMimePart> Alternative(bool htmlFirst)
{
    auto alt = Part("multipart", "alternative");
    if (htmlFirst)
        alt->Add(Part("text", "html", "html"));
    alt->Add(Part("text", "plain", "plain"));
    if (!htmlFirst)
        alt->Add(Part("text", "html", "html"));
    return alt;
}

TEST(MimeBodyPartTest, FindsTheBodyByPreference)
{
    // The tree is mixed(related(alternative(plain, html), png), pdf), so the body lies two
    // multipart levels below the root.
    auto mixed = Part("multipart", "mixed");
    auto* related = mixed->Add(Part("multipart", "related"));
    related->Add(Alternative(false));
    related->Add(Part("image", "png"));
    mixed->Add(Part("application", "pdf"));

    // The flag asks for HTML. It wins here although plain text comes first in the alternative;
    // without the flag plain text is taken.
    EXPECT_EQ(FindMimeBodyPart(mixed.get(), true)->GetBody(), QByteArray("html"));
    EXPECT_EQ(FindMimeBodyPart(mixed.get(), false)->GetBody(), QByteArray("plain"));

    // Without an HTML part the search falls back to plain text. A single part that is no multipart
    // can itself be the result, hence the comparison of pointers.
    auto plainOnly = Part("text", "plain", "just text");
    EXPECT_EQ(FindMimeBodyPart(plainOnly.get(), true), plainOnly.get());

    // Inside an alternative the unsuitable rtf part is passed over, and another text subtype is
    // accepted when there is neither HTML nor plain text.
    auto enriched = Part("multipart", "alternative");
    enriched->Add(Part("application", "rtf"));
    enriched->Add(Part("text", "enriched", "enriched"));
    EXPECT_EQ(FindMimeBodyPart(enriched.get(), true)->GetBody(), QByteArray("enriched"));

    // In a mixed multipart the body must come first: with the pdf in front, the later text does
    // not count as the body and the result is null.
    auto attachmentFirst = Part("multipart", "mixed");
    attachmentFirst->Add(Part("application", "pdf"));
    attachmentFirst->Add(Part("text", "plain", "late"));
    EXPECT_EQ(FindMimeBodyPart(attachmentFirst.get(), true), nullptr);

    auto emptyMultipart = Part("multipart", "mixed");
    EXPECT_EQ(FindMimeBodyPart(emptyMultipart.get(), true), nullptr);
    EXPECT_EQ(FindMimeBodyPart(nullptr, true), nullptr);
}

class TMsgStorage : public IOxMsgStorage {
public:
    QString ReadStringProp(quint16 propTag, quint16 propType) override
    {
        // Echoes both arguments in decimal, so the returned text shows which type a reader asked
        // for: 31 for the wide reader and 30 for the other.
        return QStringLiteral("%1/%2").arg(propTag).arg(propType);
    }
};

TEST(MsgPropertyTest, ReadersAskForTheirPropertyType)
{
    TMsgStorage storage;
    EXPECT_EQ(ReadMsgWideStringProp(storage, 4096), QStringLiteral("4096/31"));
    EXPECT_EQ(ReadMsgStringProp(storage, 4096), QStringLiteral("4096/30"));
}

// ---- Server client ----

TEST(ServerResultTest, MapsServerResultsToRepositoryCodes)
{
    // Pairs of server result and expected repository code. Several results share a code, such as
    // 11003 and 11009 with 5. Values outside the 11002 to 11012 range, here 0 and -1, give 2, so
    // the function does not tell success from failure.
    const std::pair<int, int> cases[] = { { 11004, 11 }, { 11002, 6 }, { 11003, 5 }, { 11009, 5 }, { 11006, 13 },
        { 11007, 13 }, { 11008, 13 }, { 11010, 13 }, { 11011, 13 }, { 11005, 2 }, { 11012, 2 }, { 0, 2 }, { -1, 2 } };
    for (const auto& [result, code] : cases)
        EXPECT_EQ(ServerResultToRepositoryError(result), code) << result;
}

} // namespace
