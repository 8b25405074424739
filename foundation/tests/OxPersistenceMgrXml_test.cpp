/*
 * Checks how a form's placement, window state and show permission travel between the form and a
 * key in an XML store. The fixture opens a store in a temporary directory and ties it to a manager
 * that works on a plain data form. Restore tests plant values under the key, call RestoreSettings
 * and read the form's fields. Save tests call SaveSettings, then close and reopen the store before
 * reading the key back.
 */
#include "OxPersistenceMgrXml.h"
#include "OxRegistry.h"
#include "OxUExceptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

// A form as plain data, on a 1280 x 1024 work area.
struct TFakeForm : IOxPersistedForm {
    // These defaults stand for the designed placement; tests expect to see them again wherever a
    // restore leaves a value alone.
    QRect Rect { 100, 100, 400, 300 };
    TOxStoredWindowState State = swsNormal;
    bool BaseForm = true;
    bool Allow = true;
    QRect Area { 0, 0, 1280, 1024 };

    QRect Placement() const override { return Rect; }
    void SetPlacement(const QRect& placement) override { Rect = placement; }
    TOxStoredWindowState WindowState() const override { return State; }
    void SetWindowState(TOxStoredWindowState state) override { State = state; }
    bool HasAllowShow() const override { return BaseForm; }
    bool AllowShow() const override { return Allow; }
    void SetAllowShow(bool allow) override { Allow = allow; }
    QRect WorkArea() const override { return Area; }
};

class OxPersistenceMgrXml : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.Scope = ssCurrentUser;
        store.SetID(QStringLiteral("{5D0E8C84-3E49-4F54-9B0B-6A4C1B8E1D11}"));
        store.AppName = QStringLiteral("Corvelle");
        // A fatal failure in SetUp keeps the test body from running, so tests can rely on an open
        // store.
        ASSERT_TRUE(store.OpenAt(dir.filePath(QStringLiteral("Layouts.xto"))));
        manager.SetXmlStore(&store);
        manager.KeyPath = QStringLiteral("Layouts\\Import Wizard");
    }

    // With create false the result is null when the key does not exist, which lets a test prove
    // that nothing was created.
    TOxXMLKey* Key(bool create = true) { return store.RootKey()->OpenKey(manager.KeyPath, create); }

    void StoreValues(int left, int top, int width, int height, int state)
    {
        TOxXMLKey* key = Key();
        key->WriteInteger(QStringLiteral("Left"), left);
        key->WriteInteger(QStringLiteral("Top"), top);
        key->WriteInteger(QStringLiteral("Width"), width);
        key->WriteInteger(QStringLiteral("Height"), height);
        key->WriteInteger(QStringLiteral("State"), state);
    }

    // Member order matters: the registry path is built from dir, and the manager takes the address
    // of form. Destruction runs in reverse, so the manager goes before the form and the store it
    // points to.
    QTemporaryDir dir;
    TOxScopedEnvironment registryRoot { "CORVELLE_REGISTRY_ROOT",
        QFile::encodeName(dir.filePath(QStringLiteral("registry"))) };
    TOxXMLStore store;
    TFakeForm form;
    TOxPersistenceMgrXml manager { &form };
};

TEST_F(OxPersistenceMgrXml, ARestoredPlacementIsBroughtOntoTheWorkArea)
{
    struct TCase {
        const char* Name;
        QRect Stored;
        int State;
        QRect Expected;
    };
    // The margin to the work area is 10. Left 5000 becomes 1280 - 400 - 10 = 870; with width 1400
    // the same sum gives -130, so left becomes 10 instead. Top 2000 becomes 1024 - 300 - 10 = 714.
    // State 2, maximized, leaves even a top of -300 as stored.
    const TCase cases[] = {
        { "inside", { 100, 50, 400, 300 }, 0, { 100, 50, 400, 300 } },
        { "left 5000", { 5000, 50, 400, 300 }, 0, { 1280 - 400 - 10, 50, 400, 300 } },
        { "too wide to fit", { 5000, 50, 1400, 300 }, 0, { 10, 50, 1400, 300 } },
        { "top -300", { 100, -300, 400, 300 }, 0, { 100, 10, 400, 300 } },
        { "top -300 maximized", { 100, -300, 400, 300 }, 2, { 100, -300, 400, 300 } },
        { "below the bottom", { 100, 2000, 400, 300 }, 0, { 100, 1024 - 300 - 10, 400, 300 } },
    };
    for (const TCase& test : cases) {
        // A fresh form keeps the position and state of one case from leaking into the next;
        // StoreValues overwrites the five stored values in the same way.
        form = TFakeForm();
        StoreValues(test.Stored.left(), test.Stored.top(), test.Stored.width(), test.Stored.height(), test.State);
        manager.RestoreSettings();
        EXPECT_EQ(form.Rect, test.Expected) << test.Name;
        EXPECT_EQ(form.State, test.State) << test.Name;
    }
}

TEST_F(OxPersistenceMgrXml, AMissingValueEndsTheRestoreQuietly)
{
    // Top is missing between the two. Left 300 has already reached the form and stays there, while
    // Width 999 is not applied and the callback is not called.
    Key()->WriteInteger(QStringLiteral("Left"), 300);
    Key()->WriteInteger(QStringLiteral("Width"), 999);
    bool gotSettings = false;
    manager.OnGetSettings = [&](QObject*, TOxXMLKey*) { gotSettings = true; };
    manager.RestoreSettings();
    EXPECT_EQ(form.Rect, QRect(300, 100, 400, 300));
    EXPECT_FALSE(gotSettings);

    // A value of another type counts as missing.
    form = TFakeForm();
    StoreValues(1, 2, 3, 4, 0);
    Key()->WriteString(QStringLiteral("Top"), QStringLiteral("2"));
    manager.RestoreSettings();
    EXPECT_EQ(form.Rect.left(), 1);
    EXPECT_EQ(form.Rect.width(), 400);
}

TEST_F(OxPersistenceMgrXml, WithoutAKeyTheDefaultsApplyOnlyWhereGiven)
{
    // Top and Width are not given, so the form keeps its 100 and 400 for them.
    manager.DefaultSettings.Left = 40;
    manager.DefaultSettings.Height = 500;
    manager.DefaultSettings.State = lpmxwsMaximized;
    manager.DefaultSettings.AllowShow = false;
    manager.StorageParts |= pmxspAllowShow;
    bool gotDefaults = false;
    manager.OnGetDefaults = [&](QObject*) { gotDefaults = true; };
    manager.RestoreSettings();
    EXPECT_EQ(form.Rect, QRect(40, 100, 400, 500)) << "width 0 keeps the designed width";
    EXPECT_EQ(form.State, swsMaximized);
    EXPECT_FALSE(form.Allow);
    EXPECT_TRUE(gotDefaults);
    EXPECT_EQ(Key(false), nullptr) << "restoring creates no key";
}

TEST_F(OxPersistenceMgrXml, AMaximizedFormSavesOnlyItsStateAndKeepsTheNormalPlacement)
{
    manager.StorageParts |= pmxspAllowShow;
    form.Rect = QRect(11, 22, 333, 444);
    form.Allow = false;
    manager.SaveSettings();
    // The second save happens with the form filling the work area. Had it stored this rectangle,
    // the normal placement of 11, 22, 333, 444 would be lost.
    form.Rect = QRect(0, 0, 1280, 1024);
    form.State = swsMaximized;
    manager.SaveSettings();

    // Reading after a close and reopen shows that the values outlive the open store.
    store.Close(false);
    ASSERT_TRUE(store.Open());
    TOxXMLKey* key = Key(false);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->ReadInteger(QStringLiteral("Left")), 11);
    EXPECT_EQ(key->ReadInteger(QStringLiteral("Height")), 444);
    EXPECT_EQ(key->ReadInteger(QStringLiteral("State")), 2);
    EXPECT_FALSE(key->ReadBool(QStringLiteral("Show")));

    // The new form starts normal and with showing allowed, so the maximized state and the false
    // below can only come from the store.
    form = TFakeForm();
    form.Allow = true;
    manager.RestoreSettings();
    EXPECT_EQ(form.Rect, QRect(11, 22, 333, 444));
    EXPECT_EQ(form.State, swsMaximized);
    EXPECT_FALSE(form.Allow);
}

TEST_F(OxPersistenceMgrXml, TheStoreIsSavedEvenWhenTheFormsOwnSettingsFail)
{
    // The callback writes a value and then fails. The exception must still reach the caller with
    // its text, and the value must still be found after reopening.
    manager.OnSetSettings = [](QObject*, TOxXMLKey* key) {
        key->WriteInteger(QStringLiteral("Splitter"), 7);
        throw Exception(QStringLiteral("form failed"));
    };
    EXPECT_EQ(OxMessageOf<Exception>([&] { manager.SaveSettings(); }), QStringLiteral("form failed"));
    store.Close(false);
    ASSERT_TRUE(store.Open());
    EXPECT_EQ(Key(false)->ReadInteger(QStringLiteral("Splitter")), 7);
}

TEST_F(OxPersistenceMgrXml, WithoutAStoreTheManagerRefuses)
{
    TOxPersistenceMgrXml orphan(&form);
    EXPECT_EQ(OxMessageOf<Exception>([&] { orphan.RestoreSettings(); }), TOxPersistenceMgrXml::NoStoreMessage);
    {
        // The store dies at the end of this block while the manager is still set to it. The same
        // message afterwards shows that the manager no longer uses the dead store.
        TOxXMLStore shortLived;
        orphan.SetXmlStore(&shortLived);
    }
    EXPECT_EQ(OxMessageOf<Exception>([&] { orphan.SaveSettings(); }), TOxPersistenceMgrXml::NoStoreMessage);
}

} // namespace
