/*
 * Exercises lock extensions against an in-memory repository: storing, listing and loading them,
 * loading on first access, noticing changes, streaming and copying. NewLock makes an extension
 * that counts as loaded, and a test that needs rows adds it to FItem and commits. Objects made
 * directly with just an id show what is fetched on demand, while the queue of pending updates
 * shows whether a setter saw a change.
 */
#include "OxUCvLockExtn.h"
#include "OxUToolsDate.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"
#include "support/OxItemTestSupport.h"

#include <gtest/gtest.h>

namespace {

using TLockPtr = std::shared_ptr<TOxCvLockExtn>;

class LockExtnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterCvLockExtnClass();
        FItem = FRepo.NewFolder(FRepo.Root(), QStringLiteral("Locked"));
    }

    TLockPtr NewLock()
    {
        auto lock = std::dynamic_pointer_cast<TOxCvLockExtn>(
            FRepo.Context->CreateExtension(FRepo.InfoSvcs.get(), OxExtnTypeLock));
        // Set before the fields are touched, because a getter on an object that is not loaded goes
        // looking for its row.
        lock->SetLoaded(true);
        lock->SetId(NewGUIDString());
        lock->SetCreatedTimestamp(NowUtc());
        return lock;
    }

    TOxMemRepositoryFixture FRepo;
    IOxCvItemPtr FItem;
};

TEST_F(LockExtnTest, StoredListedAndLoaded)
{
    const TLockPtr lock = NewLock();
    lock->SetRelshipId(QStringLiteral("{R}"));
    lock->SetContentFilePath(QStringLiteral("/home/u/work/plan.odt"));
    lock->SetUserId(QStringLiteral("u1"));
    lock->SetUserName(QStringLiteral("Ann"));
    lock->SetComment(QStringLiteral("editing"));
    FItem->GetExtensions().Add(lock);
    FRepo.Commit();

    QStringList ids;
    FRepo.Agent->GetLockExtnIds(FRepo.Session(), ids);
    EXPECT_EQ(ids, QStringList { lock->GetId() });
    // A second context has a session of its own, so the values below come from the stored rows and
    // not from the object made above.
    TOxAllRepositoriesContext& other = FRepo.NewContext();
    const auto loaded = std::dynamic_pointer_cast<IOxCvLockExtn>(
        FRepo.InfoSvcs->GetExtension(other.GetSessionHandle(FRepo.InfoSvcs.get()), lock->GetId()));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetRelshipId(), QStringLiteral("{R}"));
    EXPECT_EQ(loaded->GetContentFilePath(), QStringLiteral("/home/u/work/plan.odt"));
    EXPECT_EQ(loaded->GetUserName(), QStringLiteral("Ann"));
    EXPECT_EQ(loaded->GetComment(), QStringLiteral("editing"));
    // The lock was never told its item: adding it to the extensions of FItem made the link that is
    // stored.
    EXPECT_EQ(std::dynamic_pointer_cast<IOxCvExtension>(loaded)->GetItemId(), FItem->GetId());
}

TEST_F(LockExtnTest, LoadedFlagsOfBothLevels)
{
    const TLockPtr lock = NewLock();
    FItem->GetExtensions().Add(lock);
    FRepo.Commit();
    auto fresh = std::make_shared<TOxCvLockExtn>(FRepo.Context.get(), FRepo.InfoSvcs.get());
    fresh->SetId(lock->GetId());
    // The qualified call skips virtual dispatch and runs the base level alone. IsLoaded must stay
    // false after it, or the getter below would take the lock's own fields as read and never fetch
    // them.
    fresh->TOxCvExtension::Load(false);
    EXPECT_FALSE(fresh->IsLoaded());
    EXPECT_EQ(fresh->GetUserId(), QString());
    EXPECT_TRUE(fresh->IsLoaded());

    // With the lock row deleted, the first getter is where the failure shows, not the constructor
    // or SetId.
    FRepo.Agent->DeleteLockExtnRec(FRepo.Session(), lock->GetId());
    auto orphan = std::make_shared<TOxCvLockExtn>(FRepo.Context.get(), FRepo.InfoSvcs.get());
    orphan->SetId(lock->GetId());
    ExpectRepositoryError([&] { orphan->GetComment(); }, reNotFound,
        QStringLiteral("Error loading Lock Extension \"%1\": Not found.").arg(lock->GetId()));
}

TEST_F(LockExtnTest, ACaseChangeIsAChange)
{
    const TLockPtr lock = NewLock();
    lock->SetUserName(QStringLiteral("ann"));
    // Drops the update queued by the first SetUserName while the object keeps "ann", so the counts
    // below start from zero.
    FRepo.Discard();
    lock->SetUserName(QStringLiteral("ann"));
    EXPECT_EQ(FRepo.InfoSvcs->GetPendingUpdates(FRepo.Session()).size(), 0);
    // A comparison that ignores case would take "Ann" for the stored value and lose the edit.
    lock->SetUserName(QStringLiteral("Ann"));
    EXPECT_EQ(FRepo.InfoSvcs->GetPendingUpdates(FRepo.Session()).size(), 1);
}

TEST_F(LockExtnTest, StreamAndCopy)
{
    const TLockPtr lock = NewLock();
    lock->SetUserId(QStringLiteral("u2"));
    // The comment has 330 characters, more than a length kept in one byte could count.
    lock->SetComment(QStringLiteral("a comment that is long enough ") + QString(300, QLatin1Char('x')));
    TOxMemoryStream stream;
    lock->WriteAllToStream(stream);
    stream.SetPosition(0);
    // Nothing was committed in this test, so the values can come from the stream alone.
    auto restored = std::make_shared<TOxCvLockExtn>(FRepo.Context.get(), FRepo.InfoSvcs.get());
    restored->ReadAllFromStream(stream);
    EXPECT_TRUE(restored->IsLoaded());
    EXPECT_TRUE(restored->IsModified());
    EXPECT_EQ(restored->GetUserId(), QStringLiteral("u2"));
    EXPECT_EQ(restored->GetComment(), lock->GetComment());

    RegisterMemTestExtnClass(OxExtnTypeRecurrence);
    const IOxCvExtensionPtr other = FRepo.Context->CreateExtension(FRepo.InfoSvcs.get(), OxExtnTypeRecurrence);
    other->SetLoaded(true);
    // The target is a good lock and the source is loaded, which leaves the source's kind as the
    // reason for the refusal.
    ExpectRepositoryError([&] { restored->CopyFields(*other, NewGUIDString()); }, reInvalidParameter,
        QStringLiteral("Error copying Lock Extension. Source is invalid."));
    const auto clone = std::dynamic_pointer_cast<IOxCvLockExtn>(lock->Clone(NewGUIDString()));
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetUserId(), QStringLiteral("u2"));
}

} // namespace
