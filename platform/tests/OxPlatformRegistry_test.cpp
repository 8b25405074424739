/*
 * Tests TRegistry, which keeps a tree of keys with typed values in one ini file per hive. The
 * fixture moves the hive folder to a temporary one, so its tests start without any hive and leave
 * the user's own settings alone. Many tests write through one TRegistry and read through another,
 * which proves that the data outlives the object that wrote it. The last test does without the
 * fixture, because it checks where the hives lie when the folder is not moved.
 */
#include "OxPlatformRegistry.h"
#include "OxTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The order of the members matters: dir must exist before root reads its path, and as destruction
// runs the other way, root goes before the folder is removed.
class OxPlatformRegistry : public ::testing::Test {
protected:
    QString HiveFile(TRegRootKey root) const { return TRegistry::HiveFileName(root); }

    QTemporaryDir dir;
    TOxScopedEnvironment root { TRegistry::RootEnvironmentVariable, QFile::encodeName(dir.path()) };
};

} // namespace

TEST_F(OxPlatformRegistry, BothHivesLieInTheMovedRootFolder)
{
    EXPECT_EQ(HiveFile(TRegRootKey::CurrentUser), dir.filePath(QStringLiteral("current-user.ini")));
    EXPECT_EQ(HiveFile(TRegRootKey::LocalMachine), dir.filePath(QStringLiteral("local-machine.ini")));

    TRegistry user;
    ASSERT_TRUE(user.OpenKey(QStringLiteral("Software\\HLV"), true));
    user.WriteString(QStringLiteral("Where"), QStringLiteral("user"));
    TRegistry machine(TRegRootKey::LocalMachine);
    // The same key was just created in the user's hive, so finding it here would mean that the two
    // hives share their storage.
    EXPECT_FALSE(machine.KeyExists(QStringLiteral("Software\\HLV")));
    ASSERT_TRUE(machine.OpenKey(QStringLiteral("Software\\HLV"), true));
    machine.WriteString(QStringLiteral("Where"), QStringLiteral("machine"));

    // Both hives now hold the same key and value name with different data. The user's value is
    // read after the machine's was written, so an overwrite across hives would show as "machine".
    QString value;
    ASSERT_TRUE(user.ReadString(QStringLiteral("Where"), value));
    EXPECT_EQ(value, QStringLiteral("user"));
    ASSERT_TRUE(machine.ReadString(QStringLiteral("Where"), value));
    EXPECT_EQ(value, QStringLiteral("machine"));
    EXPECT_TRUE(QFileInfo::exists(HiveFile(TRegRootKey::CurrentUser)));
    EXPECT_TRUE(QFileInfo::exists(HiveFile(TRegRootKey::LocalMachine)));
}

TEST_F(OxPlatformRegistry, ValuesComeBackWithTheirTypeFromANewObject)
{
    // One round trip: write stores a value named "s", type is what GetDataType must then report,
    // and check reads the value back. They are std::function so that some lambdas can capture
    // awkward and bytes.
    struct Case {
        const char* name;
        std::function<void(TRegistry&)> write;
        TRegDataType type;
        std::function<void(const TRegistry&)> check;
    };
    // Blanks at both ends, quotes, separators, section brackets, line breaks, a backslash and
    // non-ASCII characters: each could be lost or misread in a line of an ini file unless it is
    // escaped.
    const QString awkward = QStringLiteral(" a,b \"q\" = ; # [x]\n\r\tline ü \u20AC @z %key / \\ ");
    // The length is given because the data starts with a null byte, at which a constructor without
    // a length would stop.
    const QByteArray bytes("\x00\x01\xff\x7f=\n", 6);
    const Case cases[] = {
        { "plain string", [](TRegistry& r) { r.WriteString("s", QStringLiteral("text")); }, rdString,
            [](const TRegistry& r) {
                QString v;
                ASSERT_TRUE(r.ReadString("s", v));
                EXPECT_EQ(v, QStringLiteral("text"));
            } },
        { "empty string", [](TRegistry& r) { r.WriteString("s", QString()); }, rdString,
            [](const TRegistry& r) {
                // The output starts with something other than the expected value, here and in the
                // cases below, so that a read which returns true without assigning is caught.
                QString v = QStringLiteral("x");
                ASSERT_TRUE(r.ReadString("s", v));
                EXPECT_EQ(v, QString());
            } },
        { "string that looks typed", [](TRegistry& r) { r.WriteString("s", QStringLiteral("dword:00000001")); },
            rdString,
            [](const TRegistry& r) {
                // A bare dword:00000001 in the file reads as the integer 1, so the writer must
                // mark this text as a string for it to come back unchanged.
                QString v;
                ASSERT_TRUE(r.ReadString("s", v));
                EXPECT_EQ(v, QStringLiteral("dword:00000001"));
            } },
        { "awkward string", [&](TRegistry& r) { r.WriteString("s", awkward); }, rdString,
            [&](const TRegistry& r) {
                QString v;
                ASSERT_TRUE(r.ReadString("s", v));
                EXPECT_EQ(v, awkward);
            } },
        { "zero", [](TRegistry& r) { r.WriteInteger("s", 0); }, rdInteger,
            [](const TRegistry& r) {
                qint32 v = 7;
                ASSERT_TRUE(r.ReadInteger("s", v));
                EXPECT_EQ(v, 0);
            } },
        { "negative", [](TRegistry& r) { r.WriteInteger("s", -1); }, rdInteger,
            [](const TRegistry& r) {
                qint32 v = 0;
                ASSERT_TRUE(r.ReadInteger("s", v));
                EXPECT_EQ(v, -1);
            } },
        { "smallest", [](TRegistry& r) { r.WriteInteger("s", std::numeric_limits<qint32>::min()); }, rdInteger,
            [](const TRegistry& r) {
                // The two ends of qint32, -2147483648 here and 2147483647 in the next case, show
                // that all 32 bits survive, the sign included.
                qint32 v = 0;
                ASSERT_TRUE(r.ReadInteger("s", v));
                EXPECT_EQ(v, std::numeric_limits<qint32>::min());
            } },
        { "largest", [](TRegistry& r) { r.WriteInteger("s", std::numeric_limits<qint32>::max()); }, rdInteger,
            [](const TRegistry& r) {
                qint32 v = 0;
                ASSERT_TRUE(r.ReadInteger("s", v));
                EXPECT_EQ(v, std::numeric_limits<qint32>::max());
            } },
        { "true", [](TRegistry& r) { r.WriteBool("s", true); }, rdInteger,
            [](const TRegistry& r) {
                bool v = false;
                ASSERT_TRUE(r.ReadBool("s", v));
                EXPECT_TRUE(v);
                // A bool has no type of its own: true is stored as the integer 1 and can be read
                // either way.
                qint32 n = 0;
                ASSERT_TRUE(r.ReadInteger("s", n));
                EXPECT_EQ(n, 1);
            } },
        { "false", [](TRegistry& r) { r.WriteBool("s", false); }, rdInteger,
            [](const TRegistry& r) {
                bool v = true;
                ASSERT_TRUE(r.ReadBool("s", v));
                EXPECT_FALSE(v);
            } },
        { "binary", [&](TRegistry& r) { r.WriteBinaryData("s", bytes); }, rdBinary,
            [&](const TRegistry& r) {
                QByteArray v;
                ASSERT_TRUE(r.ReadBinaryData("s", v));
                EXPECT_EQ(v, bytes);
            } },
        { "empty binary", [](TRegistry& r) { r.WriteBinaryData("s", QByteArray()); }, rdBinary,
            [](const TRegistry& r) {
                QByteArray v("x");
                ASSERT_TRUE(r.ReadBinaryData("s", v));
                EXPECT_TRUE(v.isEmpty());
            } },
        { "date-time", [](TRegistry& r) { r.WriteDateTime("s", 45123.604166666664); }, rdBinary,
            [](const TRegistry& r) {
                double v = 0;
                ASSERT_TRUE(r.ReadDateTime("s", v));
                // The comparison is exact on purpose. The value is kept as the eight bytes of the
                // double, as the raw read below confirms, so no digits may be lost by way of
                // decimal text.
                EXPECT_EQ(v, 45123.604166666664);
                QByteArray raw;
                ASSERT_TRUE(r.ReadBinaryData("s", raw));
                EXPECT_EQ(raw.size(), 8);
            } },
    };
    for (const Case& c : cases) {
        // A failed ASSERT inside check only leaves that lambda and the loop goes on, so the trace
        // is what tells which case failed.
        SCOPED_TRACE(c.name);
        {
            // The inner block ends the writer before the reader opens the key. All cases share one
            // key and the name "s", so each also has to replace the value and type left by the one
            // before.
            TRegistry writer;
            ASSERT_TRUE(writer.OpenKey(QStringLiteral("Software\\Types"), true));
            c.write(writer);
        }
        TRegistry reader;
        ASSERT_TRUE(reader.OpenKeyReadOnly(QStringLiteral("Software\\Types")));
        EXPECT_EQ(reader.GetDataType("s"), c.type);
        c.check(reader);
    }
}

TEST_F(OxPlatformRegistry, ReadsOfAnotherTypeAnswerFalseAndLeaveTheOutputAlone)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\Types"), true));
    // The text "1" would convert to a number, yet the integer and bool reads below must refuse it:
    // the stored type decides, not the content.
    registry.WriteString("text", QStringLiteral("1"));
    registry.WriteInteger("number", 1);
    // Four bytes are half of a date-time. The type is right for ReadDateTime but the size is not,
    // so that read must fail as well.
    registry.WriteBinaryData("short binary", QByteArray("1234", 4));

    // Recognisable starting values; they are compared only after all the failed reads, so a single
    // read that touches its output is enough to fail the test.
    QString text = QStringLiteral("kept");
    qint32 number = 42;
    bool flag = true;
    double dateTime = 3.5;
    QByteArray bytes("kept");
    EXPECT_FALSE(registry.ReadString("number", text));
    EXPECT_FALSE(registry.ReadString("short binary", text));
    EXPECT_FALSE(registry.ReadString("missing", text));
    EXPECT_FALSE(registry.ReadInteger("text", number));
    EXPECT_FALSE(registry.ReadBool("text", flag));
    EXPECT_FALSE(registry.ReadDateTime("number", dateTime));
    EXPECT_FALSE(registry.ReadDateTime("short binary", dateTime));
    EXPECT_FALSE(registry.ReadBinaryData("text", bytes));
    EXPECT_EQ(text, QStringLiteral("kept"));
    EXPECT_EQ(number, 42);
    EXPECT_TRUE(flag);
    EXPECT_EQ(dateTime, 3.5);
    EXPECT_EQ(bytes, QByteArray("kept"));
    EXPECT_EQ(registry.GetDataType("missing"), rdUnknown);
    EXPECT_FALSE(registry.ValueExists("missing"));
}

TEST_F(OxPlatformRegistry, WritingAnotherTypeReplacesTheValue)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\Types"), true));
    registry.WriteString("v", QStringLiteral("text"));
    // "V" and "v" name the same value. The write changes its type from string to integer but not
    // its spelling, so the list below holds one entry, "v".
    registry.WriteInteger("V", 5);
    EXPECT_EQ(registry.GetDataType("v"), rdInteger);
    EXPECT_EQ(registry.GetValueNames(), QStringList { QStringLiteral("v") });
}

TEST_F(OxPlatformRegistry, NamesIgnoreCaseAndKeepTheCaseTheyWereCreatedWith)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\HLV\\Corvelle"), true));
    registry.WriteString(QStringLiteral("ExeParam"), QStringLiteral("one"));
    registry.CloseKey();

    ASSERT_TRUE(registry.OpenKey(QStringLiteral("SOFTWARE\\hlv\\CORVELLE"), false));
    // CurrentPath answers with the spelling stored when the key was created, not with the one just
    // used to open it.
    EXPECT_EQ(registry.CurrentPath(), QStringLiteral("Software\\HLV\\Corvelle"));
    registry.WriteString(QStringLiteral("EXEPARAM"), QStringLiteral("two"));
    QString value;
    ASSERT_TRUE(registry.ReadString(QStringLiteral("exeparam"), value));
    EXPECT_EQ(value, QStringLiteral("two"));
    EXPECT_EQ(registry.GetValueNames(), QStringList { QStringLiteral("ExeParam") });

    // The leading delimiter makes the path start at the root although Corvelle is open. The
    // existing parts keep their stored case; only the new last part takes the case given here.
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\software\\hlv\\NewOne"), true));
    EXPECT_EQ(registry.CurrentPath(), QStringLiteral("Software\\HLV\\NewOne"));
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\Software\\HLV"), false));
    EXPECT_EQ(registry.GetKeyNames(), (QStringList { QStringLiteral("Corvelle"), QStringLiteral("NewOne") }));
}

TEST_F(OxPlatformRegistry, NamesMayHoldAnyCharacterButTheKeyDelimiter)
{
    TRegistry registry;
    // Some of these look as if they were already percent-encoded. "x%2Fy" must not turn into
    // "x/y", nor a lone "%" be taken for the start of a code.
    const QStringList keyNames { QStringLiteral("a/b"), QStringLiteral("%"), QStringLiteral("%key"),
        QStringLiteral("General"), QStringLiteral("x%2Fy"), QStringLiteral("sp ace ü") };
    for (const QString& name : keyNames) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\Software\\Names\\") + name, true));
        EXPECT_EQ(registry.CurrentPath(), QStringLiteral("Software\\Names\\") + name);
    }
    // "c\d" is allowed here because the delimiter separates keys only; in the name of a value it
    // is an ordinary character. The first entry is a value without a name.
    const QStringList valueNames { QString(), QStringLiteral("%"), QStringLiteral("%key"), QStringLiteral("a/b"),
        QStringLiteral("%25"), QStringLiteral("c\\d"), QStringLiteral("e=f") };
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\Software\\Names"), false));
    for (const QString& name : valueNames)
        registry.WriteString(name, QStringLiteral("value of ") + name);

    TRegistry reader;
    ASSERT_TRUE(reader.OpenKeyReadOnly(QStringLiteral("Software\\Names")));
    QStringList expectedKeys = keyNames;
    // GetKeyNames must sort without regard to case, not list the keys as they were created: "a/b"
    // comes before "General", whereas a plain comparison of character codes would put the capital
    // G first.
    std::sort(expectedKeys.begin(), expectedKeys.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(reader.GetKeyNames(), expectedKeys);
    // Only the number of value names is compared, as no order is expected of them; the loop then
    // finds each by name.
    EXPECT_EQ(reader.GetValueNames().size(), valueNames.size());
    for (const QString& name : valueNames) {
        SCOPED_TRACE(name.toStdString());
        QString value;
        ASSERT_TRUE(reader.ReadString(name, value));
        // The text repeats the name, so two names that fell together in the file would show up as
        // a wrong value.
        EXPECT_EQ(value, QStringLiteral("value of ") + name);
    }
}

TEST_F(OxPlatformRegistry, PathsWithoutLeadingDelimiterStartAtTheOpenKey)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software"), true));
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("HLV\\Corvelle"), true));
    EXPECT_EQ(registry.CurrentPath(), QStringLiteral("Software\\HLV\\Corvelle"));
    EXPECT_TRUE(registry.KeyExists(QStringLiteral("\\Software\\HLV")));
    // Corvelle is still open, so this asks for Software\HLV\Corvelle\Software\HLV, which does not
    // exist. After CloseKey the same path starts at the root and is found.
    EXPECT_FALSE(registry.KeyExists(QStringLiteral("Software\\HLV")));
    registry.CloseKey();
    EXPECT_TRUE(registry.KeyExists(QStringLiteral("Software\\HLV")));
    // Doubled and trailing delimiters count for nothing.
    EXPECT_TRUE(registry.KeyExists(QStringLiteral("Software\\\\HLV\\")));
}

TEST_F(OxPlatformRegistry, AFailedOpenKeepsTheOpenKey)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\A"), true));
    // The paths are absolute, so the open key plays no part in the failure. It must stay open all
    // the same, and the failed attempts must not create the missing key.
    EXPECT_FALSE(registry.OpenKey(QStringLiteral("\\Software\\Missing"), false));
    EXPECT_FALSE(registry.OpenKeyReadOnly(QStringLiteral("\\Software\\Missing")));
    EXPECT_EQ(registry.CurrentPath(), QStringLiteral("Software\\A"));
    EXPECT_FALSE(registry.KeyExists(QStringLiteral("\\Software\\Missing")));
}

TEST_F(OxPlatformRegistry, EmptyKeysAndTheirParentsLast)
{
    {
        // XSTO never receives a value, and after the deletion it has no subkey either. It must
        // still exist for the new object below, so the hive has to record empty keys too.
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\XSTO\\{ID}"), true));
        ASSERT_TRUE(registry.DeleteKey(QStringLiteral("\\Software\\XSTO\\{ID}")));
    }
    TRegistry registry;
    EXPECT_TRUE(registry.KeyExists(QStringLiteral("Software\\XSTO")));
    EXPECT_FALSE(registry.KeyExists(QStringLiteral("Software\\XSTO\\{ID}")));
}

TEST_F(OxPlatformRegistry, DeleteKeyTakesTheWholeSubtreeAndNothingElse)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\A"), true));
    // Key A gets a value "B" next to its subkey "B". Deleting the key must leave the value alone.
    registry.WriteString(QStringLiteral("B"), QStringLiteral("value named like the key"));
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\A\\B\\C\\D"), true));
    registry.WriteInteger(QStringLiteral("deep"), 1);
    // "A\BC" begins with the same characters as "A\B"; a deletion that compared prefixes without
    // the delimiter would take it too.
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\A\\BC"), true));
    // The key to be deleted is opened first, to see what becomes of an object whose current key
    // disappears.
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\A\\B"), false));

    ASSERT_TRUE(registry.DeleteKey(QStringLiteral("\\a\\b")));
    EXPECT_FALSE(registry.KeyExists(QStringLiteral("\\A\\B")));
    EXPECT_FALSE(registry.KeyExists(QStringLiteral("\\A\\B\\C\\D")));
    EXPECT_TRUE(registry.KeyExists(QStringLiteral("\\A\\BC")));
    // The key is already gone, so a second deletion has nothing to do and answers false; the root
    // itself cannot be deleted at all.
    EXPECT_FALSE(registry.DeleteKey(QStringLiteral("\\A\\B")));
    EXPECT_FALSE(registry.DeleteKey(QStringLiteral("\\")));

    // The key that was open is gone: it can no longer be written.
    EXPECT_THROW(registry.WriteString(QStringLiteral("x"), QStringLiteral("y")), ERegistryException);
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\A"), false));
    QString value;
    ASSERT_TRUE(registry.ReadString(QStringLiteral("B"), value));
    EXPECT_EQ(value, QStringLiteral("value named like the key"));
    EXPECT_EQ(registry.GetKeyNames(), QStringList { QStringLiteral("BC") });
}

TEST_F(OxPlatformRegistry, AKeyOpenedReadOnlyRefusesWrites)
{
    TRegistry registry;
    // The key is created first, because a read-only open is to find an existing key. CloseKey then
    // returns to the root, so that the relative path below leads to the same key.
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\A"), true));
    registry.CloseKey();
    ASSERT_TRUE(registry.OpenKeyReadOnly(QStringLiteral("Software\\A")));
    EXPECT_THROW(registry.WriteString(QStringLiteral("x"), QStringLiteral("y")), ERegistryException);
    EXPECT_FALSE(registry.ValueExists(QStringLiteral("x")));
}

TEST_F(OxPlatformRegistry, AHiveThatCannotBeWrittenFailsLoudly)
{
    // A folder in the file's place cannot be replaced, whoever runs the test.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("current-user.ini")));
    TRegistry registry;
    // OpenKey reports the failure through its result. WriteString returns nothing that could be
    // checked and no key is open, so it must throw rather than lose the value silently.
    EXPECT_FALSE(registry.OpenKey(QStringLiteral("Software\\A"), true));
    EXPECT_THROW(registry.WriteString(QStringLiteral("x"), QStringLiteral("y")), ERegistryException);
}

TEST_F(OxPlatformRegistry, TheHiveFolderIsCreatedForTheUserAlone)
{
    // Neither "one" nor "two" exists yet, so opening a key has to create the whole chain of
    // folders before the file. The override below replaces the fixture's root for the rest of this
    // test.
    const QString nested = dir.filePath(QStringLiteral("one/two"));
    TOxScopedEnvironment moved(TRegistry::RootEnvironmentVariable, QFile::encodeName(nested));
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software"), true));
    EXPECT_TRUE(QFileInfo::exists(nested + QStringLiteral("/current-user.ini")));
    const auto permissions = QFileInfo(nested).permissions();
    // Group and others may not list the folder; the owner needs the execute bit, without which the
    // files inside could not be reached.
    EXPECT_FALSE(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
    EXPECT_TRUE(permissions & QFileDevice::ExeOwner);
}

TEST_F(OxPlatformRegistry, AHandEditedLineReadsAsText)
{
    QFile file(HiveFile(TRegRootKey::CurrentUser));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The section name has its backslash written as %5C, which makes it the key Software\Hand. A
    // value without a type prefix is text; dword: is followed by hexadecimal digits, so 0000002A
    // is 42; and "xyz" is no number, so that whole entry falls back to text instead of failing.
    file.write("[Software%5CHand]\nPlain=just text\nNumber=dword:0000002A\nBroken=dword:xyz\n");
    file.close();

    TRegistry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(QStringLiteral("Software\\Hand")));
    QString text;
    ASSERT_TRUE(registry.ReadString(QStringLiteral("Plain"), text));
    EXPECT_EQ(text, QStringLiteral("just text"));
    qint32 number = 0;
    ASSERT_TRUE(registry.ReadInteger(QStringLiteral("Number"), number));
    EXPECT_EQ(number, 42);
    ASSERT_TRUE(registry.ReadString(QStringLiteral("Broken"), text));
    EXPECT_EQ(text, QStringLiteral("dword:xyz"));
    // The file has no section for Software itself; the key exists because a key below it does.
    EXPECT_TRUE(registry.KeyExists(QStringLiteral("\\Software")));
}

// Each thread uses its own TRegistry on the same file. If a write loaded the hive, changed it and
// saved it without shutting out the other thread, it would wipe out what that one had saved in
// between.
TEST_F(OxPlatformRegistry, ThreadsWritingOneHiveLoseNothing)
{
    constexpr int WritesPerThread = 40;
    auto writer = [](const QString& prefix) {
        TRegistry registry;
        // A thread that cannot open the key just ends; the count below then falls short of 80 and
        // the test fails there.
        if (!registry.OpenKey(QStringLiteral("Software\\Shared"), true))
            return;
        for (int i = 0; i < WritesPerThread; ++i)
            registry.WriteInteger(prefix + QString::number(i), i);
    };
    // Different prefixes keep the threads from writing the same value, so 40 writes from each must
    // leave exactly 80 names.
    std::thread first(writer, QStringLiteral("first"));
    std::thread second(writer, QStringLiteral("second"));
    first.join();
    second.join();

    TRegistry reader;
    ASSERT_TRUE(reader.OpenKeyReadOnly(QStringLiteral("Software\\Shared")));
    EXPECT_EQ(reader.GetValueNames().size(), 2 * WritesPerThread);
    for (int i = 0; i < WritesPerThread; ++i) {
        // No thread writes -1, so it can only remain if the read did not deliver.
        qint32 a = -1;
        qint32 b = -1;
        EXPECT_TRUE(reader.ReadInteger(QStringLiteral("first") + QString::number(i), a));
        EXPECT_TRUE(reader.ReadInteger(QStringLiteral("second") + QString::number(i), b));
        EXPECT_EQ(a, i);
        EXPECT_EQ(b, i);
    }
}

// A plain TEST, since the fixture would set the very variable that has to be absent here.
TEST(OxPlatformRegistryPlaces, WithoutTheMovedRootTheHivesFollowXdg)
{
    QTemporaryDir dir;
    TOxScopedEnvironment noRoot(TRegistry::RootEnvironmentVariable, QByteArray());
    // A variable set to nothing still exists in the environment, so it is removed outright.
    qunsetenv(TRegistry::RootEnvironmentVariable);
    TOxScopedEnvironment home("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    // XDG_CONFIG_DIRS is a list separated by colons with the most important folder first, so sys1
    // comes before sys2.
    TOxScopedEnvironment system("XDG_CONFIG_DIRS",
        QFile::encodeName(dir.filePath(QStringLiteral("sys1")) + u':' + dir.filePath(QStringLiteral("sys2"))));

    // None of these folders exists yet: HiveFileName answers with the place where the hive would
    // be created.
    EXPECT_EQ(TRegistry::HiveFileName(TRegRootKey::CurrentUser),
        dir.filePath(QStringLiteral("home/Corvelle/registry/current-user.ini")));
    // The first system folder, unless a later one already holds the hive.
    EXPECT_EQ(TRegistry::HiveFileName(TRegRootKey::LocalMachine),
        dir.filePath(QStringLiteral("sys1/Corvelle/registry/local-machine.ini")));
    // sys1 still has no hive, so the file placed in sys2 must now be chosen although its folder
    // comes later. Otherwise an installed hive would be passed over for an empty place.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("sys2/Corvelle/registry"))));
    QFile installed(dir.filePath(QStringLiteral("sys2/Corvelle/registry/local-machine.ini")));
    ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
    // The prefix sz: marks a string and is not part of it, so the value reads as "machine".
    installed.write("[Software%5CClasses]\nName=sz:machine\n");
    installed.close();
    EXPECT_EQ(TRegistry::HiveFileName(TRegRootKey::LocalMachine), installed.fileName());

    TRegistry machine(TRegRootKey::LocalMachine);
    ASSERT_TRUE(machine.OpenKeyReadOnly(QStringLiteral("Software\\Classes")));
    QString value;
    ASSERT_TRUE(machine.ReadString(QStringLiteral("Name"), value));
    EXPECT_EQ(value, QStringLiteral("machine"));

    // A hive the user may not write (the superuser may write any file).
    ASSERT_TRUE(installed.setPermissions(QFileDevice::ReadOwner));
    OxGiveToUnprivilegedUser(dir.path());
    OxRunUnprivileged([&] {
        // Opening for writing is refused even though the key exists and nothing is to be created;
        // the read-only open at the end shows that the hive is still readable.
        EXPECT_FALSE(machine.OpenKey(QStringLiteral("\\Software\\Classes"), false));
        EXPECT_FALSE(machine.OpenKey(QStringLiteral("\\Software\\Other"), true));
        EXPECT_FALSE(machine.DeleteKey(QStringLiteral("\\Software\\Classes")));
        EXPECT_TRUE(machine.OpenKeyReadOnly(QStringLiteral("\\Software\\Classes")));
    });
    // The length is that of the text written above, so none of the refused calls cut or extended
    // the file.
    EXPECT_EQ(installed.size(), qint64(strlen("[Software%5CClasses]\nName=sz:machine\n")));
}
