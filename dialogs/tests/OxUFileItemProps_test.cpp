// The rules of a file item's property pages over the real local repositories
// of CmdTest; web addresses are served by the loopback HTTP server.
#include "OxUCaptureServices.h"
#include "support/OxHttpTestServer.h"
#include "OxUCvFileItem.h"
#include "OxUCvItem.h"
#include "OxUCvRelationship.h"
#include "OxUCvServices.h"
#include "OxUFileItemProps.h"
#include "OxUMCComProcsLookup.h"
#include "support/OxCmdTestSupport.h"

namespace {

// Tests the values and rules behind a file item's property pages without showing a page. SetUp
// stores a file item, Load fills a TOxFileItemProps from its relationship, and a test changes
// fields as a user would. Validate then asks any questions and may refuse, Update writes to the
// item, and the test commits. Stored reads the result through a context of its own. Unlike Load,
// Update needs that commit before another context is asked for the outcome.
const QString Question369 = QStringLiteral("You have chosen to propagate certain properties to child items.\r\n"
                                           "Do you wish to continue?");

class FileItemPropsTest : public CmdTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, before anything is created in the repository.
        CmdTest::SetUp();
        page = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Page"), &pageRel);
        // Without the commit the page would exist only in this context, and Stored could not find
        // it.
        Commit();
    }

    // The cast is to a reference, so an item that is not a file item raises std::bad_cast instead
    // of giving a null pointer.
    IOxCvFileItem& File(const IOxCvItemPtr& item) { return dynamic_cast<IOxCvFileItem&>(*item); }

    // Stands for opening the dialog. Locale and relationship id are set before Initialize, which
    // reads the item. Each call gives a new object, so a test can load again to see what a
    // reopened dialog would show.
    TOxFileItemProps Load(const std::shared_ptr<IOxCvRelationship>& relationship)
    {
        TOxFileItemProps props;
        // A fixed locale keeps expected texts such as "10 Bytes" independent of the settings of
        // the machine.
        props.Locale = QLocale(QLocale::English, QLocale::UnitedStates);
        props.RelshipRQId = relationship->GetRQId();
        props.Initialize();
        return props;
    }

    // The file item as a fresh context reads it from the repository.
    template <class TRead> auto Stored(const std::shared_ptr<IOxCvRelationship>& relationship, TRead read)
    {
        TOxAllRepositoriesContext fresh;
        TOxInfoSvcs* infoSvcs = controller->FindInfoSvcs(DefaultId());
        const qint32 session = fresh.GetSessionHandle(infoSvcs);
        // Both the relationship and the item are fetched by id in the new session, so no object of
        // the test's own context is reused.
        auto rel = infoSvcs->GetRelationship(session, relationship->GetId());
        auto item = infoSvcs->GetItem(session, rel->GetToItemRQId().EntityId);
        // The result is copied before the sessions close. A reader must return plain values, not
        // pointers into the item.
        auto value = read(dynamic_cast<IOxCvFileItem&>(*item));
        fresh.CloseAllSessions();
        return value;
    }

    // Made anew for every test by SetUp; pageRel is the relationship from the root to page and the
    // usual argument of Load and Stored.
    IOxCvItemPtr page;
    std::shared_ptr<IOxCvRelationship> pageRel;
};

// Each case makes its own file item, since the mode follows from what the item holds. The second
// address line changes its label and its source with the mode.
TEST_F(FileItemPropsTest, TheAddressIsShownByWhereTheContentLives)
{
    const struct {
        const char* Name;
        std::function<void(IOxCvFileItem&)> Make;
        TOxFileUrlMode Mode;
        QString Url;
        QString Label;
        QString Second;
    } cases[] = {
        { "a web page",
            [](IOxCvFileItem& f) {
                f.SetUrl(QStringLiteral("http://example.invalid/a.html"));
                f.SetResolvedUrl(QStringLiteral("http://example.invalid/b.html"));
            },
            fumUrl, QStringLiteral("http://example.invalid/a.html"), QStringLiteral("Resolved URL:"),
            QStringLiteral("http://example.invalid/b.html") },
        { "content held in the database",
            [](IOxCvFileItem& f) {
                // The item has a web address as well, but stored content takes precedence: a fixed
                // text replaces the address, and the second line shows the source address instead
                // of the resolved one.
                f.SetUrl(QStringLiteral("http://example.invalid/a.html"));
                f.SetSourceUrl(QStringLiteral("http://example.invalid/source.html"));
                f.SetContentFromString("<p>held</p>");
                f.SetIsContentStored(true);
            },
            fumContentStored, QStringLiteral("Content is stored in the database"), QStringLiteral("Source URL:"),
            QStringLiteral("http://example.invalid/source.html") },
        { "an item of the mail program",
            [](IOxCvFileItem& f) {
                // The ids of the other program and its item are enough to choose this mode; no
                // address is set.
                f.SetNativeAppId(1);
                f.SetNativeAppItemId(QStringLiteral("00AB"));
            },
            fumMailReference, QString(), QStringLiteral("Resolved URL:"), QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::shared_ptr<IOxCvRelationship> rel;
        auto item = NewChild(Root(DefaultId()), OxItemTypeFile, QString::fromLatin1(c.Name), &rel);
        c.Make(File(item));
        Commit();
        TOxFileItemProps props = Load(rel);
        EXPECT_EQ(props.UrlMode, c.Mode);
        // Only the start of this text is fixed, so the empty Url in the table is not compared for
        // this case.
        if (c.Mode == fumMailReference)
            EXPECT_TRUE(props.Url.startsWith(QStringLiteral("Reference to item in "))) << props.Url.toStdString();
        else
            EXPECT_EQ(props.Url, c.Url);
        // Only a real web address may be edited; the other two modes show a text that is not an
        // address.
        EXPECT_EQ(props.UrlEditable(), c.Mode == fumUrl);
        EXPECT_EQ(props.SecondUrlLabel, c.Label);
        EXPECT_EQ(props.SecondUrl, c.Second);
        EXPECT_EQ(props.Title, QStringLiteral("Properties of File: ") + QString::fromLatin1(c.Name));
    }
}

TEST_F(FileItemPropsTest, AChangedWebAddressTakesTheServersFactsAndStoredContentKeepsItsAddress)
{
    // The server gives a body of ten characters and a fixed modification date, which are the facts
    // expected on the item below.
    TOxHttpTestServer server({ QStringLiteral("--body"), QStringLiteral("0123456789"), QStringLiteral("--last-modified"),
        QStringLiteral("Tue, 15 Nov 1994 08:12:31 GMT") });
    ASSERT_TRUE(server.IsRunning()) << server.ErrorText().toStdString();
    // The capture services are installed for this test only and removed at its end.
    InstallCaptureServices();
    TOxFileItemProps props = Load(pageRel);
    EXPECT_EQ(props.CreatedText, QStringLiteral("Unknown"));
    // The blanks around the address must be gone from the stored value.
    props.Url = QStringLiteral("  ") + server.Url(QStringLiteral("/doc.html")) + QStringLiteral(" ");
    ASSERT_TRUE(props.Validate());
    props.Update();
    Commit();
    const auto stored = Stored(pageRel, [](IOxCvFileItem& f) {
        return std::make_tuple(f.GetUrl(), f.GetResolvedUrl(), f.GetFileSize(), f.GetFileLastModified());
    });
    EXPECT_EQ(std::get<0>(stored), server.Url(QStringLiteral("/doc.html")));
    // The test server answers this address itself, so the resolved address equals the one entered.
    EXPECT_EQ(std::get<1>(stored), server.Url(QStringLiteral("/doc.html")));
    // The length of the body 0123456789.
    EXPECT_EQ(std::get<2>(stored), 10);
    EXPECT_EQ(std::get<3>(stored).ToDateTime().date(), QDate(1994, 11, 15));
    // Loading again checks the same facts in the form the page shows, as text in the fixed locale.
    TOxFileItemProps again = Load(pageRel);
    EXPECT_EQ(again.FileSizeText, QStringLiteral("10 Bytes"));
    EXPECT_TRUE(again.ModifiedText.contains(QStringLiteral("1994"))) << again.ModifiedText.toStdString();

    // The second half covers stored content. Its Url field holds a fixed text, not the address, so
    // an Update that wrote the field back would overwrite the real address.
    std::shared_ptr<IOxCvRelationship> heldRel;
    auto held = NewChild(Root(DefaultId()), OxItemTypeFile, QStringLiteral("Held"), &heldRel);
    File(held).SetUrl(QStringLiteral("http://example.invalid/kept.html"));
    File(held).SetContentFromString("<p>held</p>");
    File(held).SetIsContentStored(true);
    Commit();
    TOxFileItemProps heldProps = Load(heldRel);
    heldProps.Author = QStringLiteral("Ann");
    ASSERT_TRUE(heldProps.Validate());
    heldProps.Update();
    Commit();
    // Both values are joined so that one comparison shows that the author was stored and the
    // address left alone.
    EXPECT_EQ(Stored(heldRel, [](IOxCvFileItem& f) { return f.GetUrl() + QLatin1Char('|') + f.GetAuthor(); }),
        QStringLiteral("http://example.invalid/kept.html|Ann"));
    RemoveCaptureServices();
}

TEST_F(FileItemPropsTest, FactsAreWrittenInTheUsersLocale)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // German groups thousands with dots. A size of -1, and an empty date below, stand for a fact
    // that is not known.
    EXPECT_EQ(TOxFileItemProps::FormatFileSize(1234567, german), QStringLiteral("1.234.567 Bytes"));
    EXPECT_EQ(TOxFileItemProps::FormatFileSize(-1, german), QStringLiteral("Unknown"));
    EXPECT_EQ(TOxFileItemProps::FormatFileDate(TOxDateTime(), false, german), QStringLiteral("Unknown"));
    const TOxDateTime utc = TOxDateTime::FromDateTime(QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC));
    // With true the text holds the date alone, hence no colon. With false the same date text comes
    // first, followed by a comma, a blank and more.
    const QString date = TOxFileItemProps::FormatFileDate(utc, true, german);
    EXPECT_TRUE(date.contains(QStringLiteral("März"))) << date.toStdString();
    EXPECT_FALSE(date.contains(QLatin1Char(':'))) << date.toStdString();
    EXPECT_TRUE(TOxFileItemProps::FormatFileDate(utc, false, german).startsWith(date + QStringLiteral(", ")));
}

TEST_F(FileItemPropsTest, OfflineDefaultsEnablingAndWhatOkStores)
{
    TOxFileItemProps props = Load(pageRel);
    // Not offline: the defaults, and a synchronisation offered.
    EXPECT_FALSE(props.SupportOffline);
    // True while the item is not offline. Once offline support is stored, a reloaded item starts
    // with false, as checked at the end.
    EXPECT_TRUE(props.SynchronizeOnExit);
    EXPECT_EQ(props.LinksDepth, 0);
    EXPECT_EQ(QList<bool>({ props.FollowExternal, props.OnlyHtml, props.DownloadImages, props.DownloadObjects,
                  props.DownloadSoundVideo, props.DownloadScripts }),
        QList<bool>({ false, true, true, true, false, true }));
    const struct {
        bool Offline;
        int Depth;
        bool Auth;
        // Options follows Offline, and Credentials follows Auth. Links needs Offline and a depth
        // above 0: depth 2 without Offline gives false, and so does Offline with depth 0.
        bool Options, Links, Credentials;
    } rules[] = {
        { false, 2, false, false, false, false },
        { true, 0, true, true, false, true },
        { true, 1, false, true, true, false },
    };
    // One object is used for all rows without loading again, so the three methods must work from
    // the current fields.
    for (const auto& r : rules) {
        props.SupportOffline = r.Offline;
        props.LinksDepth = r.Depth;
        props.AuthRequired = r.Auth;
        EXPECT_EQ(props.OfflineOptionsEnabled(), r.Options);
        EXPECT_EQ(props.LinkOptionsEnabled(), r.Links);
        EXPECT_EQ(props.CredentialsEnabled(), r.Credentials);
    }
    props.AuthRequired = false;
    props.SupportOffline = true;
    props.LinksDepth = 2;
    props.DownloadSoundVideo = true;
    props.SelfRating = 4;
    ASSERT_TRUE(props.Validate());
    // Update returns true here, where SynchronizeOnExit is still true, and false for the reloaded
    // item below, where it is false.
    EXPECT_TRUE(props.Update());
    Commit();
    EXPECT_EQ(Stored(pageRel,
                  [](IOxCvFileItem& f) {
                      // All values are read as int so that one list covers them: 2 is the depth
                      // and 4 the rating set above.
                      return QList<int>({ f.GetSupportOffline(), f.GetOfflineLinksDepth(), f.GetDownloadExtras(),
                          f.GetOnlyHTML(), f.GetSelfRating() });
                  }),
        QList<int>({ 1, 2, 1, 1, 4 }));
    TOxFileItemProps again = Load(pageRel);
    EXPECT_FALSE(again.SynchronizeOnExit);
    EXPECT_EQ(again.LinksDepth, 2);
    EXPECT_FALSE(again.Update());
}

// The cases call Validate but never Update, so the stored credentials stay the same and every case
// loads "old secret" again.
TEST_F(FileItemPropsTest, PropagationIsAskedAndAChangedPasswordIsConfirmed)
{
    File(page).SetAuthRequired(true);
    File(page).SetAuthUserName(QStringLiteral("ann"));
    File(page).SetAuthPassword(QStringLiteral("old secret"));
    Commit();
    const struct {
        const char* Name;
        bool Propagate;
        QList<int> Answers;
        QString Password;
        bool ConfirmAnswer;
        bool Valid;
        // How often the confirmation must be called. It is 0 in the first case because the
        // question about child items comes first and No ends the validation there.
        int Confirmations;
    } cases[] = {
        { "No to the question refuses and asks no confirmation", true, { mrNo }, QStringLiteral("new"), true, false,
            0 },
        { "an unchanged password asks nothing", false, {}, QStringLiteral("old secret"), false, true, 0 },
        { "a changed password is confirmed", false, {}, QStringLiteral("new"), true, true, 1 },
        { "a refused confirmation refuses", true, { mrYes }, QStringLiteral("new"), false, false, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOxFileItemProps props = Load(pageRel);
        EXPECT_EQ(props.UserName, QStringLiteral("ann"));
        EXPECT_EQ(props.Password, QStringLiteral("old secret"));
        props.PropagateAuthentication = c.Propagate;
        props.Password = c.Password;
        int confirmations = 0;
        // The callback must receive the newly entered password. The counter is needed because its
        // answer alone would not show whether it was called.
        props.ConfirmPassword = [&](const QString& password) {
            ++confirmations;
            EXPECT_EQ(password, c.Password);
            return c.ConfirmAnswer;
        };
        // The answers are assigned, not appended, so none left over from the case before can be
        // used.
        prompter.Answers = c.Answers;
        prompter.Messages.clear();
        EXPECT_EQ(props.Validate(), c.Valid);
        EXPECT_EQ(confirmations, c.Confirmations);
        // The question must appear exactly when propagation is switched on, whatever the password
        // does.
        EXPECT_EQ(prompter.Messages.contains(Question369), c.Propagate);
    }
    // Authentication dropped clears the stored credentials.
    TOxFileItemProps props = Load(pageRel);
    // The user name and password fields keep their loaded values; switching the flag off must be
    // enough to empty both in the repository. No confirmation callback is set, as the password is
    // unchanged.
    props.AuthRequired = false;
    ASSERT_TRUE(props.Validate());
    props.Update();
    Commit();
    EXPECT_EQ(Stored(pageRel, [](IOxCvFileItem& f) { return f.GetAuthUserName() + f.GetAuthPassword(); }), QString());
}

// Builds three levels, Page, Child and Grandchild, to show that the settings go all the way down
// and not just to direct children.
TEST_F(FileItemPropsTest, SettingsReachEveryChildFileItemOnlyWhenAsked)
{
    std::shared_ptr<IOxCvRelationship> childRel, grandRel;
    auto child = NewChild(page, OxItemTypeFile, QStringLiteral("Child"), &childRel);
    auto grand = NewChild(child, OxItemTypeFile, QStringLiteral("Grandchild"), &grandRel);
    Commit();
    TOxFileItemProps props = Load(pageRel);
    EXPECT_TRUE(props.HasChildren);
    EXPECT_FALSE(Load(grandRel).HasChildren);
    props.PopupsEnabled = true;
    props.SupportOffline = true;
    props.LinksDepth = 3;
    // Only the browsing settings are passed on. The popup setting belongs to them; the offline
    // settings changed above do not, so the children must read 1, 0, 0 although the page itself
    // gets offline support and depth 3.
    props.PropagateBrowsing = true;
    prompter.Answers = { mrYes };
    ASSERT_TRUE(props.Validate());
    props.Update();
    Commit();
    for (const auto& rel : { childRel, grandRel }) {
        SCOPED_TRACE(rel->GetCaption().toStdString());
        EXPECT_EQ(Stored(rel,
                      [](IOxCvFileItem& f) {
                          return QList<int>({ f.GetPopupsEnabled(), f.GetSupportOffline(), f.GetOfflineLinksDepth() });
                      }),
            QList<int>({ 1, 0, 0 }));
    }
}

TEST_F(FileItemPropsTest, ErrorsOfTheSetUp)
{
    TOxFileItemProps none;
    // No relationship id was set, so Initialize has nothing to load and reports 300.
    EXPECT_EQ(ErrorCodeOf([&] { none.Initialize(); }), 300);
    std::shared_ptr<IOxCvRelationship> noteRel;
    NewChild(Root(DefaultId()), OxItemTypeNote, QStringLiteral("Note"), &noteRel);
    Commit();
    TOxFileItemProps note;
    note.RelshipRQId = noteRel->GetRQId();
    // The relationship exists but leads to a note, which gives a code of its own, 302.
    EXPECT_EQ(ErrorCodeOf([&] { note.Initialize(); }), 302);
}

TEST_F(FileItemPropsTest, AggregatesCoverTheDocumentsBelow)
{
    // The durations are in seconds: 3600 is shown as 01:00:00. The page's own text covers the page
    // alone, while the aggregates take in the children too.
    File(page).SetSelfRating(5);
    File(page).SetCumViewDurn(3600);
    auto child = NewChild(page, OxItemTypeFile, QStringLiteral("Child"));
    File(child).SetSelfRating(2);
    File(child).SetCumViewDurn(61);
    // This item has no rating and must be left out of the average. Counted as 0 it would give 7 /
    // 3, which rounds to 2 instead of 4.
    NewChild(page, OxItemTypeFile, QStringLiteral("Unrated"));
    Commit();
    TOxFileItemProps props = Load(pageRel);
    EXPECT_EQ(props.ViewDurationText, QStringLiteral("01:00:00"));
    // The start values differ from the expected results, so a call that set nothing would fail the
    // test.
    int rating = -1;
    QString duration;
    props.CalculateAggregates(rating, duration);
    EXPECT_EQ(rating, 4); // (5 + 2) / 2 rounded half up
    // 3600 + 61 = 3661 seconds, which is one hour, one minute and one second.
    EXPECT_EQ(duration, QStringLiteral("01:01:01"));
}

} // namespace
