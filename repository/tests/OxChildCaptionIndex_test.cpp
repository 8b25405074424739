// A folder's child-caption check over the real services: what it knows of
// the folder's children follows every change of them (in this session or
// another, queued or committed), while changes of other folders' children
// leave it standing. Each case lets the check read "Parent"'s children,
// changes them, then adds a child under the caption the change freed or took.
#include "OxUCvRelationship.h"
#include "support/OxInfoSvcsTestSupport.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

// The two folders under the root that each case works on, with the relationships that hold their
// first children. A case renames, moves or erases a child through these relationships, since the
// caption belongs to the link and not to the item.
struct TCaptionFolders {
    IOxCvItemPtr Parent;
    IOxCvItemPtr Other;
    std::shared_ptr<IOxCvRelationship> ChildA; // "A" under Parent
    std::shared_ptr<IOxCvRelationship> ChildB; // "B" under Other
};

// Declared ahead because the change function of a case takes the fixture, whose class is defined
// only after the case type.
class ChildCaptionIndexTest;

// One change and the probe after it: caption is then added under Parent, and refused tells whether
// that addition must throw. The name ends up in the test name, so it has to be unique and made of
// letters and digits.
struct CaptionChangeCase {
    const char* name;
    std::function<void(ChildCaptionIndexTest&, TCaptionFolders&)> change;
    const char* caption;
    bool refused;
};

// The parameter is an index into Cases() and whether to commit between the change and the probe.
// The members named below are made public because the cases' lambdas are not members of the class.
class ChildCaptionIndexTest : public InfoSvcsTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {
public:
    static const std::vector<CaptionChangeCase>& Cases();
    // For the cases' changes.
    using InfoSvcsTest::infoSvcs;
    using InfoSvcsTest::NewContext;
    using InfoSvcsTest::NewFolder;
    using InfoSvcsTest::NewItem;
    using InfoSvcsTest::OtherSession;

protected:
    // Commits at the end, so each test starts from stored children and only its own change can
    // still be queued.
    TCaptionFolders MakeFolders()
    {
        TCaptionFolders folders;
        folders.Parent = NewFolder(Root(), QStringLiteral("Parent"));
        folders.Other = NewFolder(Root(), QStringLiteral("Other"));
        NewFolder(folders.Parent, QStringLiteral("A"), &folders.ChildA);
        NewFolder(folders.Other, QStringLiteral("B"), &folders.ChildB);
        Commit();
        return folders;
    }
};

const std::vector<CaptionChangeCase>& ChildCaptionIndexTest::Cases()
{
    // A local static, built on first use, because the suite's instantiation asks for the size
    // during static initialisation. The rename to "C" is probed with "c" as well, which expects
    // captions to clash regardless of letter case.
    static const std::vector<CaptionChangeCase> cases {
        { "NothingChanged", [](ChildCaptionIndexTest&, TCaptionFolders&) {}, "A", true },
        { "RenamedChildFreesItsOldCaption",
            [](ChildCaptionIndexTest&, TCaptionFolders& f) { f.ChildA->SetCaption(QStringLiteral("C")); }, "A", false },
        { "RenamedChildTakesItsNewCaption",
            [](ChildCaptionIndexTest&, TCaptionFolders& f) { f.ChildA->SetCaption(QStringLiteral("C")); }, "c", true },
        { "ErasedChildFreesItsCaption", [](ChildCaptionIndexTest&, TCaptionFolders& f) { f.ChildA->Erase(); }, "A",
            false },
        { "ChildMovedOutFreesItsCaption",
            [](ChildCaptionIndexTest&, TCaptionFolders& f) { f.ChildA->SetFromItemRQId(f.Other->GetRQId()); }, "A",
            false },
        { "ChildMovedInTakesItsCaption",
            [](ChildCaptionIndexTest&, TCaptionFolders& f) { f.ChildB->SetFromItemRQId(f.Parent->GetRQId()); }, "B",
            true },
        { "ChildAddedFromTheChildSideTakesItsCaption",
            [](ChildCaptionIndexTest& t, TCaptionFolders& f) {
                const IOxCvItemPtr child = t.NewItem(0);
                child->GetParentRelationships().AddItem(f.Parent, OxNatureHolding, QStringLiteral("D"));
            },
            "D", true },
        { "OtherFoldersChangesLeaveTheCaptionTaken",
            [](ChildCaptionIndexTest& t, TCaptionFolders& f) {
                // Both changes touch only Other, so "A" must still be refused under Parent.
                t.NewFolder(f.Other, QStringLiteral("E"));
                f.ChildB->Erase();
            },
            "A", true },
        { "AnotherSessionsRename",
            [](ChildCaptionIndexTest& t, TCaptionFolders& f) {
                // This rename is committed in its own session, so even the queued variant meets a
                // stored change made elsewhere.
                TOxAllRepositoriesContext& other = t.NewContext();
                const qint32 session = t.OtherSession(other);
                t.infoSvcs->GetRelationship(session, f.ChildA->GetId())->SetCaption(QStringLiteral("F"));
                t.infoSvcs->CommitPendingUpdates(session);
            },
            "F", true },
    };
    return cases;
}

TEST_P(ChildCaptionIndexTest, TheCheckFollowsTheFoldersChildren)
{
    const auto [index, commitBetween] = GetParam();
    const CaptionChangeCase& c = Cases().at(size_t(index));
    TCaptionFolders folders = MakeFolders();
    // The first addition reads the children; a refused one changes nothing.
    EXPECT_THROW(NewFolder(folders.Parent, QStringLiteral("A")), EOxRepositoryException);
    // A successful addition after the refused one, so the change meets a check that has already
    // followed an addition of its own.
    NewFolder(folders.Parent, QStringLiteral("Primed"));
    c.change(*this, folders);
    if (commitBetween)
        Commit();
    const QString caption = QString::fromUtf8(c.caption);
    if (c.refused) {
        EXPECT_THROW(NewFolder(folders.Parent, caption), EOxRepositoryException);
    } else {
        std::shared_ptr<IOxCvRelationship> added;
        NewFolder(folders.Parent, caption, &added);
        // Stops here if no relationship came back, as the next line dereferences it.
        ASSERT_TRUE(added);
        EXPECT_EQ(added->GetCaption(), caption);
    }
    Commit();
}

// Nine cases, each queued and committed, give 18 tests; index 3 with true is named
// ErasedChildFreesItsCaption_Committed.
INSTANTIATE_TEST_SUITE_P(Changes, ChildCaptionIndexTest,
    ::testing::Combine(::testing::Range(0, int(ChildCaptionIndexTest::Cases().size())), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
        return std::string(ChildCaptionIndexTest::Cases().at(size_t(std::get<0>(info.param))).name)
            + (std::get<1>(info.param) ? "_Committed" : "_Queued");
    });

} // namespace
