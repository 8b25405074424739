/*
 * Tests a controller that remembers query values from visited addresses and puts them into stored
 * addresses when these are opened. Parameters are grouped by site and kept in step with a record
 * store, while captured values live only in memory. An in-memory store counts the calls, and one
 * test uses a real repository agent to show what survives a restart. The last tests cover an
 * editing model that is filled from the controller, changed on its own and then written back with
 * Update.
 */
#include "OxUDynSiteParams.h"
#include "support/OxAgentTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Records in memory, counting the calls the controller makes.
class TCountingSiteParamStore : public IOxDynSiteParamStore {
public:
    TOxDynSiteParamRecArray ReadAll() override { return Recs; }
    // Inserts or overwrites by id. A record without an id gets the next one, the first being
    // {id-1}, and the caller receives it through the reference.
    void Write(TOxDynSiteParamRec& rec) override
    {
        ++Writes;
        if (rec.Id.isEmpty())
            rec.Id = QStringLiteral("{id-%1}").arg(++LastId);
        for (TOxDynSiteParamRec& r : Recs) {
            if (r.Id == rec.Id) {
                r = rec;
                return;
            }
        }
        // Reached for new records and also for a known id whose record was deleted before, which
        // puts it back under that id.
        Recs << rec;
    }
    void Delete(const QString& id) override
    {
        // Counted even if no record matches, so a count of 0 proves that the controller made no
        // call.
        ++Deletes;
        Recs.removeIf([&](const TOxDynSiteParamRec& r) { return r.Id == id; });
    }

    TOxDynSiteParamRecArray Recs;
    int Writes = 0;
    int Deletes = 0;
    // Not lowered by deletions, so an id is not handed out twice.
    int LastId = 0;
};

struct TSiteParamsFixture {
    // Shared with the controller so that tests can read the records and counters; it must be
    // declared before Ctlr, whose initialiser uses it.
    std::shared_ptr<TCountingSiteParamStore> Store = std::make_shared<TCountingSiteParamStore>();
    TOxDynSiteParamCtlr Ctlr { Store };

    QString Add(const QString& site, const QString& name)
    {
        QString id;
        Ctlr.AddParam(site, name, id);
        return id;
    }
    // Takes a copy because ApplyParams changes the address in place.
    QString Applied(QString url) const
    {
        Ctlr.ApplyParams(url);
        return url;
    }
};

TEST(OxDynSiteParamCtlr, ApplyingCapturedValues)
{
    // Visits are captured in order, then Item is the stored address and Opened the one expected
    // after the values are applied.
    struct TCase {
        const char* Name;
        QStringList Visits;
        QString Item;
        QString Opened;
    };
    // A site is scheme, host and port together, so a change in one of them keeps a value from
    // being used. Only the value of a listed name is replaced: with sid=NEW captured, sid=OLD&id=7
    // becomes sid=NEW&id=7. In the case with the empty value, the second visit overwrites NEW with
    // nothing, and an empty value is not applied, so OLD stays.
    const QList<TCase> cases {
        { "site and name match ignoring case; path and other pieces stay",
            { QStringLiteral("http://SHOP.EXAMPLE/app/list.asp?sid=NEW&p=2") },
            QStringLiteral("http://shop.example/app/view.asp?sid=OLD&id=7"),
            QStringLiteral("http://shop.example/app/view.asp?sid=NEW&id=7") },
        { "before any visit the address is unchanged", {},
            QStringLiteral("http://shop.example/app/view.asp?sid=OLD&id=7"),
            QStringLiteral("http://shop.example/app/view.asp?sid=OLD&id=7") },
        { "an address without a query gains nothing", { QStringLiteral("http://shop.example/a?sid=NEW") },
            QStringLiteral("http://shop.example/app/view.asp"), QStringLiteral("http://shop.example/app/view.asp") },
        { "a fragment after the replaced last piece is kept", { QStringLiteral("http://shop.example/a?sid=NEW") },
            QStringLiteral("http://shop.example/v?id=7&sid=OLD#part2"),
            QStringLiteral("http://shop.example/v?id=7&sid=NEW#part2") },
        { "a fragment in the visited address is not part of the value",
            { QStringLiteral("http://shop.example/a?sid=NEW#top") }, QStringLiteral("http://shop.example/v?sid=OLD"),
            QStringLiteral("http://shop.example/v?sid=NEW") },
        { "http and https are two sites", { QStringLiteral("https://shop.example/a?sid=NEW") },
            QStringLiteral("http://shop.example/v?sid=OLD"), QStringLiteral("http://shop.example/v?sid=OLD") },
        { "a port makes another site", { QStringLiteral("http://shop.example:8080/a?sid=NEW") },
            QStringLiteral("http://shop.example/v?sid=OLD"), QStringLiteral("http://shop.example/v?sid=OLD") },
        { "an unlisted site is never touched", { QStringLiteral("http://other.example/a?sid=NEW") },
            QStringLiteral("http://other.example/v?sid=OLD"), QStringLiteral("http://other.example/v?sid=OLD") },
        { "the value seen last wins",
            { QStringLiteral("http://shop.example/a?sid=ONE"), QStringLiteral("http://shop.example/frame?sid=TWO") },
            QStringLiteral("http://shop.example/v?sid=OLD"), QStringLiteral("http://shop.example/v?sid=TWO") },
        { "an empty captured value keeps the old one",
            { QStringLiteral("http://shop.example/a?sid=NEW"), QStringLiteral("http://shop.example/b?sid=") },
            QStringLiteral("http://shop.example/v?sid=OLD"), QStringLiteral("http://shop.example/v?sid=OLD") },
        { "a piece without = is never matched", { QStringLiteral("http://shop.example/a?sid=NEW") },
            QStringLiteral("http://shop.example/v?sid&x=1"), QStringLiteral("http://shop.example/v?sid&x=1") },
        { "an address without a path", { QStringLiteral("http://shop.example?sid=NEW") },
            QStringLiteral("http://shop.example?sid=OLD"), QStringLiteral("http://shop.example?sid=NEW") },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new fixture for each case keeps captured values from leaking into the next.
        TSiteParamsFixture f;
        // The name is listed in capitals while the addresses use lower case, so each replacement
        // also relies on matching without regard to case.
        f.Add(QStringLiteral("http://shop.example"), QStringLiteral("SID"));
        for (const QString& visit : c.Visits)
            f.Ctlr.CaptureParams(visit);
        EXPECT_EQ(f.Applied(c.Item), c.Opened);
    }
}

TEST(OxDynSiteParamCtlr, AddDeleteAndReplaceKeepTheStoreInStep)
{
    TSiteParamsFixture f;
    const QString sid = f.Add(QStringLiteral("http://shop.example"), QStringLiteral("sid"));
    const QString token = f.Add(QStringLiteral("http://shop.example"), QStringLiteral("token"));
    EXPECT_EQ(f.Store->Writes, 2);
    // An existing name, in any case, answers its id and writes nothing.
    EXPECT_EQ(f.Add(QStringLiteral("HTTP://Shop.Example"), QStringLiteral("SID")), sid);
    EXPECT_EQ(f.Store->Writes, 2);

    // An unknown id does not reach the store.
    f.Ctlr.DeleteParam(QStringLiteral("{nobody}"));
    // The store would have counted the call even for an unknown id, so the controller itself must
    // have stopped it.
    EXPECT_EQ(f.Store->Deletes, 0);

    // Replacing moves the parameter to a new site under its old id.
    EXPECT_EQ(f.Ctlr.ReplaceParam(token, QStringLiteral("https://shop.example"), QStringLiteral("tok")), 1);
    // The http site keeps sid, and token now has an https site of its own, sorted after it.
    ASSERT_EQ(f.Ctlr.Sites().Count(), 2);
    const TOxDynSiteItem& https = f.Ctlr.Sites()[1];
    EXPECT_EQ(https.BaseURL, QStringLiteral("https://shop.example"));
    ASSERT_EQ(https.Params.Count(), 1);
    EXPECT_EQ(https.Params[0].Id, token);
    // Still two records: the one for token was rewritten under its id, not added beside the old
    // one.
    EXPECT_EQ(f.Store->Recs.size(), 2);

    // The last parameter's removal removes its site, in memory and in the store.
    f.Ctlr.DeleteParam(sid);
    // The http site lost its only parameter, so the https site moves up to index 0.
    ASSERT_EQ(f.Ctlr.Sites().Count(), 1);
    EXPECT_EQ(f.Ctlr.Sites()[0].BaseURL, QStringLiteral("https://shop.example"));
    ASSERT_EQ(f.Store->Recs.size(), 1);
    EXPECT_EQ(f.Store->Recs[0], (TOxDynSiteParamRec { token, QStringLiteral("https://shop.example"), "tok" }));
}

TEST(OxDynSiteParamCtlr, SortedListsFindTheFirstOfEqualKeys)
{
    TSiteParamsFixture f;
    // The records are unsorted and mixed in case, so the order checked below has to come from
    // Load.
    f.Store->Recs = {
        { "{3}", "http://b.example", "zeta" },
        { "{1}", "http://a.example", "Beta" },
        { "{2}", "HTTP://A.example", "alpha" },
    };
    f.Ctlr.Load();
    // Site keys differing only in case share one site.
    ASSERT_EQ(f.Ctlr.Sites().Count(), 2);
    const TOxDynSiteParamList& a = f.Ctlr.Sites()[0].Params;
    ASSERT_EQ(a.Count(), 2);
    // Names sort without regard to case; a plain comparison would put the capital B of Beta before
    // alpha.
    EXPECT_EQ(a[0].Name, QStringLiteral("alpha"));
    EXPECT_EQ(a[1].Name, QStringLiteral("Beta"));
    int index = -1;
    // A failed search still sets the index to the place for inserting: b belongs after alpha and
    // before Beta, which is 1.
    EXPECT_FALSE(a.FindParamName(QStringLiteral("b"), index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(f.Ctlr.Sites().FindBaseURL(QStringLiteral("http://B.EXAMPLE"), index));
    EXPECT_EQ(index, 1);

    TOxDynSiteItemList copy;
    // Captured before copying, so that there is a value for the copy to leave out.
    f.Ctlr.CaptureParams(QStringLiteral("http://a.example/x?alpha=1"));
    f.Ctlr.CopySites(copy);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy[0].Params[0].Id, QStringLiteral("{2}"));
    // CopySites carries over the ids but not the captured values, while the controller keeps its
    // own.
    EXPECT_TRUE(copy[0].Params[0].Value.isEmpty());
    EXPECT_EQ(f.Ctlr.Sites()[0].Params[0].Value, QStringLiteral("1"));
}

TEST(OxDynSiteParamCtlr, AFailedWriteKeepsTheParameterWithoutAnId)
{
    class TFailingStore : public TCountingSiteParamStore {
    public:
        // Throws before any id is assigned, as a failing disk would.
        void Write(TOxDynSiteParamRec&) override { throw EOxCvException(QStringLiteral("disk I/O error"), 1); }
    };
    TOxDynSiteParamCtlr ctlr(std::make_shared<TFailingStore>());
    // Starts filled to show that AddParam clears the id even when it ends with an exception.
    QString id = QStringLiteral("stale");
    EXPECT_THROW(ctlr.AddParam(QStringLiteral("http://a.example"), QStringLiteral("sid"), id), EOxCvException);
    EXPECT_TRUE(id.isEmpty());
    // The parameter stays in the list although it was not stored, and its empty id is what marks
    // it as such.
    ASSERT_EQ(ctlr.Sites().Count(), 1);
    EXPECT_TRUE(ctlr.Sites()[0].Params[0].Id.isEmpty());
}

class OxDynSiteParamCtlrOverAgent : public LocalAgentTest {
protected:
    // A fatal failure while making the folders ends SetUp, and the test body is then not run.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(MakeFolders()); }
};

TEST_F(OxDynSiteParamCtlrOverAgent, TheListComesBackAfterARestartWithoutValues)
{
    OpenAgent(0);
    // Lives outside the block so that the id can be compared after the restart.
    QString sid;
    {
        // The store is built on the agent's raw pointer, so it and the controller are confined to
        // this block and gone before the agent is opened again.
        TOxDynSiteParamCtlr ctlr(std::make_shared<TOxRepositoryDynSiteParamStore>(agent.get(), session));
        ctlr.Load();
        ctlr.AddParam(QStringLiteral("http://shop.example"), QStringLiteral("sid"), sid);
        QString other;
        ctlr.AddParam(QStringLiteral("http://shop.example"), QStringLiteral("lang"), other);
        // Removes a parameter that was already stored, so the count of one after the restart shows
        // that deletions are stored too.
        ctlr.DeleteParam(other);
        ctlr.CaptureParams(QStringLiteral("http://shop.example/a?sid=NEW"));
    }
    ASSERT_FALSE(sid.isEmpty());
    OpenAgent(0);
    TOxDynSiteParamCtlr ctlr(std::make_shared<TOxRepositoryDynSiteParamStore>(agent.get(), session));
    ctlr.Load();
    ASSERT_EQ(ctlr.Sites().Count(), 1);
    ASSERT_EQ(ctlr.Sites()[0].Params.Count(), 1);
    EXPECT_EQ(ctlr.Sites()[0].Params[0].Id, sid);
    EXPECT_EQ(ctlr.Sites()[0].Params[0].Name, QStringLiteral("sid"));
    // NEW was captured before the restart, but without a remembered value the address has to stay
    // as it is.
    QString url = QStringLiteral("http://shop.example/v?sid=OLD");
    ctlr.ApplyParams(url);
    EXPECT_EQ(url, QStringLiteral("http://shop.example/v?sid=OLD"));
}

} // namespace

namespace {

TEST(OxDynSiteParamsEdit, TheUpdateReplacesAddsAndDeletesWhatChanged)
{
    TSiteParamsFixture f;
    const QString sid = f.Add(QStringLiteral("http://shop.example"), QStringLiteral("sid"));
    const QString token = f.Add(QStringLiteral("http://shop.example"), QStringLiteral("token"));
    const QString lang = f.Add(QStringLiteral("http://news.example"), QStringLiteral("lang"));
    TOxDynSiteParamsEdit edit;
    edit.Initialize(f.Ctlr);
    ASSERT_EQ(edit.Sites().size(), 2);
    // Sites are in address order, so news is row 0 and shop is row 1, though shop was added first.
    ASSERT_EQ(edit.Sites()[1].Url, QStringLiteral("http://shop.example"));
    // The three parameters added above were written too, so only the difference belongs to Update.
    const int writesBefore = f.Store->Writes;

    // A new address for the site moves both its parameters under their ids.
    edit.SetSiteUrl(1, QStringLiteral("  https://shop.example "));
    // This empties the news site, yet its row stays and can take the new parameter added next.
    edit.DeleteParams(0, { 0 });
    edit.AddParam(0, QStringLiteral(" edition "));
    int site = -1;
    int param = -1;
    ASSERT_TRUE(edit.Validate(site, param));
    edit.Update(f.Ctlr);

    // One write each for the moved sid and token and one for the new edition.
    EXPECT_EQ(f.Store->Writes - writesBefore, 3);
    // One deletion is for lang; the other two belong to sid and token, whose records are removed
    // and written again under their old ids.
    EXPECT_EQ(f.Store->Deletes, 3);
    QStringList stored;
    for (const TOxDynSiteParamRec& rec : std::as_const(f.Store->Recs))
        stored << rec.BaseURL + u' ' + rec.ParamName + u' ' + (rec.Id == sid || rec.Id == token ? "kept" : "new");
    // Sorted so that the comparison does not depend on the order in which the records were
    // written.
    stored.sort();
    EXPECT_EQ(stored,
        (QStringList {
            "http://news.example edition new", "https://shop.example sid kept", "https://shop.example token kept" }));
    int s = 0;
    int p = 0;
    // The parameter edition took over the site but not the id of lang.
    EXPECT_FALSE(f.Ctlr.Sites().FindParamById(lang, s, p));
}

TEST(OxDynSiteParamsEdit, BlankTextsAndTheCurrentAddress)
{
    TSiteParamsFixture f;
    f.Add(QStringLiteral("http://shop.example"), QStringLiteral("sid"));
    TOxDynSiteParamsEdit edit;
    edit.Initialize(f.Ctlr);
    // The address bar's query names join the site's row; known names do not repeat.
    EXPECT_EQ(edit.AddCurrentUrl(QStringLiteral("HTTP://SHOP.EXAMPLE/list?SID=1&page=2&flag")), 0);
    // SID is already known as sid and flag has no equals sign, so only page is added.
    EXPECT_EQ(edit.Sites()[0].Params.size(), 2);
    EXPECT_EQ(edit.Sites()[0].Params[1].Name, QStringLiteral("page"));
    EXPECT_EQ(edit.AddCurrentUrl(QStringLiteral("http://other.example:81/?a=1")), 1);
    // The new site keeps its port but not its path or query. It is appended as row 1, although by
    // address it would sort before shop.
    EXPECT_EQ(edit.Sites()[1].Url, QStringLiteral("http://other.example:81"));

    edit.AddParam(1, QStringLiteral("   "));
    int site = -1;
    int param = -1;
    EXPECT_FALSE(edit.Validate(site, param));
    // Validate reports where the blank text is: site 1, parameter 1, right behind the a taken from
    // the address.
    EXPECT_EQ(site, 1);
    EXPECT_EQ(param, 1);
    edit.AddSite(QStringLiteral(" "));
    // With the blank parameter gone, the blank address of site 2 is the only thing left to report.
    edit.DeleteParams(1, { 1 });
    EXPECT_FALSE(edit.Validate(site, param));
    EXPECT_EQ(site, 2);
    // A parameter index of -1 means that the address of the site itself is blank; it replaces the
    // 1 left from the check before.
    EXPECT_EQ(param, -1);
}

} // namespace
