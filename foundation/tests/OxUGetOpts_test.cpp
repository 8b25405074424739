/*
 * Checks command-line handling at three levels: matching a typed name, parsing arguments against
 * an option table, and ParseCommandLine, which turns them into an action, a parameter and flags.
 * The fixture diverts the parser's error messages into a list, so a test can compare what the user
 * would have been shown. Several tests need real files and folders, because an argument that names
 * an existing path is treated differently from one that does not.
 */
#include "OxStringList.h"
#include "OxUGetOpts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Catches the messages the parser would show the user.
class GetOptsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hook is set on the class, not on one parser, so it also reaches the parser that
        // ParseCommandLine uses. It captures this fixture, which is why TearDown must clear it
        // before the fixture goes away.
        TOxGetOpts::SetErrorMessageHook([this](const QString& message) { FShown.append(message); });
    }
    void TearDown() override { TOxGetOpts::SetErrorMessageHook(nullptr); }

    QStringList FShown;
};

// Creates an empty file. A failed ASSERT leaves only this function, so the failure is recorded but
// the calling test goes on.
void Touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// One option with an optional value and two without. The name "usr" is also that of a folder at
// the root, so "/usr" can be read either way.
const TOxOptSpecifiers kOptionalTable {
    { QStringLiteral("opt"), oakOptional },
    { QStringLiteral("flag"), oakNone },
    { QStringLiteral("usr"), oakNone },
};

} // namespace

TEST_F(GetOptsTest, MainProgramOptionTable)
{
    struct Case {
        QStringList arguments;
        bool ok;
        quint8 action;
        QString param;
        quint32 flags;
        QString shown; // the error shown, if any
    };
    // A name ends at the first "=" or ":", so "-url=a:b=c" yields "a:b=c". A name may be shortened
    // while it stays unique: "-b" is enough for the bundlet option, but "-n" fits several. Help
    // wins over a URL and leaves Param empty, and a URL wins over a bundlet whatever their order.
    // "-newtab" sets its flag beside a URL but not alone. After an error the action, parameter and
    // flags are all empty, even if a good option follows.
    const Case cases[] = {
        { {}, true, paNone, {}, 0, {} },
        { { "/min" }, true, paNone, {}, pfMinimized, {} },
        { { "-minimized" }, true, paNone, {}, pfMinimized, {} },
        { { "-MIN" }, false, paNone, {}, 0, "Unknown option specified (MIN)" },
        { { "-url=a:b=c" }, true, paOpenUrl, "a:b=c", 0, {} },
        { { "-url:a" }, true, paOpenUrl, "a", 0, {} },
        { { "-url", "a" }, true, paOpenUrl, "a", 0, {} },
        { { "-url" }, false, paNone, {}, 0, "Missing argument for option (url)" },
        { { "-url=" }, false, paNone, {}, 0, "Missing argument for option (url)" },
        { { "-url", "-newtab" }, false, paNone, {}, 0, "Missing argument for option (url)" },
        { { "-url", "" }, false, paNone, {}, 0, {} },
        { { "-newtab=1" }, false, paNone, {}, 0, "Option (newtab) does not allow an argument" },
        { { "-new" }, false, paNone, {}, 0, "Option (new) is ambiguous" },
        { { "-n" }, false, paNone, {}, 0, "Option (n) is ambiguous" },
        { { "-x" }, false, paNone, {}, 0, "Unknown option specified (x)" },
        { { "-" }, false, paNone, {}, 0, "Unknown option specified ()" },
        { { "-url=a", "-newtab" }, true, paOpenUrl, "a", pfNewTab, {} },
        { { "-newtab" }, true, paNone, {}, 0, {} },
        { { "-?", "-url=a" }, true, paShowHelp, {}, 0, {} },
        { { "/?" }, true, paShowHelp, {}, 0, {} },
        { { "-help", "-min" }, true, paShowHelp, {}, pfMinimized, {} },
        { { "/url=http://host/a" }, true, paOpenUrl, "http://host/a", 0, {} },
        { { "-url=a", "plain" }, true, paOpenUrl, "a", 0, {} },
        { { "-b", "x.xpk" }, true, paImportBundlet, "x.xpk", 0, {} },
        { { "-newsurl=news://host/group" }, true, paOpenNewsUrl, "news://host/group", 0, {} },
        { { "-nws", "item-id" }, true, paOpenNewsItem, "item-id", 0, {} },
        { { "-bundlet=b.xpk", "-url=u" }, true, paOpenUrl, "u", 0, {} },
        { { "-x", "-url=a" }, false, paNone, {}, 0, "Unknown option specified (x)" },
        { { "word.with.dot" }, true, paOpenUrl, "word.with.dot", 0, {} },
        { { "WWW.example" }, true, paOpenUrl, "WWW.example", 0, {} },
        { { "mailto://someone" }, true, paOpenUrl, "mailto://someone", 0, {} },
        { { "word" }, true, paNone, {}, 0, {} },
        { { "a.htm", "b.htm" }, true, paNone, {}, 0, {} },
        // "/" words that name no option are plain arguments, not errors.
        { { "/x" }, true, paNone, {}, 0, {} },
        { { "/" }, true, paNone, {}, 0, {} },
        { { "/no/such/file.xpk" }, true, paOpenUrl, "/no/such/file.xpk", 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        FShown.clear();
        // Filled with stale values, so each case also proves that all three fields are
        // overwritten, on failure as well as on success.
        TOxParamStruc params { 9, QStringLiteral("stale"), 0xFF };
        EXPECT_EQ(ParseCommandLine(c.arguments, params), c.ok);
        EXPECT_EQ(params.Action, c.action);
        EXPECT_EQ(params.Param, c.param);
        EXPECT_EQ(params.Flags, c.flags);
        // An empty text means that nothing was shown at all. The case "-url" with an empty
        // argument relies on this: it fails without a message.
        EXPECT_EQ(FShown, c.shown.isEmpty() ? QStringList() : QStringList { c.shown });
    }
}

TEST_F(GetOptsTest, ALoneExistingFileIsOpenedOrImportedByItsAbsolutePath)
{
    QTemporaryDir dir;
    // The upper-case extension shows that a bundlet is recognised whatever the case of its ending.
    const QString bundlet = dir.filePath(QStringLiteral("Pack.XPK"));
    const QString page = dir.filePath(QStringLiteral("page.htm"));
    const QString noDot = dir.filePath(QStringLiteral("readme"));
    Touch(bundlet);
    Touch(page);
    Touch(noDot);
    struct Case {
        QStringList arguments;
        quint8 action;
        QString param;
    };
    // The first three cases open or import a file that stands alone. In the last one the same
    // bundlet comes after an option, and then no action follows from it.
    const Case cases[] = {
        { { bundlet }, paImportBundlet, bundlet },
        { { page }, paOpenUrl, page },
        { { noDot }, paOpenUrl, noDot },
        { { dir.path() }, paNone, {} }, // a folder is no file, and has no dot
        { { "-url", page }, paOpenUrl, page }, // a path is a value, not an option
        { { "-url", page, "-newtab" }, paOpenUrl, page },
        { { "/min", bundlet }, paNone, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        TOxParamStruc params;
        EXPECT_TRUE(ParseCommandLine(c.arguments, params));
        EXPECT_EQ(params.Action, c.action);
        EXPECT_EQ(params.Param, c.param);
    }
    EXPECT_TRUE(FShown.isEmpty()) << FShown.join(QLatin1Char('|')).toStdString();

    // A relative name is handed on absolute, for an instance whose current
    // folder is another.
    const QString previous = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back before the results are
    // checked. The three parses run in between, since relative names are resolved against it.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    TOxParamStruc relative;
    ParseCommandLine({ QStringLiteral("page.htm") }, relative);
    TOxParamStruc option;
    ParseCommandLine({ QStringLiteral("-bundlet=Pack.XPK") }, option);
    TOxParamStruc missing;
    ParseCommandLine({ QStringLiteral("-url=gone.htm") }, missing);
    QDir::setCurrent(previous);
    EXPECT_EQ(relative.Param, page);
    EXPECT_EQ(option.Param, bundlet);
    // No such file exists in the folder, so the value is passed on as typed instead of being made
    // absolute.
    EXPECT_EQ(missing.Param, QStringLiteral("gone.htm"));
}

TEST_F(GetOptsTest, SlashWordsAreOptionsOnlyWhenTheyNameNoExistingPath)
{
    TOxGetOpts parser;
    TOxStringList plain;
    TOxStringList options;
    // The test needs a system with this folder. Without it "/usr" would name the option and the
    // expected lists would be different.
    ASSERT_TRUE(QFile::exists(QStringLiteral("/usr")));
    // "/usr" and "/etc/passwd" exist and stay plain. "/us" and "/fl" name no path, so they are
    // taken as shortened options, and "-usr" is an option in spite of the folder because only the
    // slash form is in doubt. The options are listed under their full names.
    EXPECT_TRUE(parser.Parse({ QStringLiteral("/usr"), QStringLiteral("/us"), QStringLiteral("-usr"),
                                 QStringLiteral("/fl"), QStringLiteral("/etc/passwd") },
        kOptionalTable, &plain, &options));
    EXPECT_EQ(plain.ToStringList(), (QStringList { QStringLiteral("/usr"), QStringLiteral("/etc/passwd") }));
    EXPECT_EQ(
        options.ToStringList(), (QStringList { QStringLiteral("usr"), QStringLiteral("usr"), QStringLiteral("flag") }));
}

TEST_F(GetOptsTest, OptionalValuesTakeWhatFollowsUnlessItIsAnOption)
{
    struct Case {
        QStringList arguments;
        QStringList options;
    };
    // "/fla" is a shortened "flag" and no path, so it starts a new option, while "/etc" exists and
    // becomes the value. In "-o=a=b" the first "=" separates name and value and the second belongs
    // to the value.
    const Case cases[] = {
        { { "-opt" }, { "opt" } },
        { { "-opt", "value" }, { "opt=value" } },
        { { "-opt", "-flag" }, { "opt", "flag" } },
        { { "-opt", "/fla" }, { "opt", "flag" } },
        { { "-opt", "/etc" }, { "opt=/etc" } },
        { { "-o=a=b" }, { "opt=a=b" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        TOxGetOpts parser;
        TOxStringList options;
        // The list for plain arguments may be null when the caller does not want them.
        EXPECT_TRUE(parser.Parse(c.arguments, kOptionalTable, nullptr, &options));
        EXPECT_EQ(options.ToStringList(), c.options);
    }
}

TEST_F(GetOptsTest, ParseKeepsTheListsAndStopsAtTheFirstError)
{
    TOxGetOpts parser;
    parser.ShowErrors = false;
    parser.UnknownOptionMsg = QStringLiteral("what is %s?");
    TOxStringList plain;
    plain.Add(QStringLiteral("earlier"));
    // "a" is added after what the list already held, the empty argument adds nothing, and "-zz"
    // ends the parse before "b" is reached. The words already added are not taken back.
    EXPECT_FALSE(parser.Parse({ QStringLiteral("a"), QStringLiteral(""), QStringLiteral("-zz"), QStringLiteral("b") },
        kOptionalTable, &plain, nullptr));
    EXPECT_EQ(plain.ToStringList(), (QStringList { QStringLiteral("earlier"), QStringLiteral("a") }));
    // With ShowErrors off the message does not reach the hook but can still be read here, with the
    // typed name in place of %s.
    EXPECT_EQ(parser.LastError(), QStringLiteral("what is zz?"));
    EXPECT_TRUE(FShown.isEmpty());
}

TEST_F(GetOptsTest, MatchingNames)
{
    TOxGetOpts parser;
    struct CompareCase {
        const char* typed;
        const char* name;
        TOxOptMatch expected;
    };
    // The typed text must be a beginning of the option's name, not the reverse: "u" matches "url"
    // but "urls" does not. Empty text matches nothing, although it begins every name.
    const CompareCase compares[] = {
        { "", "url", omNoMatch },
        { "u", "url", omPrefix },
        { "url", "url", omExact },
        { "urls", "url", omNoMatch },
        { "URL", "url", omNoMatch },
    };
    for (const CompareCase& c : compares) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(parser.CompareOptionName(QLatin1String(c.typed), QLatin1String(c.name)), c.expected);
    }
    parser.CaseSensitive = false;
    EXPECT_EQ(parser.CompareOptionName(QStringLiteral("URL"), QStringLiteral("url")), omExact);
    EXPECT_EQ(parser.CompareOptionName(QStringLiteral("Ur"), QStringLiteral("uRl")), omPrefix);

    // An exact name wins over longer names it begins.
    const TOxOptSpecifiers table { { QStringLiteral("new"), oakNone }, { QStringLiteral("newtab"), oakNone },
        { QStringLiteral("newsurl"), oakNone } };
    // Starts at a value that is no valid index, so the check for 0 proves that MatchOption wrote
    // it.
    int index = -1;
    EXPECT_EQ(parser.MatchOption(QStringLiteral("new"), table, index), omExact);
    EXPECT_EQ(index, 0);
    // "ne" begins all three names and is ambiguous. "newt" begins only "newtab", so it is accepted
    // as a prefix with index 1.
    EXPECT_EQ(parser.MatchOption(QStringLiteral("ne"), table, index), omAmbiguous);
    EXPECT_EQ(parser.MatchOption(QStringLiteral("newt"), table, index), omPrefix);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(parser.MatchOption(QStringLiteral("x"), table, index), omNoMatch);
}

TEST(IsUrlLike, SchemesHostPrefixesAndDottedNamesThatAreNoFiles)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.htm"));
    Touch(file);
    // Schemes and host prefixes are recognised in any case. "a.b" has neither and passes by its
    // dot alone, which "localhost" lacks.
    EXPECT_TRUE(IsUrlLike(QStringLiteral("HTTPS://x")));
    EXPECT_TRUE(IsUrlLike(QStringLiteral("news:comp.lang")));
    EXPECT_TRUE(IsUrlLike(QStringLiteral("Ftp.example")));
    EXPECT_TRUE(IsUrlLike(QStringLiteral("telnet:host")));
    EXPECT_TRUE(IsUrlLike(QStringLiteral("a.b")));
    EXPECT_FALSE(IsUrlLike(QStringLiteral("localhost")));
    // This path has a dot too, so it is the existing file that makes the answer false.
    EXPECT_FALSE(IsUrlLike(file));
    EXPECT_FALSE(IsUrlLike(QString()));
}
