/*
 * Checks that a form's size, place and permission to show pass through an XML store from one form
 * to another. The first form saves under a key path, the test then edits the stored position, and
 * a second form restores from the same path. The restored position must be pulled back onto the
 * screen.
 */
#include "OxFormBase.h"
#include "OxFormPersistence.h"
#include "OxUPrompt.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <OxTestSupport.h>
#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

class TLayoutForm : public TFormOxBase { };

TEST(OxFormPersistence, AFormsPlacementSurvivesAndComesBackOnTheScreen)
{
    QTemporaryDir dir;
    // Points the registry root into the temporary directory for the length of the test.
    TOxScopedEnvironment registryRoot("CORVELLE_REGISTRY_ROOT", QFile::encodeName(dir.filePath("registry")));
    TOxXMLStore store;
    store.Scope = ssCurrentUser;
    store.SetID(QStringLiteral("{1B0F8E3C-9E8A-4F6B-8C0D-2E4A6C8B0D21}"));
    store.AppName = QStringLiteral("Corvelle");
    ASSERT_TRUE(store.OpenAt(dir.filePath(QStringLiteral("App.xto"))));

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        std::unique_ptr<TLayoutForm> form(TFormOxBase::Create<TLayoutForm>());
        TOxFormPersistence persistence(form.get());
        persistence.SetXmlStore(&store);
        persistence.KeyPath = QStringLiteral("Layouts/AlarmAlerter");
        // Adds the AllowShow state to the parts stored; it is written under the name Show.
        persistence.StorageParts |= pmxspAllowShow;
        form->move(area.left() + 30, area.top() + 40);
        form->resize(300, 200);
        form->SetAllowShow(false);
        persistence.SaveSettings();
    }
    // The same key as the KeyPath above: slashes and backslashes both separate its levels.
    TOxXMLKey* key = store.RootKey()->OpenKey(QStringLiteral("Layouts\\AlarmAlerter"), false);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->ReadInteger(QStringLiteral("Width")), 300);
    EXPECT_FALSE(key->ReadBool(QStringLiteral("Show")));
    // Moved off the right of the screen since.
    key->WriteInteger(QStringLiteral("Left"), area.left() + area.width() + 4000);

    std::unique_ptr<TLayoutForm> form(TFormOxBase::Create<TLayoutForm>());
    TOxFormPersistence persistence(form.get());
    persistence.SetXmlStore(&store);
    persistence.KeyPath = QStringLiteral("Layouts/AlarmAlerter");
    persistence.StorageParts |= pmxspAllowShow;
    persistence.RestoreSettings();
    EXPECT_EQ(form->size(), QSize(300, 200));
    // The form ends 10 pixels inside the right edge: on an area starting at 0 and 1920 wide, the
    // stored 5920 becomes 1920 - 300 - 10 = 1610. The top was in range and stays.
    EXPECT_EQ(form->pos(), QPoint(area.left() + area.width() - 300 - 10, area.top() + 40));
    EXPECT_FALSE(form->AllowShow());
    // The restored refusal works as one set in code: the form answers without showing.
    EXPECT_EQ(form->ShowModal(), mrCancel);
}

} // namespace
