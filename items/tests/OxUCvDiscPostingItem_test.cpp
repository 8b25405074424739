/*
 * Tests discussion postings and servers against an in-memory repository: how message references
 * are compared, which flags a copy keeps, and how a server treats its password and its XML form.
 * The fixture registers both item classes and points the registry root at a temporary folder
 * before the repository is built.
 */
#include "OxUCvDiscPostingItem.h"
#include "OxUCvDiscServerItem.h"
#include "OxUExpImpInclude.h"
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "support/MemRepositoryFixture.h"

#include <QDomDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DiscussionItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterCvDiscPostingItemClass();
        RegisterCvDiscServerItemClass();
    }

    IOxCvItemPtr NewPosting() { return repo.NewItem(OxItemTypeDiscPosting); }
    // A cast to a reference throws when the item is of another class, so a wrong item fails the
    // test at once. The reference lasts only as long as the item is held.
    static IOxCvDiscPostingItem& Posting(const IOxCvItemPtr& item)
    {
        return dynamic_cast<IOxCvDiscPostingItem&>(*item);
    }

    // The order matters: registryRoot takes its path from tempDir, and repo is built last and
    // destroyed first, so both are in place for its whole life.
    QTemporaryDir tempDir;
    TOxScopedEnvironment registryRoot { "CORVELLE_REGISTRY_ROOT", tempDir.filePath(QStringLiteral("registry")) };
    TOxMemRepositoryFixture repo;
};

TEST_F(DiscussionItemTest, ReferencesCompareAsTheirCommaText)
{
    const IOxCvItemPtr item = NewPosting();
    Posting(item).SetMsgRefs(QStringLiteral("<a@x>,<b@x>"));
    repo.Commit();
    ASSERT_FALSE(item->IsModified());

    Posting(item).SetMsgRefs(QStringLiteral("<a@x>,<b@x>"));
    EXPECT_FALSE(item->IsModified());
    // The same ids separated by a blank are another text: rebuilt, and a change.
    Posting(item).SetMsgRefs(QStringLiteral("<a@x> <b@x>"));
    EXPECT_TRUE(item->IsModified());
    EXPECT_EQ(Posting(item).GetMsgRefs(), QStringLiteral("<a@x>,<b@x>"));
    // The blank separated the ids just as the comma did, so the post holds two of them.
    EXPECT_EQ(Posting(item).GetPost()->References.size(), 2);
}

TEST_F(DiscussionItemTest, CopiesCarryOnlyTheNamedFlags)
{
    // A stored posting with every bit set, also bit 1, which has no meaning.
    TOxCvItemRec itemRec;
    itemRec.Id = QStringLiteral("{P}");
    itemRec.ItemType = OxItemTypeDiscPosting;
    // The rows are written through the agent, past the item's setters, so that the flags arrive as
    // they are.
    repo.Agent->WriteItemRec(repo.Session(), itemRec);
    TOxCvDiscPostingRec rec;
    rec.Id = itemRec.Id;
    rec.DiscPostFlags = 0x7F;
    rec.MsgRefs = QStringLiteral("<a@x> <b@x>");
    repo.Agent->WriteDiscPostingRec(repo.Session(), rec);
    const IOxCvItemPtr source = repo.GetItem(itemRec.Id);
    ASSERT_TRUE(source);
    EXPECT_EQ(Posting(source).GetDiscPostFlags(), 0x7F);
    EXPECT_EQ(Posting(source).GetMsgRefs(), QStringLiteral("<a@x>,<b@x>"));

    const IOxCvItemPtr copy = source->Clone(QStringLiteral("{COPY}"));
    // 0x7F has bits 0 to 6 set. Reading keeps them all, but the clone drops bit 1, and 0x7F less 2
    // is 0x7D.
    EXPECT_EQ(Posting(copy).GetDiscPostFlags(), 0x7D);
    EXPECT_TRUE(Posting(copy).GetPost()->HasUnreadReplies);
    EXPECT_EQ(Posting(copy).GetMsgRefs(), QStringLiteral("<a@x>,<b@x>"));
    EXPECT_THROW(copy->CopyFields(*repo.NewItem(OxItemTypeDiscServer), QStringLiteral("{X}")), EOxRepositoryException);
}

TEST_F(DiscussionItemTest, AnEmptyServerExportsOnlyItsPortAndAnEmptyPasswordStaysEmpty)
{
    const IOxCvItemPtr item = repo.NewItem(OxItemTypeDiscServer);
    auto& server = dynamic_cast<IOxCvDiscServerItem&>(*item);
    server.SetPassword(QString());
    // An empty password is kept empty and not enciphered, so the export below has no password to
    // write.
    EXPECT_TRUE(dynamic_cast<TOxCvDiscServerItem&>(*item).GetEncryptedPassword().isEmpty());

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("CvItem"));
    document.appendChild(element);
    QDomElement out;
    TOxExportControlObject control;
    ASSERT_TRUE(item->WriteXML(element, out, &control, false));
    const QDomNamedNodeMap attributes = OxFindDerivedElement(element, QStringLiteral("DiscServerItem")).attributes();
    ASSERT_EQ(attributes.count(), 1);
    EXPECT_EQ(attributes.item(0).nodeName(), QStringLiteral("port"));

    server.SetPassword(QStringLiteral("pw"));
    server.SetRequiresLogon(true);
    const IOxCvItemPtr copy = item->Clone(QStringLiteral("{COPY}"));
    auto& copied = dynamic_cast<IOxCvDiscServerItem&>(*copy);
    EXPECT_EQ(copied.GetPassword(), QStringLiteral("pw"));
    // The same password gives another enciphered text each time, so comparing enciphered texts
    // cannot tell whether two passwords are equal.
    EXPECT_NE(dynamic_cast<TOxCvDiscServerItem&>(*copy).GetEncryptedPassword(),
        dynamic_cast<TOxCvDiscServerItem&>(*item).GetEncryptedPassword())
        << "enciphered afresh";
    EXPECT_EQ(copied.GetDiscServerFlags(), OxDiscServerFlagRequiresLogon);
}

} // namespace
