/*
 * Checks how messages are loaded from compound files and how they and their attachments are stored
 * as separate files. A test describes a message as a list of stream paths with bytes, Make writes
 * it to a temporary .msg file and loads it back, and the store functions then write into a
 * separate output folder. Results are judged by return codes, by the names reported, and by
 * reading the output again as plain bytes or as a compound-file listing.
 */
#include "OxHTMLUtilsErrors.h"
#include "OxTestSupport.h"
#include "OxUExceptions.h"
#include "OxUMapiFileOps.h"
#include "support/OxMsgTestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The number is eight upper-case hex digits, so Attach(10) ends in "#0000000A". toUpper applies to
// the number alone, because it binds before the +, and the lower-case prefix is kept.
QString Attach(int n)
{
    return QStringLiteral("__attach_version1.0_#") + QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0')).toUpper();
}

QString AttachPath(int n, quint32 tag)
{
    return Attach(n) + u'/' + OxMsgSubstg(tag);
}

// Entries for one attachment storage. The method property is written in all cases, the name stream
// only for a non-empty name, and the data stream only when the optional holds a value. So
// std::nullopt means no data stream, while an empty QByteArray would still add an entry for one.
QList<TOxMsgTestEntry> FileAttachment(int n, quint32 method, const QString& name, const std::optional<QByteArray>& data)
{
    const QString storage = Attach(n);
    // The 8 is the header length of an attachment's property stream; a top-level message uses 32
    // and an embedded one 24.
    QList<TOxMsgTestEntry> entries {
        { storage + u'/' + OxMsgPropertiesStream, OxMsgPropsStream(8, { { OxPrAttachMethod, method } }) },
    };
    if (!name.isEmpty())
        entries.append({ AttachPath(n, OxPropTag(OxPidAttachLongFilename, OxPtUnicode)), OxMsgUnicode(name) });
    if (data)
        entries.append({ AttachPath(n, OxPropTag(OxPidAttachData, OxPtBinary)), *data });
    return entries;
}

class MapiFileOpsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Kept apart from the .msg files that Make puts directly in dir, so that listing this folder
    // shows only what the store functions wrote.
    QString folder;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(folder);
    }

    // The checks are EXPECT, not ASSERT, because ASSERT can't be used in a function that returns a
    // value. After a failed load the caller may therefore receive null.
    std::shared_ptr<TOxMapiMessage> Make(const QList<TOxMsgTestEntry>& entries)
    {
        const QString file = dir.filePath(QStringLiteral("m%1.msg").arg(++FCount));
        QString error;
        EXPECT_TRUE(OxMakeMsgWithGsf(file, entries, &error)) << error.toStdString();
        std::shared_ptr<TOxMapiMessage> message;
        EXPECT_EQ(OxMapiLoadMsgFromFile(file, message), OxSOk);
        return message;
    }

    // A file that can't be opened gives "<missing>", which keeps it distinct from a file that
    // exists but is empty.
    QByteArray Read(const QString& name)
    {
        QFile file(QDir(folder).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private:
    // Raised before use, so the files are m1.msg, m2.msg and so on, and a test may call Make
    // repeatedly without overwriting an earlier file.
    int FCount = 0;
};

// Eleven attachments go in and eight files come out: numbers 3, 4 and 10 write nothing. The
// overall result is still OxSOk, since the last attachment is not a failure; the next test covers
// a failing last one.
TEST_F(MapiFileOpsTest, EveryAttachmentKindLandsInItsOwnFileAndFailuresDoNotStopTheRest)
{
    // A real, readable file outside the output folder. Its content "private" is the marker looked
    // for in the output at the end.
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("private");
    }
    QList<TOxMsgTestEntry> entries {
        { OxMsgPropertiesStream, OxMsgPropsStream(32, { { OxPrHasAttach, 1 } }) },
        { OxMsgNameIdStorage + QStringLiteral("/__substg1.0_00020102"), QByteArray(16, 'G') },
    };
    // Two attachments share a name, so the second has to become "report (2).txt" instead of
    // overwriting the first. In the third name ':' and '?' each turn into '_', giving "a_b_.txt".
    entries += FileAttachment(0, OxAttachByValue, QStringLiteral("report.txt"), QByteArray("one"));
    entries += FileAttachment(1, OxAttachByValue, QStringLiteral("report.txt"), QByteArray("two"));
    entries += FileAttachment(2, OxAttachByValue, QStringLiteral("a:b?.txt"), QByteArray("three"));
    // By reference to a file that exists: never read.
    entries += FileAttachment(3, OxAttachByReference, QStringLiteral("ref.txt"), std::nullopt);
    // The path names the existing file, so the absence of output shows that the reference was not
    // followed, not that its target was lacking.
    entries.append({ AttachPath(3, OxPropTag(OxPidAttachLongPathname, OxPtString8)), secret.toUtf8() });
    // By value without data: no file.
    entries += FileAttachment(4, OxAttachByValue, QStringLiteral("empty.txt"), std::nullopt);
    // Embedded message without any name.
    const QString embedded = Attach(5) + u'/' + OxMsgSubstg(OxPropTag(OxPidAttachData, OxPtObject));
    entries += FileAttachment(5, OxAttachEmbeddedMsg, {}, std::nullopt);
    // The embedded message starts with the 24-byte header and one property. Its subject stream is
    // present but empty, so the stored file falls back to "Attached_Message.msg".
    entries.append({ embedded + u'/' + OxMsgPropertiesStream, OxMsgPropsStream(24, { { 0x00170003, 2 } }) });
    entries.append({ embedded + u'/' + OxMsgSubstg(0x0037001F), {} });
    // No name at all; and names that would climb or hide.
    entries += FileAttachment(6, OxAttachByValue, {}, QByteArray("anonymous"));
    // Both dots are replaced, giving "__", because ".." as a file name would mean the parent
    // folder.
    entries += FileAttachment(7, OxAttachByValue, QStringLiteral(".."), QByteArray("dots"));
    // Slashes, the control character and the leading dot are replaced, so the result
    // "_._.._evil_.sh" is a single name inside the folder.
    entries += FileAttachment(8, OxAttachByValue, QStringLiteral("../../evil\x01.sh"), QByteArray("climb"));
    // An OLE object stored as a storage of its own.
    entries += FileAttachment(9, OxAttachOle, QStringLiteral("sheet.xls"), std::nullopt);
    // The data is a storage holding a "Workbook" stream, not a single stream, so it has to be
    // written out as a compound file.
    entries.append(
        { Attach(9) + u'/' + OxMsgSubstg(OxPropTag(OxPidAttachData, OxPtObject)) + QStringLiteral("/Workbook"),
            QByteArray("biff") });
    // An unknown method writes nothing and is no failure.
    entries += FileAttachment(10, 77, QStringLiteral("odd.bin"), QByteArray("odd"));

    const auto message = Make(entries);
    ASSERT_NE(message, nullptr);
    // Starts with an entry to show that the call appends to the list and does not clear it.
    QStringList names { QStringLiteral("kept") };
    EXPECT_EQ(OxMapiStoreAttachmentsToFiles(message.get(), folder, names), OxSOk);
    EXPECT_EQ(names,
        QStringList({ QStringLiteral("kept"), QStringLiteral("report.txt"), QStringLiteral("report (2).txt"),
            QStringLiteral("a_b_.txt"), QStringLiteral("Attached_Message.msg"), QStringLiteral("Attachment"),
            QStringLiteral("__"), QStringLiteral("_._.._evil_.sh"), QStringLiteral("sheet.xls") }));
    EXPECT_EQ(Read(QStringLiteral("report.txt")), "one");
    EXPECT_EQ(Read(QStringLiteral("report (2).txt")), "two");
    EXPECT_EQ(Read(QStringLiteral("a_b_.txt")), "three");
    EXPECT_EQ(Read(QStringLiteral("Attachment")), "anonymous");
    // Nine names less the one put in beforehand leaves eight files. On Linux QDir::Files without
    // QDir::Hidden skips names that begin with a dot, so a hidden output file would also make this
    // count fall short.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), names.size() - 1);
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        EXPECT_NE(Read(name), "private") << name.toStdString();

    // The listing begins with the class id of the root storage, followed by stream paths with
    // their sizes.
    const std::optional<QByteArray> listing
        = OxOlefileListing(QDir(folder).filePath(QStringLiteral("Attached_Message.msg")));
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->startsWith("00020D0B-0000-0000-C000-000000000046\n")) << listing->toStdString();
    // A standalone message: the holder's named-property map and a top-level header.
    EXPECT_TRUE(listing->contains("__nameid_version1.0/__substg1.0_00020102 16")) << listing->toStdString();
    // 48 bytes are the 32-byte top-level header plus one 16-byte property. The embedded original
    // had 24 + 16 = 40, so the header must be rewritten when the message becomes a file of its
    // own.
    EXPECT_TRUE(listing->contains("__properties_version1.0 48")) << listing->toStdString();
    const std::optional<QByteArray> ole = OxOlefileListing(QDir(folder).filePath(QStringLiteral("sheet.xls")));
    ASSERT_TRUE(ole);
    // The stream sits at the root of the new file with its four bytes "biff"; the attachment's
    // storage path is gone.
    EXPECT_TRUE(ole->contains("Workbook 4")) << ole->toStdString();
}

// The failure comes last, so its code is the result of the whole call. The earlier file stays, and
// the failed attachment adds no name.
TEST_F(MapiFileOpsTest, AFailedLastAttachmentGivesItsCode)
{
    QList<TOxMsgTestEntry> entries { { OxMsgPropertiesStream, OxMsgPropsStream(32, { { OxPrHasAttach, 1 } }) } };
    entries += FileAttachment(0, OxAttachByValue, QStringLiteral("kept.txt"), QByteArray("kept"));
    entries += FileAttachment(1, OxAttachByRefOnly, QStringLiteral("gone.txt"), std::nullopt);
    const auto message = Make(entries);
    QStringList names;
    EXPECT_EQ(OxMapiStoreAttachmentsToFiles(message.get(), folder, names), OxMapiENotFound);
    EXPECT_EQ(names, QStringList { QStringLiteral("kept.txt") });
}

TEST_F(MapiFileOpsTest, WithoutTheAttachmentFlagNothingIsWritten)
{
    // 0 stores the flag property with a false value; 2 is a marker of this test for leaving out
    // the whole property stream. The attachment storage is there in both cases, so the flag alone
    // decides.
    for (const quint64 flag : { quint64(0), quint64(2) }) {
        SCOPED_TRACE(flag);
        QList<TOxMsgTestEntry> entries;
        if (flag != 2)
            entries.append({ OxMsgPropertiesStream, OxMsgPropsStream(32, { { OxPrHasAttach, flag } }) });
        entries += FileAttachment(0, OxAttachByValue, QStringLiteral("x.txt"), QByteArray("x"));
        const auto message = Make(entries);
        QStringList names;
        EXPECT_EQ(OxMapiStoreAttachmentsToFiles(message.get(), folder, names), OxSOk);
        EXPECT_TRUE(names.isEmpty());
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    }
}

// The calls pass one bad argument at a time and keep the others usable, so a result can be traced
// to that argument.
TEST_F(MapiFileOpsTest, MissingObjectsPathsAndFoldersAreInvalidArguments)
{
    const auto message = Make({ { OxMsgPropertiesStream, OxMsgPropsStream(32, {}) } });
    // Built on the message's own node just to have a non-null attachment; the folder check must
    // refuse before its content matters.
    const TOxMapiAttach attachment(message->Node(), message->Node());
    QStringList names;
    QString path;
    QString name;
    const QString missing = dir.filePath(QStringLiteral("nowhere"));
    std::shared_ptr<TOxMapiMessage> loaded;
    EXPECT_EQ(OxMapiLoadMsgFromFile({}, loaded), OxEInvalidArg);
    EXPECT_EQ(OxMapiLoadMsgFromFile(missing, loaded), OxEInvalidArg);
    EXPECT_EQ(OxMapiStoreMsgToFile(nullptr, dir.filePath(QStringLiteral("x.msg"))), OxEInvalidArg);
    EXPECT_EQ(OxMapiStoreMsgToFile(message.get(), {}), OxEInvalidArg);
    EXPECT_EQ(OxMapiStoreAttachmentsToFiles(nullptr, folder, names), OxEInvalidArg);
    EXPECT_EQ(OxMapiStoreAttachmentsToFiles(message.get(), {}, names), OxEInvalidArg);
    EXPECT_EQ(OxMapiStoreAttachmentsToFiles(message.get(), missing, names), OxEInvalidArg);
    EXPECT_EQ(OxMapiStoreAttachmentToFile(nullptr, folder, path), OxEInvalidArg);
    EXPECT_EQ(OxMapiStoreAttachmentToFile(&attachment, missing, path), OxEInvalidArg);
    EXPECT_EQ(OxMapiStoreFileAttachmentToFile(&attachment, {}, path), OxEInvalidArg);
    EXPECT_EQ(OxMapiStoreEmbeddedMsgAttachmentToFile(nullptr, folder, path), OxEInvalidArg);
    EXPECT_EQ(OxMapiStoreOleAttachmentToFile(nullptr, folder, path), OxEInvalidArg);
    EXPECT_EQ(GetAttachmentFileName(nullptr, name), OxEInvalidArg);
}

TEST_F(MapiFileOpsTest, DataThatIsNoMessageFileFailsToLoad)
{
    const QString file = dir.filePath(QStringLiteral("plain.msg"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("From: someone\r\n\r\nnot a compound file");
    // Closed before loading, so that buffered bytes have reached the file.
    out.close();
    std::shared_ptr<TOxMapiMessage> message;
    // Failure codes are negative, so this accepts any of them. The message pointer must remain
    // null.
    EXPECT_LT(OxMapiLoadMsgFromFile(file, message), 0);
    EXPECT_EQ(message, nullptr);
}

TEST_F(MapiFileOpsTest, StoragesNestedBeyondTheLimitAreRefused)
{
    // Tests both sides of the boundary: exactly OxMsgMaxDepth storages must load, one more must
    // not.
    for (const int depth : { OxMsgMaxDepth, OxMsgMaxDepth + 1 }) {
        SCOPED_TRACE(depth);
        QString path;
        // Builds "s0/s1/.../", one storage per step, so the leaf stream lies inside exactly depth
        // storages.
        for (int i = 0; i < depth; ++i)
            path += QStringLiteral("s%1/").arg(i);
        const QString file = dir.filePath(QStringLiteral("deep%1.msg").arg(depth));
        QString error;
        ASSERT_TRUE(OxMakeMsgWithGsf(file, { { path + QStringLiteral("leaf"), "x" } }, &error)) << error.toStdString();
        std::shared_ptr<TOxMapiMessage> message;
        if (depth <= OxMsgMaxDepth) {
            EXPECT_EQ(OxMapiLoadMsgFromFile(file, message), OxSOk);
        } else {
            // The reader throws with a readable message, whereas the loader below turns the same
            // condition into a negative code.
            EXPECT_EQ(OxMessageOf<EOSError>([&] { OxReadMsgFile(file); }),
                QStringLiteral("The storages are nested too deeply"));
            EXPECT_LT(OxMapiLoadMsgFromFile(file, message), 0);
        }
    }
}

TEST_F(MapiFileOpsTest, AttachmentFileNameTakesTheFirstNonEmptyInItsOrder)
{
    struct TCase {
        const char* Name;
        QList<QPair<quint32, QByteArray>> Props;
        QString Expected;
    };
    // Property streams are tried by kind, and for one kind the 8-bit form (type 001E) comes before
    // the Unicode form (001F). A present but empty value counts as absent. A path is not cut to
    // its last part: in "C:\dir\lp.doc" the colon and both backslashes become '_', giving
    // "C__dir_lp.doc". With no candidate the name is empty and the call still succeeds.
    const QList<TCase> cases {
        { "long name before all", { { 0x3001001E, "display" }, { 0x3707001F, OxMsgUnicode(QStringLiteral("long")) } },
            QStringLiteral("long") },
        { "8-bit before Unicode", { { 0x3704001F, OxMsgUnicode(QStringLiteral("wide")) }, { 0x3704001E, "narrow" } },
            QStringLiteral("narrow") },
        { "empty values are skipped", { { 0x3707001E, "" }, { 0x3707001F, {} }, { 0x3704001E, "short" } },
            QStringLiteral("short") },
        { "long path before path", { { 0x3708001E, "p" }, { 0x370D001E, "C:\\dir\\lp.doc" } },
            QStringLiteral("C__dir_lp.doc") },
        { "display name last", { { 0x3001001F, OxMsgUnicode(QStringLiteral("shown*|\".txt")) } },
            QStringLiteral("shown___.txt") },
        { "nothing", {}, QString() },
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        QList<TOxMsgTestEntry> entries { { QStringLiteral("a/") + OxMsgPropertiesStream, OxMsgPropsStream(8, {}) } };
        for (const auto& [tag, bytes] : row.Props)
            entries.append({ QStringLiteral("a/") + OxMsgSubstg(tag), bytes });
        const auto message = Make(entries);
        // The attachment is an ordinary storage called "a", found by path; the name lookup does
        // not depend on the usual attachment storage name.
        const TOxMapiAttach attachment(message->Node()->FindStorage(QStringLiteral("a")), message->Node());
        QString name;
        EXPECT_EQ(GetAttachmentFileName(&attachment, name), OxSOk);
        EXPECT_EQ(name, row.Expected);
    }
}

TEST_F(MapiFileOpsTest, AStoredMessageReadsBackWithItsClassAndStreams)
{
    const auto message = Make({
        { OxMsgPropertiesStream, OxMsgPropsStream(32, { { 0x00170003, 2 } }) },
        { OxMsgSubstg(0x0037001F), OxMsgUnicode(QStringLiteral("Hello")) },
        { QStringLiteral("__recip_version1.0_#00000000/") + OxMsgSubstg(0x3001001F),
            OxMsgUnicode(QStringLiteral("Bo")) },
    });
    const QString copy = dir.filePath(QStringLiteral("copy.msg"));
    ASSERT_EQ(OxMapiStoreMsgToFile(message.get(), copy), OxSOk);
    const std::optional<QByteArray> listing = OxOlefileListing(copy);
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->startsWith("00020D0B-0000-0000-C000-000000000046\n")) << listing->toStdString();
    // "Bo" takes four bytes as UTF-16, which is the size listed.
    EXPECT_TRUE(listing->contains("__recip_version1.0_#00000000/__substg1.0_3001001F 4")) << listing->toStdString();
    std::shared_ptr<TOxMapiMessage> again;
    // Loading the copy shows that the written file is also accepted by the loader, with the text,
    // the fixed-size property and the class id intact.
    ASSERT_EQ(OxMapiLoadMsgFromFile(copy, again), OxSOk);
    EXPECT_EQ(again->GetText(OxPidSubject), QStringLiteral("Hello"));
    EXPECT_EQ(again->GetProp(0x00170003)->Fixed, 2u);
    EXPECT_EQ(again->Node()->ClassId, OxClsidMailMessage);
}

} // namespace
