/*
 * Tests an XML settings store that is found through a registration in the registry and holds a
 * tree of named keys with typed values. The usual path is Register, which creates or checks the
 * file and records its path, then Open, work on the keys below RootKey, and Save or Close. The
 * tests compare saved files byte for byte, feed in files made by other hands or damaged, and check
 * that a failed save leaves the old file on disk and the store open. The registry is redirected
 * into the fixture's temporary folder, so a test sees just its own registrations.
 */
#include "OxPlatformRegistry.h"
#include "OxStreams.h"
#include "OxStringList.h"
#include "OxTestSupport.h"
#include "OxTestVolumes.h"
#include "OxUBlobPacking.h"
#include "OxUExceptions.h"
#include "OxXMLStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <limits>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString StoreId = QStringLiteral("{04F7D838-5E63-4A86-B031-18B472B3660C}");
const QString OtherId = QStringLiteral("{77BE5099-C5CA-4FCC-B286-3CECFA4ED71A}");
// Ends in CR LF, as the store writes it. Comparisons with saved files are exact, so the line end
// matters.
const QString Header = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n");

// Gives an empty array both for a missing file and for an empty one; a test that must tell them
// apart has to check for existence itself.
QByteArray ReadFile(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERTs end only this helper. The calling test goes on, so its later checks fail too if the
// file could not be written.
void WriteFile(const QString& fileName, const QByteArray& bytes)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A store file with the given body inside the root element.
QByteArray StoreFile(const QString& body, const QString& id = StoreId)
{
    // The id is filled in before the body is joined on, so a percent sign in the body is not taken
    // for a placeholder. The hasKeys attribute is "False" whatever the body holds.
    return (Header + QStringLiteral("<Application id=\"%1\" hasKeys=\"False\">").arg(id) + body
        + QStringLiteral("</Application>"))
        .toUtf8();
}

class OxXMLStore : public ::testing::Test {
protected:
    void SetUp() override { ConfigureStore(store); }

    // Kept apart from SetUp so that a test can give a second store the same id and scope, and with
    // them the same registration.
    void ConfigureStore(TOxXMLStore& target) const
    {
        target.Scope = ssCurrentUser;
        target.SetID(StoreId);
        target.AppName = QStringLiteral("Corvelle");
        target.Author = QStringLiteral("HLV");
        target.Manufacturer = QStringLiteral("HLV");
        target.Subject = QStringLiteral("Knowledge collector");
        target.Title = QStringLiteral("Corvelle");
        target.Version = QStringLiteral("2.0");
        target.SetOptions(xsoNodeAutoIndent);
    }

    QString FilePath(const QString& name = QStringLiteral("Corvelle.xto")) const { return dir.filePath(name); }

    // Registers and opens the store on a file holding the given body.
    void OpenWithBody(const QString& body)
    {
        // Written before Register, which would otherwise create an empty store at this path.
        WriteFile(FilePath(), StoreFile(body));
        store.Register(FilePath());
        ASSERT_TRUE(store.Open());
    }

    // Close(true) saves first, so this is a round trip through the file. Look keys up again
    // afterwards rather than keep pointers from before.
    void Reopen()
    {
        store.Close(true);
        ASSERT_TRUE(store.Open());
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the key is
    // missing, the caller gets a registry object on which no key was opened.
    TRegistry Registration() const
    {
        TRegistry registry;
        EXPECT_TRUE(registry.OpenKeyReadOnly(QStringLiteral("Software\\XSTO\\") + StoreId));
        return registry;
    }

    bool RegisteredHasChildren() const
    {
        bool value = false;
        EXPECT_TRUE(Registration().ReadBool(QStringLiteral("HasChildren"), value));
        return value;
    }

    // Must be declared before registryRoot, whose initializer asks it for a path, and before the
    // store, which is then destroyed before the folder is removed.
    QTemporaryDir dir;
    TOxScopedEnvironment registryRoot { TRegistry::RootEnvironmentVariable,
        QFile::encodeName(dir.filePath(QStringLiteral("registry"))) };
    TOxXMLStore store;
};

} // namespace

TEST_F(OxXMLStore, RegisteringAMissingFileCreatesTheEmptyStoreText)
{
    store.Register(FilePath());
    // The text of a newly created file is compact and has no line end after the root, even though
    // auto indent is set. Files written by Save do end in CR LF.
    EXPECT_EQ(ReadFile(FilePath()),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                   "<Application id=\"{04F7D838-5E63-4A86-B031-18B472B3660C}\" hasKeys=\"False\"/>"));
    const auto othersMayRead
        = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // A new store file must be closed to group and others. A file that already exists keeps its
    // own permissions, as a later test shows.
    EXPECT_FALSE(QFileInfo(FilePath()).permissions() & othersMayRead);
    EXPECT_TRUE(store.IsRegistered());
    EXPECT_FALSE(store.IsOpen());
}

TEST_F(OxXMLStore, ANewStoreSavesInTheFileLayout)
{
    store.Register(FilePath());
    ASSERT_TRUE(store.Open());
    store.RootKey()->WriteString(QStringLiteral("Greeting"), QStringLiteral("Hello"));
    // Creates both levels of the path and returns the innermost key. Main has no values of its
    // own, yet it is saved with an empty Values element, just as Window gets an empty Keys
    // element.
    TOxXMLKey* window = store.RootKey()->OpenKey(QStringLiteral("Main\\Window"), true);
    ASSERT_NE(window, nullptr);
    window->WriteInteger(QStringLiteral("Left"), 10);
    window->WriteBool(QStringLiteral("Visible"), true);
    store.Save();

    EXPECT_EQ(ReadFile(FilePath()),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                   "<Application id=\"{04F7D838-5E63-4A86-B031-18B472B3660C}\" hasKeys=\"False\">\r\n"
                   "  <Values>\r\n"
                   "    <Value name=\"Greeting\" type=\"String\">Hello</Value>\r\n"
                   "  </Values>\r\n"
                   "  <Keys>\r\n"
                   "    <Key name=\"Main\">\r\n"
                   "      <Values/>\r\n"
                   "      <Keys>\r\n"
                   "        <Key name=\"Window\">\r\n"
                   "          <Values>\r\n"
                   "            <Value name=\"Left\" type=\"Integer\">10</Value>\r\n"
                   "            <Value name=\"Visible\" type=\"Boolean\">True</Value>\r\n"
                   "          </Values>\r\n"
                   "          <Keys/>\r\n"
                   "        </Key>\r\n"
                   "      </Keys>\r\n"
                   "    </Key>\r\n"
                   "  </Keys>\r\n"
                   "</Application>\r\n"));

    // Without auto indent the line breaks between elements disappear, while the one after the
    // header and the one at the end stay.
    store.SetOptions({});
    store.Save();
    EXPECT_EQ(ReadFile(FilePath()),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                   "<Application id=\"{04F7D838-5E63-4A86-B031-18B472B3660C}\" hasKeys=\"False\"><Values>"
                   "<Value name=\"Greeting\" type=\"String\">Hello</Value></Values><Keys><Key name=\"Main\">"
                   "<Values/><Keys><Key name=\"Window\"><Values><Value name=\"Left\" type=\"Integer\">10</Value>"
                   "<Value name=\"Visible\" type=\"Boolean\">True</Value></Values><Keys/></Key></Keys></Key>"
                   "</Keys></Application>\r\n"));

    store.SetOptions(xsoNodeAutoIndent);
    // The new indent shows in GetXML at once, without saving. A key's text starts at the left
    // margin whatever its depth and has no line end; the root's text begins with the XML header.
    store.SetNodeIndentStr(QStringLiteral("\t"));
    EXPECT_EQ(window->GetXML(),
        QStringLiteral("<Key name=\"Window\">\r\n\t<Values>\r\n"
                       "\t\t<Value name=\"Left\" type=\"Integer\">10</Value>\r\n"
                       "\t\t<Value name=\"Visible\" type=\"Boolean\">True</Value>\r\n"
                       "\t</Values>\r\n\t<Keys/>\r\n</Key>"));
    EXPECT_TRUE(store.RootKey()->GetXML().startsWith(Header + QStringLiteral("<Application ")));
    EXPECT_TRUE(store.RootKey()->GetXML().contains(QStringLiteral("\r\n\t<Values>\r\n\t\t<Value name=\"Greeting\"")));
}

TEST_F(OxXMLStore, RegistrationHoldsTheDescriptionAndIsReadBack)
{
    store.Comments = QStringLiteral("comments");
    store.Keywords = QStringLiteral("k1 k2");
    // A quarter is exact in binary, so the value can be compared for equality after its trip
    // through the registry.
    store.ReleaseDate = TOxDateTime(45000.25);
    store.Register(FilePath());

    TRegistry registry = Registration();
    QString text;
    ASSERT_TRUE(registry.ReadString(QStringLiteral("XSTOPath"), text));
    EXPECT_EQ(text, FilePath());
    ASSERT_TRUE(registry.ReadString(QStringLiteral("Application"), text));
    EXPECT_EQ(text, QStringLiteral("Corvelle"));
    double releaseDate = 0;
    ASSERT_TRUE(registry.ReadDateTime(QStringLiteral("ReleaseDate"), releaseDate));
    EXPECT_EQ(releaseDate, 45000.25);
    EXPECT_FALSE(RegisteredHasChildren());

    // Gets only the scope and the id, the latter in lower case. The path and the descriptive
    // fields must come from the registration, which is found whatever the case of the id.
    TOxXMLStore other;
    other.Scope = ssCurrentUser;
    other.SetID(StoreId.toLower());
    ASSERT_TRUE(other.ReadRegistration());
    EXPECT_EQ(other.FilePath(), FilePath());
    EXPECT_EQ(other.AppName, QStringLiteral("Corvelle"));
    EXPECT_EQ(other.Author, QStringLiteral("HLV"));
    EXPECT_EQ(other.Comments, QStringLiteral("comments"));
    EXPECT_EQ(other.Keywords, QStringLiteral("k1 k2"));
    EXPECT_EQ(other.Manufacturer, QStringLiteral("HLV"));
    EXPECT_EQ(other.ReleaseDate, TOxDateTime(45000.25));
    EXPECT_EQ(other.Subject, QStringLiteral("Knowledge collector"));
    EXPECT_EQ(other.Title, QStringLiteral("Corvelle"));
    EXPECT_EQ(other.Version, QStringLiteral("2.0"));
    EXPECT_FALSE(other.IsOpen());
}

TEST_F(OxXMLStore, IsRegisteredNeedsTheKeyThePathAndTheFile)
{
    EXPECT_FALSE(store.IsRegistered());
    // Without a registration Open answers false instead of raising. Files with the wrong content
    // are the ones that raise.
    EXPECT_FALSE(store.Open());
    store.Register(FilePath());
    EXPECT_TRUE(store.IsRegistered());
    // The registry key is still there, but a path that leads nowhere does not count as registered.
    QFile::remove(FilePath());
    EXPECT_FALSE(store.IsRegistered());
    EXPECT_FALSE(store.Open());

    store.Register(FilePath());
    store.Unregister();
    EXPECT_FALSE(store.IsRegistered());
    EXPECT_FALSE(TRegistry().KeyExists(QStringLiteral("Software\\XSTO\\") + StoreId));
    // Only the store's own key is removed; the branch that it shares with other stores stays.
    EXPECT_TRUE(TRegistry().KeyExists(QStringLiteral("Software\\XSTO")));
}

TEST_F(OxXMLStore, AStoreWithoutScopeOrIdIsNeverRegistered)
{
    TOxXMLStore unscoped;
    unscoped.SetID(StoreId);
    // The file is created even though the store has no scope, but nothing is recorded, so it
    // cannot be opened afterwards.
    unscoped.Register(FilePath());
    EXPECT_TRUE(QFileInfo::exists(FilePath()));
    EXPECT_FALSE(unscoped.IsRegistered());
    EXPECT_FALSE(unscoped.Open());

    TOxXMLStore blankId;
    blankId.Scope = ssCurrentUser;
    blankId.Register(dir.filePath(QStringLiteral("blank.xto")));
    // With no id to name a key of its own, neither call may touch the shared branch, which the
    // last check finds absent.
    blankId.Unregister();
    EXPECT_FALSE(blankId.IsRegistered());
    EXPECT_FALSE(TRegistry().KeyExists(QStringLiteral("Software\\XSTO")));
}

TEST_F(OxXMLStore, TheLocalMachineScopeRegistersInItsHive)
{
    // Both hives lie below the redirected registry root. Open must look in the hive of the scope
    // in use, and the current user's must stay empty.
    store.Scope = ssLocalMachine;
    store.Register(FilePath());
    EXPECT_TRUE(TRegistry(TRegRootKey::LocalMachine).KeyExists(QStringLiteral("Software\\XSTO\\") + StoreId));
    EXPECT_FALSE(TRegistry(TRegRootKey::CurrentUser).KeyExists(QStringLiteral("Software\\XSTO\\") + StoreId));
    EXPECT_TRUE(store.Open());
}

TEST_F(OxXMLStore, ValuesSurviveSavingAndOpeningAgain)
{
    QString hundredLetters(100, u'x');
    // These texts are easily damaged in XML or in quoted-printable: empty and blank ones, padding,
    // bare CR and LF, equals signs, lines that need breaking and characters beyond 16 bits. The
    // last one looks like an escape and must not be decoded once too often.
    const QStringList strings { QString(), QStringLiteral(" "), QStringLiteral("  \t "), QStringLiteral("\r\n"),
        QStringLiteral("\n"), QStringLiteral("a=b"), hundredLetters, QStringLiteral(" padded "),
        QStringLiteral("line one\r\nline two\nline three\r"), QStringLiteral("<&>\"' ]]> \u00FC\u20AC\U0001F600"),
        QStringLiteral("tab\tat end\t"), QStringLiteral("=3D not an escape") };
    const QList<int> integers { 0, -5, std::numeric_limits<int>::max(), std::numeric_limits<int>::min() };

    store.Register(FilePath());
    ASSERT_TRUE(store.Open());
    // Quotes and angle brackets in a key name must be escaped in the attribute. The name contains
    // no slash or backslash, so it is a single key.
    TOxXMLKey* key = store.RootKey()->OpenKey(QStringLiteral("Values \"quoted\" <&>"), true);
    for (int i = 0; i < strings.size(); ++i)
        key->WriteString(QStringLiteral("s%1").arg(i), strings[i]);
    for (int i = 0; i < integers.size(); ++i)
        key->WriteInteger(QStringLiteral("i%1").arg(i), integers[i]);
    key->WriteBool(QStringLiteral("yes"), true);
    key->WriteBool(QStringLiteral("no"), false);
    Reopen();

    key = store.RootKey()->OpenKey(QStringLiteral("values \"QUOTED\" <&>"), false);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetName(), QStringLiteral("Values \"quoted\" <&>"));
    for (int i = 0; i < strings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(key->ReadString(QStringLiteral("s%1").arg(i)), strings[i]);
    }
    for (int i = 0; i < integers.size(); ++i)
        EXPECT_EQ(key->ReadInteger(QStringLiteral("I%1").arg(i)), integers[i]);
    EXPECT_TRUE(key->ReadBool(QStringLiteral("yes")));
    EXPECT_FALSE(key->ReadBool(QStringLiteral("no")));
}

TEST_F(OxXMLStore, AStringIsStoredQuotedPrintable)
{
    store.Register(FilePath());
    ASSERT_TRUE(store.Open());
    store.RootKey()->WriteString(QStringLiteral("Equation"), QStringLiteral("a=b"));
    // A hundred letters are too long for one quoted-printable line and are split into 73 and 27,
    // with an equals sign marking the soft break.
    store.RootKey()->WriteString(QStringLiteral("Long"), QString(100, u'x'));
    store.Save();
    const QByteArray file = ReadFile(FilePath());
    EXPECT_TRUE(file.contains("<Value name=\"Equation\" type=\"String\">a=3Db</Value>"));
    // The soft line break's CR is kept as a reference so that it reads back as stored.
    EXPECT_TRUE(file.contains(QByteArray(73, 'x') + "=&#xD;\n" + QByteArray(27, 'x') + "</Value>"));
    EXPECT_EQ(store.RootKey()->ReadString(QStringLiteral("Equation")), QStringLiteral("a=b"));
}

TEST_F(OxXMLStore, WritingAnotherTypeReplacesTheTypeAndReadsCheckIt)
{
    store.Register(FilePath());
    ASSERT_TRUE(store.Open());
    TOxXMLKey* root = store.RootKey();
    root->WriteString(QStringLiteral("Count"), QStringLiteral("three"));
    // The differing case must find the existing value and change it to an Integer rather than add
    // a second one.
    root->WriteInteger(QStringLiteral("count"), 3);
    EXPECT_EQ(root->ReadInteger(QStringLiteral("Count")), 3);
    // The message names the type that is stored, followed by the one that was asked for.
    EXPECT_EQ(OxMessageOf<Exception>([&] { root->ReadString(QStringLiteral("Count")); }),
        QStringLiteral(
            "Value type mismatch.\r\nAn attempt has been made to read a value of type \"Integer\" as string."));
    EXPECT_EQ(OxMessageOf<Exception>([&] { root->ReadBool(QStringLiteral("Count")); }),
        QStringLiteral(
            "Value type mismatch.\r\nAn attempt has been made to read a value of type \"Integer\" as boolean."));
    root->WriteBool(QStringLiteral("Flag"), true);
    EXPECT_EQ(OxMessageOf<Exception>([&] { root->ReadInteger(QStringLiteral("Flag")); }),
        QStringLiteral(
            "Value type mismatch.\r\nAn attempt has been made to read a value of type \"Boolean\" as integer."));
    EXPECT_EQ(OxMessageOf<Exception>([&] { root->ReadInteger(QStringLiteral("Missing")); }),
        QStringLiteral("Value \"Missing\" was not found in this key."));

    // The two start values are there to show that a failed Try call leaves its output argument
    // alone, both for a wrong type and for a missing value.
    QString text = QStringLiteral("kept");
    int number = 7;
    EXPECT_FALSE(root->TryReadString(QStringLiteral("Count"), text));
    EXPECT_FALSE(root->TryReadString(QStringLiteral("Missing"), text));
    EXPECT_FALSE(root->TryReadInteger(QStringLiteral("Flag"), number));
    EXPECT_EQ(text, QStringLiteral("kept"));
    EXPECT_EQ(number, 7);
    EXPECT_TRUE(root->TryReadInteger(QStringLiteral("COUNT"), number));
    EXPECT_EQ(number, 3);
    EXPECT_TRUE(root->ValueExists(QStringLiteral("flag")));
    EXPECT_FALSE(root->ValueExists(QStringLiteral("Missing")));
}

TEST_F(OxXMLStore, BooleanTextsReadAsTheFormatSays)
{
    // Numbers are true when above zero, so 2.5 is true and -1 is false. The words are accepted in
    // each of the letter cases listed.
    const struct {
        const char* text;
        bool expected;
    } cases[] = { { "1", true }, { "0", false }, { "2.5", true }, { "-1", false }, { "True", true }, { "TRUE", true },
        { "true", true }, { "False", false }, { "false", false } };
    QString values;
    // Names the values b0 to b8 after their place in the table. The texts are put into the file
    // directly, because WriteBool writes only its own form.
    for (int i = 0; i < int(std::size(cases)); ++i)
        values += QStringLiteral("<Value name=\"b%1\" type=\"Boolean\">%2</Value>").arg(i).arg(cases[i].text);
    OpenWithBody(QStringLiteral("<Values>") + values + QStringLiteral("</Values>"));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(store.RootKey()->ReadBool(QStringLiteral("b%1").arg(i)), cases[i].expected);
    }
}

TEST_F(OxXMLStore, RawAndEscapedEightBitStringsReadAsWritten)
{
    // Written by hand or by another program: characters outside ASCII
    // unescaped, or escaped as UTF-8 or as Windows-1252 bytes.
    const QString expected = QStringLiteral("M\u00FCller 5\u20AC");
    OpenWithBody(QStringLiteral("<Values><Value name=\"raw\" type=\"String\">M\u00FCller 5\u20AC</Value>"
                                "<Value name=\"utf8\" type=\"String\">M=C3=BCller 5=E2=82=AC</Value>"
                                "<Value name=\"cp1252\" type=\"String\">M=FCller 5=80</Value></Values>"));
    // In Windows-1252 the byte FC is the u with two dots and 80 is the euro sign. The sequence =FC
    // before a plain letter is not valid UTF-8, which is what tells the two escaped forms apart.
    for (const char* name : { "raw", "utf8", "cp1252" })
        EXPECT_EQ(store.RootKey()->ReadString(QLatin1String(name)), expected) << name;
    TOxStringList values;
    store.RootKey()->GetValues(values);
    // GetValues hands out decoded text in the form name=text.
    EXPECT_EQ(values.Get(0), QStringLiteral("raw=") + expected);
}

TEST_F(OxXMLStore, UnreadableTextsOfTheRootRaiseOrAnswerFalse)
{
    // Values directly below the root are not checked on opening: the store loads with both and
    // raises only when they are read. The same faults in a child key make the file invalid, as a
    // later test shows.
    OpenWithBody(QStringLiteral("<Values><Value name=\"n\" type=\"Integer\">1.5</Value>"
                                "<Value name=\"s\" type=\"String\">bad =ZZ escape</Value></Values>"));
    EXPECT_THROW(store.RootKey()->ReadInteger(QStringLiteral("n")), EConvertError);
    EXPECT_THROW(store.RootKey()->ReadString(QStringLiteral("s")), EConvertError);
    int number = 0;
    QString text;
    // The Try forms turn the conversion error into false.
    EXPECT_FALSE(store.RootKey()->TryReadInteger(QStringLiteral("n"), number));
    EXPECT_FALSE(store.RootKey()->TryReadString(QStringLiteral("s"), text));
}

TEST_F(OxXMLStore, KeyPathsSplitAtBackslashesOrElseAtSlashes)
{
    store.Register(FilePath());
    ASSERT_TRUE(store.Open());
    TOxXMLKey* root = store.RootKey();
    // With a backslash in the path only backslashes separate, so the slash becomes part of the
    // name b/c.
    TOxXMLKey* mixed = root->OpenKey(QStringLiteral("a\\b/c"), true);
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->GetName(), QStringLiteral("b/c"));
    EXPECT_EQ(mixed->Parent()->GetName(), QStringLiteral("a"));
    // Here there is no backslash, so the slashes separate. Key a has a child named b/c but none
    // named b, and nothing may be created.
    EXPECT_EQ(root->OpenKey(QStringLiteral("a/b/c"), false), nullptr);

    TOxXMLKey* slashed = root->OpenKey(QStringLiteral("a/b/c"), true);
    ASSERT_NE(slashed, nullptr);
    EXPECT_EQ(slashed->GetName(), QStringLiteral("c"));
    EXPECT_EQ(root->OpenKey(QStringLiteral("A\\B\\C"), false), slashed);
    // Empty parts made by leading, doubled or trailing backslashes are skipped.
    EXPECT_EQ(root->OpenKey(QStringLiteral("\\a\\\\b\\c\\"), false), slashed);
    // A blank path means the key itself, also when creation is asked for.
    EXPECT_EQ(root->OpenKey(QStringLiteral("  "), false), root);
    EXPECT_EQ(slashed->OpenKey(QString(), true), slashed);
    EXPECT_EQ(root->OpenKey(QStringLiteral("a\\missing"), false), nullptr);
    ASSERT_EQ(root->GetKeyCount(), 1);
    // Key a now holds two children, b/c from the first path and b from the second.
    EXPECT_EQ(root->GetKey(0)->GetKeyCount(), 2);
    // AddKey takes a path as well and returns the existing key instead of adding a twin.
    EXPECT_EQ(root->AddKey(QStringLiteral("A/B")), root->OpenKey(QStringLiteral("a\\b"), false));
    EXPECT_EQ(root->GetKey(0)->GetKeyCount(), 2);
}

TEST_F(OxXMLStore, AFileOfAnotherStoreIsRefused)
{
    WriteFile(FilePath(), StoreFile(QString(), OtherId));
    const QString foreign = QStringLiteral("The file registered with XSTO does not belong to this application.");
    EXPECT_EQ(OxMessageOf<Exception>([&] { store.Register(FilePath()); }), foreign);
    // The id is compared before anything is recorded, so a refused file leaves no registration.
    EXPECT_FALSE(store.IsRegistered());

    // Registered by hand, the file is refused on opening and the store stays closed.
    WriteFile(FilePath(), StoreFile(QString()));
    // Registered while the file still has the right id; the foreign content is put in its place
    // afterwards.
    store.Register(FilePath());
    WriteFile(FilePath(), StoreFile(QString(), OtherId));
    EXPECT_EQ(OxMessageOf<Exception>([&] { store.Open(); }), foreign);
    EXPECT_FALSE(store.IsOpen());
    // A refused file must not leave a half-opened store, so the keys raise as they do in a store
    // that was never opened.
    EXPECT_EQ(OxMessageOf<Exception>([&] { store.RootKey()->GetKeyCount(); }), TOxXMLStore::InvalidKeyMessage);
}

TEST_F(OxXMLStore, InvalidFilesAreRefusedWithTheFileName)
{
    // The message gives the name of the file without its folder.
    const QString invalid = QStringLiteral("The file \"Corvelle.xto\" is not a valid XSTO file.");
    // The faulty values sit in a child key, since those directly below the root are not checked
    // when the file is loaded.
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        { "not XML", QByteArray("<Application id=") },
        { "empty file", QByteArray() },
        { "id that is no GUID", StoreFile(QString(), QStringLiteral("04F7D838")) },
        { "unknown type",
            StoreFile(QStringLiteral("<Keys><Key name=\"k\"><Values><Value name=\"a\" type=\"Long\">1</Value>"
                                     "</Values></Key></Keys>")) },
        { "Integer that is no number",
            StoreFile(QStringLiteral("<Keys><Key name=\"k\"><Values><Value name=\"a\" type=\"Integer\">abc</Value>"
                                     "</Values></Key></Keys>")) },
        { "empty Float",
            StoreFile(QStringLiteral("<Keys><Key name=\"k\"><Values><Value name=\"a\" type=\"Float\"/>"
                                     "</Values></Key></Keys>")) },
        { "DateTime of another form",
            StoreFile(QStringLiteral("<Keys><Key name=\"k\"><Values><Value name=\"a\" type=\"DateTime\">"
                                     "2024-01-02T03:04:05</Value></Values></Key></Keys>")) },
        { "Boolean word",
            StoreFile(QStringLiteral("<Keys><Key name=\"k\"><Values><Value name=\"a\" type=\"Boolean\">yes</Value>"
                                     "</Values></Key></Keys>")) },
        { "value without name",
            StoreFile(QStringLiteral("<Keys><Key name=\"k\"><Values><Value type=\"String\">x</Value>"
                                     "</Values></Key></Keys>")) },
        { "other element among values",
            StoreFile(QStringLiteral("<Keys><Key name=\"k\"><Values><Item name=\"a\" type=\"String\">x</Item>"
                                     "</Values></Key></Keys>")) },
        { "child key of another name", StoreFile(QStringLiteral("<Keys><key name=\"k\"/></Keys>")) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so that no document loaded earlier can hide a fault.
        TOxXMLStore fresh;
        ConfigureStore(fresh);
        // Register would refuse the damaged file, so a good one is registered first and then
        // overwritten. This also clears away the file of the previous case.
        WriteFile(FilePath(), StoreFile(QString()));
        fresh.Register(FilePath());
        WriteFile(FilePath(), c.file);
        // Child keys are checked when they are first read.
        EXPECT_EQ(OxMessageOf<Exception>([&] {
            // Files broken as a whole are to raise here, the others in the next call; the test
            // accepts either place.
            fresh.Open();
            fresh.RootKey()->GetKeyCount();
        }),
            invalid);
    }
}

TEST_F(OxXMLStore, RegisteringChecksAnExistingFile)
{
    const QString invalid = QStringLiteral("The file \"Corvelle.xto\" is not a valid XSTO file.");
    WriteFile(FilePath(), "no xml");
    EXPECT_EQ(OxMessageOf<Exception>([&] { store.Register(FilePath()); }), invalid);
    // Well-formed XML, but without an id it is not a store file.
    WriteFile(FilePath(), (Header + QStringLiteral("<Application hasKeys=\"True\"/>")).toUtf8());
    EXPECT_EQ(OxMessageOf<Exception>([&] { store.Register(FilePath()); }), invalid);
    // An id in lower case is accepted. The hasKeys attribute is believed without looking for
    // children, and it goes into the registration as HasChildren.
    WriteFile(FilePath(),
        (Header + QStringLiteral("<Application id=\"%1\" hasKeys=\"True\"/>").arg(StoreId.toLower())).toUtf8());
    store.Register(FilePath());
    EXPECT_TRUE(store.HasKeys());
    EXPECT_TRUE(RegisteredHasChildren());
}

TEST_F(OxXMLStore, TheRegistrationFollowsTheRootsFirstAndLastChildKey)
{
    store.Register(FilePath());
    ASSERT_TRUE(store.Open());
    EXPECT_FALSE(RegisteredHasChildren());
    // Creates two levels, but only the root's own children matter to the registration. It changes
    // with the first one added and the last one removed, so deleting One while Two exists leaves
    // it true.
    store.RootKey()->OpenKey(QStringLiteral("One\\Deep"), true);
    EXPECT_TRUE(RegisteredHasChildren());
    store.RootKey()->AddKey(QStringLiteral("Two"));
    store.RootKey()->DeleteKey(QStringLiteral("One"));
    EXPECT_TRUE(RegisteredHasChildren());
    store.RootKey()->DeleteKey(QStringLiteral("two"));
    EXPECT_FALSE(RegisteredHasChildren());
    EXPECT_FALSE(store.HasKeys());

    // Closed, the store answers what the registration says.
    store.RootKey()->AddKey(QStringLiteral("Three"));
    store.Close(true);
    // The document is no longer loaded, so this answer rests on the registration that was updated
    // when Three was added.
    EXPECT_TRUE(store.HasKeys());
    EXPECT_TRUE(store.ReadRegistration());
    EXPECT_TRUE(store.HasKeys());
}

TEST_F(OxXMLStore, KeysOfAClosedStoreRaise)
{
    const QString invalidKey = QStringLiteral("An attempt has been made to access a value in an invalid key.\r\n"
                                              "Make sure the XML Store has been open before accessing keys and values "
                                              "of the store.");
    // RootKey gives a usable object even for a closed store. It is the operations on it that
    // raise, and they raise the same message for reading, writing and deleting.
    TOxXMLKey* root = store.RootKey();
    const std::function<void()> operations[] = {
        [&] { root->GetKeyCount(); },
        [&] { root->OpenKey(QStringLiteral("a"), true); },
        [&] { root->ValueExists(QStringLiteral("a")); },
        [&] { root->ReadString(QStringLiteral("a")); },
        [&] { root->WriteInteger(QStringLiteral("a"), 1); },
        [&] { root->DeleteKey(QStringLiteral("a")); },
        [&] { root->GetXML(); },
    };
    for (const auto& operation : operations)
        EXPECT_EQ(OxMessageOf<Exception>(operation), invalidKey);
    // Asks nothing of the document, so it answers false instead of raising.
    EXPECT_FALSE(store.HasKeys());
    // The root's name comes from AppName and is therefore available while the store is closed.
    EXPECT_EQ(root->GetName(), QStringLiteral("Corvelle"));
}

TEST_F(OxXMLStore, RenamingAKeyRefusesASiblingsName)
{
    store.Register(FilePath());
    ASSERT_TRUE(store.Open());
    TOxXMLKey* first = store.RootKey()->AddKey(QStringLiteral("First"));
    store.RootKey()->AddKey(QStringLiteral("Second"));
    // Siblings are compared without regard to case, so SECOND clashes with Second.
    EXPECT_EQ(OxMessageOf<Exception>([&] { first->SetName(QStringLiteral("SECOND")); }),
        QStringLiteral("A key with the name \"SECOND\" already exists. Please choose a different name."));
    // Changing only the case of a key's own name is allowed; the check must not count the key as
    // its own sibling.
    first->SetName(QStringLiteral("FIRST"));
    first->SetName(QStringLiteral("Third"));
    EXPECT_EQ(store.RootKey()->OpenKey(QStringLiteral("third"), false), first);
    // The root has no name of its own in the file, so renaming it sets AppName.
    store.RootKey()->SetName(QStringLiteral("Renamed"));
    EXPECT_EQ(store.AppName, QStringLiteral("Renamed"));
}

TEST_F(OxXMLStore, AKeyWithoutNameStopsASearch)
{
    OpenWithBody(QStringLiteral("<Keys><Key/></Keys>"));
    // A key without a name is loaded and counted. Only a search by name, which has to read the
    // attribute, raises.
    EXPECT_EQ(store.RootKey()->GetKeyCount(), 1);
    EXPECT_EQ(OxMessageOf<Exception>([&] { store.RootKey()->OpenKey(QStringLiteral("x"), false); }),
        QStringLiteral("ERROR: Node does not have a name attribute."));
}

TEST_F(OxXMLStore, DeletingKeysRemovesThemFromTheFile)
{
    store.Register(FilePath());
    ASSERT_TRUE(store.Open());
    store.RootKey()->OpenKey(QStringLiteral("Keep\\Inner"), true);
    store.RootKey()->OpenKey(QStringLiteral("Drop\\Inner"), true)->WriteInteger(QStringLiteral("x"), 1);
    // A path whose last part does not exist deletes nothing, least of all the Drop it passes
    // through.
    store.RootKey()->DeleteKey(QStringLiteral("Drop\\Missing"));
    // An empty path means the key itself in OpenKey, but here it does nothing, so a key cannot
    // delete itself this way.
    store.RootKey()->DeleteKey(QString());
    EXPECT_EQ(store.RootKey()->GetKeyCount(), 2);
    store.RootKey()->DeleteKey(QStringLiteral("drop"));
    // One child is left, so 0 is the only valid index.
    EXPECT_THROW(store.RootKey()->DeleteKeyAt(1), EListError);
    EXPECT_THROW(store.RootKey()->GetKey(-1), EListError);
    store.RootKey()->GetKey(0)->DeleteKeyAt(0);
    Reopen();
    ASSERT_EQ(store.RootKey()->GetKeyCount(), 1);
    EXPECT_EQ(store.RootKey()->GetKey(0)->GetName(), QStringLiteral("Keep"));
    EXPECT_EQ(store.RootKey()->GetKey(0)->GetKeyCount(), 0);
    EXPECT_FALSE(ReadFile(FilePath()).contains("Drop"));
}

TEST_F(OxXMLStore, ValueListsGoInAndComeOut)
{
    // Binary values are kept compressed and in base64; GetValues returns them unpacked.
    const QString binary = CompressToBase64(QByteArray("unpacked text"));
    OpenWithBody(QStringLiteral("<Values><Value name=\"Blob\" type=\"Binary\">%1</Value>"
                                "<Value name=\"Broken\" type=\"Binary\">not packed</Value>"
                                "<Value name=\"When\" type=\"DateTime\">2024-01-02 03:04:05</Value>"
                                "<Value name=\"Any\" type=\"Variant\">v</Value></Values>")
                     .arg(binary));
    TOxStringList list;
    // Must be gone afterwards, as GetValues replaces the content of the list.
    list.Add(QStringLiteral("stale"));
    store.RootKey()->GetValues(list);
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.Get(0), QStringLiteral("Blob=unpacked text"));
    // A binary value that cannot be unpacked comes out empty and does not stop the rest of the
    // list.
    EXPECT_EQ(list.Get(1), QStringLiteral("Broken="));
    EXPECT_EQ(list.Get(2), QStringLiteral("When=2024-01-02 03:04:05"));
    EXPECT_EQ(list.Get(3), QStringLiteral("Any=v"));

    TOxStringList settings;
    settings.Add(QStringLiteral("Dictionary=en_US"));
    settings.Add(QStringLiteral("Equation=a=b"));
    // A line without an equals sign has no name to store under and is skipped, so three lines go
    // in and two come out. Equation=a=b is split at its first equals sign.
    settings.Add(QStringLiteral("no separator"));
    TOxXMLKey* key = store.RootKey()->OpenKey(QStringLiteral("SpellChecker"), true);
    key->WriteValues(settings);
    TOxStringList read;
    key->GetValues(read);
    ASSERT_EQ(read.GetCount(), 2);
    EXPECT_EQ(read.Get(0), QStringLiteral("Dictionary=en_US"));
    EXPECT_EQ(read.Get(1), QStringLiteral("Equation=a=b"));
}

TEST_F(OxXMLStore, AFileWithOtherLayoutLoadsAndIsCompleted)
{
    // Differs from the store's own layout in several ways: LF line ends, a comment, swapped
    // attributes, a lower case id and no Values elements.
    WriteFile(FilePath(),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- hand made -->\n"
                   "<Application hasKeys=\"False\" id=\"{04f7d838-5e63-4a86-b031-18b472b3660c}\">\n"
                   "\t<Keys>\n\t\t<Key name=\"K\"><Keys/></Key>\n\t</Keys>\n</Application>\n"));
    store.Register(FilePath());
    ASSERT_TRUE(store.Open());
    ASSERT_NE(store.RootKey()->OpenKey(QStringLiteral("K"), false), nullptr);
    store.Save();
    // Saving writes the header and indentation in the store's form, puts id first and adds the
    // missing Values and Keys, but keeps the comment and the case of the id.
    EXPECT_EQ(ReadFile(FilePath()),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<!-- hand made -->\r\n"
                   "<Application id=\"{04f7d838-5e63-4a86-b031-18b472b3660c}\" hasKeys=\"False\">\r\n"
                   "  <Values/>\r\n  <Keys>\r\n    <Key name=\"K\">\r\n      <Values/>\r\n      <Keys/>\r\n"
                   "    </Key>\r\n  </Keys>\r\n</Application>\r\n"));
}

TEST_F(OxXMLStore, ChangingTheIdReachesTheLoadedDocument)
{
    store.Register(FilePath());
    ASSERT_TRUE(store.Open());
    // An id that differs only in case is the same id, so the present spelling stays.
    store.SetID(StoreId.toLower());
    EXPECT_EQ(store.GetID(), StoreId);
    // A really different id must reach the loaded document too. Otherwise the saved file would
    // carry the old one and be refused as foreign at the next opening.
    store.SetID(OtherId);
    store.Save();
    EXPECT_TRUE(ReadFile(FilePath()).contains(OtherId.toUtf8()));
}

TEST_F(OxXMLStore, OpenAtMovesTheStoreToAnotherFile)
{
    const QString firstFile = FilePath(QStringLiteral("first.xto"));
    const QString secondFile = FilePath(QStringLiteral("second.xto"));
    // Creates the file where needed, registers it and opens it in one call.
    ASSERT_TRUE(store.OpenAt(firstFile));
    store.RootKey()->WriteString(QStringLiteral("Where"), QStringLiteral("first"));
    // Closes without saving, so this value never reaches the file.
    store.Close(false);

    ASSERT_TRUE(store.OpenAt(secondFile));
    EXPECT_EQ(store.FilePath(), secondFile);
    EXPECT_FALSE(store.RootKey()->ValueExists(QStringLiteral("Where")));
    QString registered;
    ASSERT_TRUE(Registration().ReadString(QStringLiteral("XSTOPath"), registered));
    // The registration follows the move, so a later plain Open would find the second file.
    EXPECT_EQ(registered, secondFile);

    // The store that was open is saved before it moves.
    store.RootKey()->WriteString(QStringLiteral("Where"), QStringLiteral("second"));
    // Leaves the second file with an unsaved value; coming back to it shows that the value was
    // saved on the way out.
    ASSERT_TRUE(store.OpenAt(firstFile));
    ASSERT_TRUE(store.OpenAt(secondFile));
    EXPECT_EQ(store.RootKey()->ReadString(QStringLiteral("Where")), QStringLiteral("second"));

    // File names differ by case on this system.
    const QString upper = FilePath(QStringLiteral("SECOND.xto"));
    ASSERT_TRUE(store.OpenAt(upper));
    EXPECT_EQ(store.FilePath(), upper);
    EXPECT_TRUE(QFileInfo::exists(upper));
}

TEST_F(OxXMLStore, AFailedSaveLeavesTheOldFileAndTheStoreOpen)
{
    // A write cut short by the size limit of the process, which stops the
    // superuser as well.
    const QString longName = dir.filePath(QStringLiteral("store.xto"));
    WriteFile(longName, StoreFile(QStringLiteral("<Values><Value name=\"v\" type=\"Integer\">1</Value></Values>")));
    const QByteArray before = ReadFile(longName);
    store.Register(longName);
    ASSERT_TRUE(store.Open());
    store.RootKey()->WriteInteger(QStringLiteral("v"), 2);
    {
        // 16 bytes are fewer than the XML header alone, so no save can finish. The inner scope
        // lifts the limit before the checks that follow.
        const TOxScopedFileSizeLimit limit(16);
        EXPECT_THROW(store.Save(), EFCreateError);
        // A Close that cannot save has to leave the store open, or the change to v would be lost
        // with no chance to try again.
        EXPECT_THROW(store.Close(true), EFCreateError);
    }
    EXPECT_TRUE(store.IsOpen());
    EXPECT_EQ(store.RootKey()->ReadInteger(QStringLiteral("v")), 2);
    EXPECT_EQ(ReadFile(longName), before);
    // Only the old file may be in the folder, with no partly written one beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(OxXMLStore, ASaveIntoAReadOnlyFolderLeavesTheOldFile)
{
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fileName = folder + QStringLiteral("/Corvelle.xto");
    store.Register(fileName);
    ASSERT_TRUE(store.Open());
    const QByteArray before = ReadFile(fileName);
    store.RootKey()->WriteInteger(QStringLiteral("v"), 2);
    // Reading and entering remain allowed, so the existing file can be used, but no new file can
    // be created beside it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // The superuser may write into any folder.
    OxGiveToUnprivilegedUser(dir.path());
    OxRunUnprivileged([&] {
        EXPECT_THROW(store.Save(), EFCreateError);
        EXPECT_TRUE(store.IsOpen());
    });
    // The write right is given back so that the temporary folder can be removed at the end.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(ReadFile(fileName), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList { QStringLiteral("Corvelle.xto") });
}

TEST_F(OxXMLStore, SavingKeepsThePermissionsOfAnExistingFile)
{
    WriteFile(FilePath(), StoreFile(QString()));
    ASSERT_TRUE(QFile::setPermissions(FilePath(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    store.Register(FilePath());
    ASSERT_TRUE(store.Open());
    store.RootKey()->WriteInteger(QStringLiteral("v"), 1);
    store.Save();
    const auto groupAndOthers
        = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // The read rights of group and others survive the save, while a store file created by Register
    // is open to its owner only.
    EXPECT_EQ(QFileInfo(FilePath()).permissions() & groupAndOthers, QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

// A save on a full disk raises, and the store opens at the next start with
// the values of the last save that went through.
TEST_F(OxXMLStore, ASaveOnAFullDiskRaisesAndTheLastSavedValuesOpenAgain)
{
    TOxSmallVolume volume(64 * 1024);
    if (!volume.IsMounted())
        GTEST_SKIP() << volume.SkipReason();
    // Only the store file lies on the small volume. The registry stays in the temporary folder and
    // is not affected when the volume fills up.
    const QString fileName = volume.FilePath(QStringLiteral("Corvelle.xto"));
    store.Register(fileName);
    ASSERT_TRUE(store.Open());
    store.RootKey()->OpenKey(QStringLiteral("Window"), true)->WriteString(QStringLiteral("Layout"), QStringLiteral("kept"));
    store.Save();
    // Changes the value in memory only. The filled disk must stop it from reaching the file.
    store.RootKey()->OpenKey(QStringLiteral("Window"), false)->WriteString(QStringLiteral("Layout"), QString(300, u'n'));
    volume.Fill();
    EXPECT_EQ(OxMessageOf<EFCreateError>([&] { store.Close(true); }),
        QStringLiteral("Cannot create file \"%1\". No space left on device").arg(fileName));
    // Gives up the unsaved change and closes, which needs no space on the disk.
    store.Close(false);

    // Stands for the next start of the program: it is given the id and scope but no path, and
    // finds the file through the registration.
    TOxXMLStore next;
    ConfigureStore(next);
    ASSERT_TRUE(next.Open());
    TOxXMLKey* key = next.RootKey()->OpenKey(QStringLiteral("Window"), false);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->ReadString(QStringLiteral("Layout")), QStringLiteral("kept"));
}
