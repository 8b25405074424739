/*
 * Checks the reading of Outlook message files on small compound files written for the purpose. The
 * fixture writes one message to a temporary folder and opens it as a TOxMsgStorage; its tests then
 * walk the elements with an iterator, read properties and open sub-storages and streams by
 * pattern. The tests at the end need no file: they cover the parsing of property tags, message
 * classes and version texts.
 */
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUMSOutlook.h"
#include "support/OxOleTestFiles.h"

#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives the bare little-endian bytes, with no byte order mark and no closing NUL, so the length is
// twice the number of UTF-16 units.
QByteArray Utf16(const QString& text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder(text);
}

// A task message as the mail program writes one: properties at the top, a
// recipient and the named-property map in sub-storages.
class OxUIStorageMessage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FFolder.isValid());
        FPath = FFolder.filePath("task.msg");
        // A slash in a name puts the stream into a sub-storage of that name. The streams' names
        // and sizes are what the tests below expect, so change both together.
        ASSERT_TRUE(OxWriteOleTestFile(FPath,
            { { "__substg1.0_001A001E", "IPM.Task.Delegated" }, { "__substg1.0_0037001F", Utf16("Renew the lease") },
                { "__properties_version1.0", QByteArray(32, '\0') },
                { "__recip_version1.0_#00000000/__substg1.0_3001001F", Utf16("Ann Example") },
                { "__recip_version1.0_#00000000/__properties_version1.0", QByteArray(8, '\0') },
                { "__nameid_version1.0/__substg1.0_00020102", QByteArray(16, '\x01') } }));
        FStorage = TOxMsgStorage::OpenFile(FPath);
    }

    // Starts from First, so changed filters take effect, and leaves the iterator at its end.
    // Sorting frees the expectations from the order of elements in the file.
    QStringList Names(TOxIStorageItemIterator& iterator)
    {
        QStringList names;
        for (iterator.First(); !iterator.Eof(); iterator.Next())
            names << iterator.GetName();
        names.sort();
        return names;
    }

    // Members are destroyed in reverse order: the storage goes first, then the folder with the
    // file in it.
    QTemporaryDir FFolder;
    QString FPath;
    std::unique_ptr<TOxMsgStorage> FStorage;
};

TEST_F(OxUIStorageMessage, IteratorListsTheChosenElements)
{
    TOxIStorageItemIterator iterator(*FStorage);
    EXPECT_EQ(Names(iterator),
        QStringList({ "__nameid_version1.0", "__properties_version1.0", "__recip_version1.0_#00000000",
            "__substg1.0_001A001E", "__substg1.0_0037001F" }));
    // ElementTypes is a set of bits, one per element type, so the type constant is used as a shift
    // and not as the value itself.
    iterator.ElementTypes = 1u << stgtyStorage;
    EXPECT_EQ(Names(iterator), QStringList({ "__nameid_version1.0", "__recip_version1.0_#00000000" }));
    iterator.ElementTypes = 1u << stgtyStream;
    // The mask is a regular expression searched for within the name, and it works together with
    // the type filter: of the three top-level streams only "0037001F" ends in 001F.
    iterator.SetNameMask("001F$");
    EXPECT_EQ(Names(iterator), QStringList({ "__substg1.0_0037001F" }));
    // Names has run the iterator to its end, where the current element is an empty one. First is
    // needed before Current says anything again.
    EXPECT_EQ(iterator.Current().Size, 0);
    iterator.First();
    EXPECT_EQ(iterator.Current().Type, stgtyStream);
    // The size is in bytes: 15 characters give 30.
    EXPECT_EQ(iterator.Current().Size, Utf16("Renew the lease").size());
    // A mask that is no expression matches nothing.
    iterator.SetNameMask("([");
    EXPECT_EQ(Names(iterator), QStringList());
}

TEST_F(OxUIStorageMessage, PropertiesAndSubStoragesAreRead)
{
    EXPECT_EQ(ReadMsgMessageClass(*FStorage), "IPM.Task.Delegated");
    EXPECT_EQ(GetBaseMessageClass(ReadMsgMessageClass(*FStorage)), "IPM.Task");

    QString value;
    QString element;
    ReadMsgWideStringProp(*FStorage, 0x0037, 0x001F, value, element);
    EXPECT_EQ(value, "Renew the lease");
    EXPECT_EQ(element, "__substg1.0_0037001F");
    QByteArray bytes;
    // The subject exists only as 001F, so asking for 001E finds nothing. Both outputs must be
    // emptied, as element still holds the name from the call before.
    ReadMsgStringProp(*FStorage, 0x0037, 0x001E, bytes, element);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_TRUE(element.isEmpty());

    // The pattern is a regular expression, hence the escaped dot; element receives the full name
    // that matched.
    const std::unique_ptr<TOxMsgStorage> recipient = OpenSubStorage(*FStorage, "^__recip_version1\\.0_", element);
    ASSERT_NE(recipient, nullptr);
    EXPECT_EQ(element, "__recip_version1.0_#00000000");
    ReadMsgWideStringProp(*recipient, 0x3001, 0x001F, value, element);
    EXPECT_EQ(value, "Ann Example");
    // A stream is no sub-storage, and a storage no stream.
    EXPECT_EQ(OpenSubStorage(*FStorage, "__properties", element), nullptr);
    EXPECT_EQ(OpenStorageStream(*FStorage, "__nameid", element), nullptr);
    const std::unique_ptr<TOxStream> stream = OpenStorageStream(*FStorage, "__properties", element);
    ASSERT_NE(stream, nullptr);
    // These are the 32 bytes of the top-level stream. The recipient has one of the same name with
    // 8 bytes, which the search must not reach.
    EXPECT_EQ(stream->GetSize(), 32);
}

TEST_F(OxUIStorageMessage, UnicodeMessageClassWhenNoEightBitOne)
{
    const QString path = FFolder.filePath("note.msg");
    ASSERT_TRUE(OxWriteOleTestFile(path, { { "__substg1.0_001A001F", Utf16("IPM.StickyNote") } }));
    // The temporary storage lives until the end of the full expression, so the reference passed on
    // stays valid during the call.
    EXPECT_EQ(ReadMsgMessageClass(*TOxMsgStorage::OpenFile(path)), "IPM.StickyNote");
    const QString empty = FFolder.filePath("empty.msg");
    ASSERT_TRUE(OxWriteOleTestFile(empty, { { "other", "x" } }));
    EXPECT_EQ(ReadMsgMessageClass(*TOxMsgStorage::OpenFile(empty)), QString());
}

TEST(OxUMSOutlookTags, PropertyTagsAndClasses)
{
    EXPECT_EQ(FormatPropTag(0x0037, 0x001F), "0037001F");
    EXPECT_EQ(FormatPropTag(0xFFFF, 0x0102), "FFFF0102");
    // The tag is taken from the last eight characters, four for the id and four for the type, in
    // either letter case. A character that is no hex digit, a blank included, or fewer than eight
    // characters make it fail.
    const struct {
        const char* Name;
        bool Parsed;
        quint16 Id;
        quint16 Type;
    } tags[] = {
        { "__substg1.0_0037001F", true, 0x0037, 0x001F },
        { "abcdef01", true, 0xABCD, 0xEF01 },
        { "__substg1.0_0037001G", false, 0, 0 },
        { "__substg1.0_0037001 ", false, 0, 0 },
        { "1234567", false, 0, 0 },
    };
    for (const auto& tag : tags) {
        SCOPED_TRACE(tag.Name);
        // Starting at 1 shows that a failed parse sets both values to 0.
        quint16 id = 1;
        quint16 type = 1;
        EXPECT_EQ(ParsePropTag(tag.Name, id, type), tag.Parsed);
        EXPECT_EQ(id, tag.Id);
        EXPECT_EQ(type, tag.Type);
    }
    // Each pair is the input and its base class, which ends before the second dot. In "IPM..x"
    // that dot directly follows the first, so "IPM." remains.
    const QStringList classes[] = { { "IPM.Note.SMIME.MultipartSigned", "IPM.Note" }, { "IPM.Note", "IPM.Note" },
        { "IPM", "IPM" }, { "", "" }, { "IPM..x", "IPM." } };
    for (const QStringList& pair : classes)
        EXPECT_EQ(GetBaseMessageClass(pair.at(0)), pair.at(1));
}

TEST(OxUMSOutlookTags, VersionTextsAndTheMissingProgram)
{
    EXPECT_EQ(ParseOutlookVersion("16.0.5095"), (TOxOutlookVersion { 16, 0, 5095, 0 }));
    // A part that is no number counts as 0 without ending the parse, and parts after the fourth
    // are dropped.
    EXPECT_EQ(ParseOutlookVersion("12.x.3.7.9"), (TOxOutlookVersion { 12, 0, 3, 7 }));
    EXPECT_EQ(ParseOutlookVersion(""), TOxOutlookVersion());
    EXPECT_EQ(OxMessageOf<EOxOutlookNotInstalled>([] { GetOutlookVersion(); }), "Microsoft Outlook is not installed");
}

} // namespace
