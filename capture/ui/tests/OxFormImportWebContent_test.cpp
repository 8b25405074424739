/*
 * Runs the web import dialog against a page served by a local test server and checks the items it
 * creates, then opens a second dialog to see whether the options were kept. A
 * TOxImportWebContentSource carries the address, the login, the target and the settings store into
 * the form through SetSource. The fake target records each created item, and the settings store is
 * what the two dialogs share.
 */
#include "OxFormImportWebContent.h"
#include "OxXMLStore.h"
#include "support/OxHttpTestServer.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <OxTestSupport.h>
#include <OxUiTestSupport.h>

#include <gtest/gtest.h>

namespace {

// Items in a flat list; every change is committed at once.
class FormImportTarget : public IOxWebImportTarget {
public:
    // The number comes from the list after the append, so the first item gets the id "n1" and the
    // second "n2".
    QString CreateWebPageItem(const QString& parent, const QString& url, const QString& title, int) override
    {
        // Parent and title go into one string, so a single list comparison checks both the place
        // and the order of the items, as in "parent>Alpha".
        Created << parent + u'>' + title;
        Urls << url;
        return QStringLiteral("n%1").arg(Created.size());
    }
    // With no existing children reported, the import never meets a duplicate here; the replace
    // choice is checked as an option value only.
    QList<TChild> Children(const QString&) override { return {}; }
    void SetItemAddress(const QString&, const QString&, int) override { }
    QStringList AncestorAddresses(const QString&) override { return {}; }
    void CommitUpdates() override { ++Commits; }
    void DiscardUpdates() override { }
    bool AskContinueAfterError(const QString&) override { return false; }

    QStringList Created;
    QStringList Urls;
    int Commits = 0;
};

// Finds a child widget by object name and type. A failed look-up is reported with the name, since
// the null pointer alone would not tell which widget is meant.
template <class T> T* Child(QWidget* form, const char* name)
{
    T* widget = form->findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

TEST(OxFormImportWebContent, ImportsTheLinksWithTheChosenOptionsAndKeepsThem)
{
    QTemporaryDir site;
    {
        // The inner block closes the file, and so flushes it, before the server is asked for it.
        // Beta stands before Alpha to make sorting visible, and the third link has an image but no
        // text.
        QFile page(site.filePath(QStringLiteral("start.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><body><a href=\"b.html\">Beta</a><a href=\"a.html\">Alpha</a>"
                   "<a href=\"c.html\"><img src=\"c.png\"></a></body></html>");
    }
    TOxHttpTestServer server({ QStringLiteral("--root"), site.path() });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    // Comes before the store that is opened inside it, so the directory is removed only after the
    // store is gone.
    QTemporaryDir settingsDir;
    TOxScopedEnvironment registryRoot("CORVELLE_REGISTRY_ROOT", QFile::encodeName(settingsDir.filePath("registry")));
    TOxXMLStore settings;
    settings.Scope = ssCurrentUser;
    settings.SetID(QStringLiteral("{5E1C0A7D-3B2F-4C9E-8A61-0D4F2B7C9E13}"));
    ASSERT_TRUE(settings.OpenAt(settingsDir.filePath(QStringLiteral("App.xto"))));
    FormImportTarget target;
    TOxImportWebContentSource source;
    source.Url = server.Url(QStringLiteral("/files/start.html"));
    // Starts with a login so that the user name box is enabled at first; clearing the check box
    // below must disable it again.
    source.RequiresAuthentication = true;
    source.UserName = QStringLiteral("ann");
    source.Password = QStringLiteral("secret");
    source.ParentItemRQId = QStringLiteral("parent");
    source.Target = &target;
    source.Settings = &settings;
    source.LayoutsKeyPath = QStringLiteral("Software\\Layouts");

    {
        std::unique_ptr<TFormImportWebContent> form(TFormOxBase::Create<TFormImportWebContent>());
        form->SetSource(source);
        EXPECT_EQ(Child<QLineEdit>(form.get(), "edtUrl")->text(), source.Url);
        EXPECT_TRUE(Child<QLineEdit>(form.get(), "edtUserName")->isEnabled());
        EXPECT_EQ(Child<QLineEdit>(form.get(), "edtPassword")->echoMode(), QLineEdit::Password);
        Child<QCheckBox>(form.get(), "chkRequiresAuth")->setChecked(false);
        EXPECT_FALSE(Child<QLineEdit>(form.get(), "edtUserName")->isEnabled());
        // The defaults: sorted, ignore duplicates, untitled links kept by their address.
        EXPECT_TRUE(Child<QCheckBox>(form.get(), "chkSortLinks")->isChecked());
        EXPECT_TRUE(Child<QRadioButton>(form.get(), "rdIgnoreDups")->isChecked());
        Child<QCheckBox>(form.get(), "chkIgnoreEmptyTitles")->setChecked(false);
        // Moves away from the default checked just above, so finding this value in the second
        // dialog proves that it was stored.
        Child<QRadioButton>(form.get(), "rdReplaceDups")->setChecked(true);
        form->show();
        OxSaveScreenshot(form.get(), QStringLiteral("FormImportWebContent"));
        EXPECT_TRUE(form->RunImport());
        EXPECT_EQ(form->WebCrawler().Duplicates, cdReplace);
    }
    // Alpha comes first although the page lists Beta first, which shows the sorting. The link with
    // only an image adds no entry.
    EXPECT_EQ(target.Created, (QStringList { "parent>Alpha", "parent>Beta" }));
    // Two items but one commit: the import commits once for the run, not once per item.
    EXPECT_EQ(target.Commits, 1);

    // The choices come back in the next dialog.
    std::unique_ptr<TFormImportWebContent> again(TFormOxBase::Create<TFormImportWebContent>());
    // The first form is already destroyed, and none of the source fields set above holds these
    // options, so they have to come back through the settings store.
    again->SetSource(source);
    EXPECT_FALSE(again->Options().IgnoreEmptyTitles);
    EXPECT_EQ(again->Options().Duplicates, cdReplace);
    EXPECT_TRUE(again->Options().SortLinks);
}

TEST(OxFormImportWebContent, OkNeedsAnAddress)
{
    std::unique_ptr<TFormImportWebContent> form(TFormOxBase::Create<TFormImportWebContent>());
    EXPECT_FALSE(Child<QPushButton>(form.get(), "btnOk")->isEnabled());
    // Neither a target nor a settings store is set, so SetSource has to work with just an address.
    TOxImportWebContentSource source;
    source.Url = QStringLiteral("http://example.org/");
    form->SetSource(source);
    EXPECT_TRUE(Child<QPushButton>(form.get(), "btnOk")->isEnabled());
    EXPECT_EQ(Child<QSpinBox>(form.get(), "edtLevels")->maximum(), 3);
}

} // namespace
