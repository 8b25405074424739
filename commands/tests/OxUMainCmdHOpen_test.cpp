#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUMCComProcsItems.h"
#include "OxUMainCmdH.h"
#include "support/OxCmdTestSupport.h"
#include "support/OxOpenRecorder.h"

#include <gtest/gtest.h>

namespace {

// Both ids stand without braces, as they appear in an address; the parser is expected to add the
// braces to what it returns.
const QString OpenEntity = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
const QString OpenRepos = QStringLiteral("11111111-2222-3333-4444-555555555555");

struct UrlCase {
    const char* Name;
    QString Url;
    // Whether the parser has to accept the address.
    bool Opens;
};

TEST(MainCmdHItemUrl, BothIdsMustBeGuidsBeforeAnyLookUp)
{
    // A point must separate two whole GUIDs. One closing slash, or a comma with what follows it,
    // may come after them, but two slashes may not. The two-argument arg fills both markers at
    // once, so "%1%2" really runs the ids together.
    const UrlCase cases[] = {
        { "plain", QStringLiteral("cv://%1.%2").arg(OpenEntity, OpenRepos), true },
        { "trailing slash", QStringLiteral("cv://%1.%2/").arg(OpenEntity, OpenRepos), true },
        { "after a comma", QStringLiteral("cv://%1.%2,x").arg(OpenEntity, OpenRepos), true },
        { "lower case", QStringLiteral("cv://%1.%2").arg(OpenEntity.toLower(), OpenRepos), true },
        { "no point", QStringLiteral("cv://%1%2").arg(OpenEntity, OpenRepos), false },
        { "entity no GUID", QStringLiteral("cv://report.%1").arg(OpenRepos), false },
        { "repository no GUID", QStringLiteral("cv://%1.x").arg(OpenEntity), false },
        { "options", QStringLiteral("cv://-x.-y"), false },
        { "two slashes", QStringLiteral("cv://%1.%2//").arg(OpenEntity, OpenRepos), false },
        { "another scheme", QStringLiteral("http://%1.%2").arg(OpenEntity, OpenRepos), false },
        { "empty", QString(), false },
    };
    for (const UrlCase& entry : cases) {
        TOxRQId id;
        const bool parsed = TOxMainCmdH::ParseItemReferenceUrl(entry.Url, id);
        EXPECT_EQ(parsed, entry.Opens) << entry.Name;
        // The ids are compared just where the parser and the table both say yes, so a rejected
        // address may leave anything in id.
        if (parsed && entry.Opens) {
            // The expected id is upper case in braces, so for the "lower case" entry the parser
            // must also have changed the letters back to upper case.
            EXPECT_EQ(id.EntityId, QLatin1Char('{') + OpenEntity + QLatin1Char('}')) << entry.Name;
            EXPECT_EQ(id.ReposId, QLatin1Char('{') + OpenRepos + QLatin1Char('}')) << entry.Name;
        }
    }
}

class MainCmdHOpenTest : public CmdTest {
protected:
    void TearDown() override
    {
        // The routing test registers a handler that lives on its stack, so the registered pointer
        // would dangle once the body ends. The loop relies on the kinds from chkMain to
        // chkHighlights being consecutive numbers.
        for (int kind = chkMain; kind <= chkHighlights; ++kind)
            SetCmdHandler(TOxCmdHandlerKind(kind), nullptr);
        CmdTest::TearDown();
    }

    // Goes from an item's entity id to the relationship holding it, since CanOpenItem judges a
    // placement and not an item. A missing item is recorded as a failure and gives null, which the
    // caller's assertion then stops on.
    std::shared_ptr<IOxCvRelationship> SystemPlace(const QString& entityId)
    {
        auto item = Item({ DefaultId(), entityId });
        EXPECT_NE(item, nullptr) << entityId.toStdString();
        return item ? GetItemHoldingRelship(item, false) : nullptr;
    }
};

TEST_F(MainCmdHOpenTest, SystemFoldersOpenOnlyWhereTheirPanesAndDialogsCan)
{
    TOxMainCmdH handler;
    struct OpenCase {
        const char* Action;
        TOxOpenLocation Location;
        TOxOpenLocationModifier Modifier;
        TOxOpenMode Mode;
        // Serves for the locked items folder as well, which must answer like the deleted items
        // folder.
        bool DeletedItems;
        // Counts just when the dialog callback is set; without it the attributes folder must
        // refuse in every row.
        bool Attributes;
    };
    // Deleted and locked items open at the default place or in the main or auxiliary pane, but not
    // in a new tab, a window of their own, another application or for editing. The attributes
    // folder needs the default location, while the new tab modifier does not stop it.
    const OpenCase cases[] = {
        { "mcaOpen", olocDefault, olmDefault, omodDefault, true, true },
        { "mcaOpenMainDisplay", olocMainPgCtl, olmDefault, omodDefault, true, false },
        { "mcaOpenAuxDisplay", olocAuxPgCtl, olmDefault, omodDefault, true, false },
        { "mcaOpenMainNewTab", olocMainPgCtl, olmNewTab, omodDefault, false, false },
        { "mcaOpenFloatingWin", olocFloatingWin, olmDefault, omodDefault, false, false },
        { "mcaOpenExternal", olocExternalApp, olmDefault, omodDefault, false, false },
        { "mcaOpenEditMain", olocMainPgCtl, olmDefault, omodReadWrite, false, false },
        { "mcaOpenEditAux", olocAuxPgCtl, olmDefault, omodReadWrite, false, false },
        { "new tab at the default place", olocDefault, olmNewTab, omodDefault, false, true },
    };
    auto deleted = SystemPlace(QString(OxDeletedItemsFolderId));
    auto locked = SystemPlace(QString(OxLockedItemsFolderId));
    auto attributes = SystemPlace(QString(OxAttributesFolderId));
    ASSERT_TRUE(deleted && locked && attributes);
    // A dialog folder opens only where its dialog is there to show.
    for (const bool withDialog : { false, true }) {
        // The callback is never taken off again, so the pass without it has to come first.
        if (withDialog)
            handler.OnShowSystemFolderDialog = [](const QString&, const std::shared_ptr<IOxCvRelationship>&) {};
        for (const OpenCase& entry : cases) {
            EXPECT_EQ(handler.CanOpenItem(deleted, entry.Location, entry.Modifier, entry.Mode), entry.DeletedItems)
                << entry.Action;
            EXPECT_EQ(handler.CanOpenItem(locked, entry.Location, entry.Modifier, entry.Mode), entry.DeletedItems)
                << entry.Action;
            // For example "mcaOpen" is false in the first pass and true in the second, while
            // "mcaOpenMainDisplay" stays false in both.
            EXPECT_EQ(handler.CanOpenItem(attributes, entry.Location, entry.Modifier, entry.Mode),
                withDialog && entry.Attributes)
                << entry.Action << (withDialog ? " with" : " without") << " its dialog";
        }
    }
    // A folder and a note are not the main handler's to open.
    std::shared_ptr<IOxCvRelationship> folder;
    NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Plain"), &folder);
    EXPECT_FALSE(handler.CanOpenItem(folder, olocDefault, olmDefault, omodDefault));
    // A null placement must give a plain no.
    EXPECT_FALSE(handler.CanOpenItem(nullptr, olocDefault, olmDefault, omodDefault));
}

TEST_F(MainCmdHOpenTest, ItemsGoToTheHandlerOfTheirTypeThroughTheirHoldingPlace)
{
    TOxMainCmdH handler;
    TOxOpenRecorderCmdH notes;
    SetCmdHandler(chkNotes, &notes);
    std::shared_ptr<IOxCvRelationship> folderPlace;
    auto folder = NewChild(Root(DefaultId()), OxItemTypeFolder, QStringLiteral("Box"), &folderPlace);
    std::shared_ptr<IOxCvRelationship> notePlace;
    auto note = NewChild(folder, OxItemTypeNote, QStringLiteral("Inside"), &notePlace);
    Commit();

    struct TypeCase {
        int Type;
        TOxBaseCmdH* Expected;
    };
    // With notes as the one registration made here, folders, searches and local repositories come
    // back to the main handler itself, notes go to the recorder, and the remaining types have to
    // give null.
    const TypeCase types[] = { { OxItemTypeFolder, &handler }, { OxItemTypeNote, &notes }, { OxItemTypeFile, nullptr },
        { OxItemTypeAlarm, nullptr }, { 9, nullptr }, { OxItemTypeSearch, &handler },
        { OxItemTypeLocalRepository, &handler } };
    for (const TypeCase& entry : types)
        EXPECT_EQ(handler.GetCmdHForItemType(entry.Type), entry.Expected) << entry.Type;

    handler.OpenItemByRQId(note->GetRQId(), olocAuxPgCtl, olmNewTab);
    // GetId returns the GUID in braces, so mid(1, 36) cuts out the 36 characters between them, the
    // form an address wants.
    handler.OpenItemReferenceUrl(QStringLiteral("cv://%1.%2/").arg(note->GetId().mid(1, 36), DefaultId().mid(1, 36)));
    // An item that is not stored opens nothing.
    handler.OpenItemByRQId({ DefaultId(), QStringLiteral("{00000000-0000-0000-0000-000000000001}") });
    // Three open calls leave two entries: the id that matches no item must not reach the recorder.
    ASSERT_EQ(notes.Opened.size(), 2);
    // The call passed the note's own id, yet the recorder got the id of its placement, so the
    // handler looked up the holding relationship in between.
    EXPECT_EQ(notes.Opened.at(0), notePlace->GetRQId());
    EXPECT_EQ(notes.Locations.at(0), olocAuxPgCtl);
    EXPECT_EQ(notes.Modifiers.at(0), olmNewTab);
    EXPECT_EQ(notes.Opened.at(1), notePlace->GetRQId());
    // An address carries no location, so the default one is passed on.
    EXPECT_EQ(notes.Locations.at(1), olocDefault);

    int type = -1;
    // An empty list has no common type.
    EXPECT_FALSE(handler.GetCommonItemType({}, type));
    std::shared_ptr<IOxCvRelationship> second;
    NewChild(folder, OxItemTypeNote, QStringLiteral("Second"), &second);
    Commit();
    EXPECT_TRUE(handler.GetCommonItemType({ notePlace->GetRQId(), second->GetRQId() }, type));
    EXPECT_EQ(type, OxItemTypeNote);
    // One folder among two notes is enough for there to be no common type.
    EXPECT_FALSE(handler.GetCommonItemType({ folderPlace->GetRQId(), notePlace->GetRQId(), second->GetRQId() }, type));
    // A placement that cannot be found is an error and not merely a "no common type".
    EXPECT_THROW(
        handler.GetCommonItemType(
            { notePlace->GetRQId(), { DefaultId(), QStringLiteral("{00000000-0000-0000-0000-000000000002}") } }, type),
        std::exception);
}

} // namespace
