/*
 * Builds message files in memory with libgsf and reads them back through TOxMsgStorage, directly
 * and by way of TOxCaptureServices. SampleMessage supplies the content and ExpectSampleProperties
 * holds the matching expectations, so a change to one needs a change to the other. The same checks
 * run on a message opened from bytes and from a file. The last tests feed in foreign, cut and
 * altered data, for which EOSError is the one accepted way to fail.
 */
#include "OxUCaptureServices.h"
#include "OxUExceptions.h"
#include "OxUMSOutlook.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#include <map>
#include <random>

#include <gtest/gtest.h>

namespace {

// The ids appear as four hex digits in the stream names: PropBody is the 1000 in
// "__substg1.0_1000001F", and the 001F after it is the type.
constexpr quint16 PropBody = 0x1000;
constexpr quint16 PropSubject = 0x0037;
constexpr quint16 PropSenderName = 0x0C1A;
constexpr quint16 PropDisplayTo = 0x0E04;

// Adds neither a byte order mark nor a closing NUL; SampleMessage appends the two zero bytes
// itself where it wants them.
QByteArray Utf16Le(const QString& text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder(text);
}

// Returns nothing because ASSERT_NE may only be used in a void function. The stream is closed to
// finish it before the reference from gsf_outfile_new_child is given up.
void WriteStream(GsfOutfile* storage, const char* name, const QByteArray& bytes)
{
    GsfOutput* stream = gsf_outfile_new_child(storage, name, FALSE);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(gsf_output_write(stream, size_t(bytes.size()), reinterpret_cast<const guint8*>(bytes.constData())));
    gsf_output_close(stream);
    g_object_unref(stream);
}

// An Outlook message file as Outlook lays it out: string properties in
// top-level streams "__substg1.0_<tag><type>", attachments in sub-storages.
QByteArray BuildMessage(
    const std::map<QByteArray, QByteArray>& streams, const std::map<QByteArray, QByteArray>& attachmentStreams = {})
{
    // The library must be initialised before its other functions are used.
    gsf_init();
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* storage = gsf_outfile_msole_new(memory);
    for (const auto& [name, bytes] : streams)
        WriteStream(storage, name.constData(), bytes);
    if (!attachmentStreams.empty()) {
        // TRUE asks for a directory, that is a sub-storage, where WriteStream passes FALSE for a
        // plain stream.
        GsfOutput* attachment = gsf_outfile_new_child(storage, "__attach_version1.0_#00000000", TRUE);
        for (const auto& [name, bytes] : attachmentStreams)
            WriteStream(GSF_OUTFILE(attachment), name.constData(), bytes);
        gsf_output_close(attachment);
        g_object_unref(attachment);
    }
    // Closing completes the compound file in the memory output, so it comes after the children are
    // closed and before the bytes are read.
    gsf_output_close(GSF_OUTPUT(storage));
    g_object_unref(storage);
    // The byte array copies the data, which belongs to the memory output and is gone once that is
    // released below.
    const QByteArray message(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory))),
        qsizetype(gsf_output_size(memory)));
    g_object_unref(memory);
    return message;
}

// The snowman has no place in Windows-1252, so this text survives only if the Unicode stream is
// read as UTF-16.
const QString UnicodeBody = QStringLiteral("Grüße aus Köln ☃\r\nSecond line.");
// Larger than the 4096 bytes that still go to the small-block stream.
const QString LongBody = QString(3000, u'ж') + QStringLiteral("end");

// Each stream stands for one case: a closing NUL, two 8-bit encodings, a type in lower case, a
// long text, an empty stream and an odd number of bytes. The attachment has a property that the
// message itself lacks.
QByteArray SampleMessage()
{
    return BuildMessage(
        {
            // Outlook ends Unicode strings with a NUL character.
            { "__substg1.0_1000001F", Utf16Le(UnicodeBody) + QByteArray(2, '\0') },
            { "__substg1.0_1000001E", QByteArray("Caf\xE9 in Windows-1252") + '\0' },
            { "__substg1.0_0037001e", QByteArray("Caf\xC3\xA9 in UTF-8") },
            { "__substg1.0_0037001F", Utf16Le(LongBody) },
            { "__substg1.0_0C1A001F", QByteArray() },
            { "__substg1.0_0E04001F", QByteArray("\x41\x00\x42", 3) },
        },
        { { "__substg1.0_3001001F", Utf16Le(QStringLiteral("attachment.txt")) } });
}

// Takes the interface, so the checks serve both the storage class and what the services return.
// The 8-bit body has a lone E9 byte, which is no valid UTF-8 and is read as Windows-1252; the
// subject's C3 A9 is valid UTF-8. Both must come out as "é".
void ExpectSampleProperties(IOxMsgStorage& storage)
{
    EXPECT_EQ(ReadMsgWideStringProp(storage, PropBody), UnicodeBody);
    EXPECT_EQ(ReadMsgStringProp(storage, PropBody), QStringLiteral("Café in Windows-1252"));
    // Stream names compare without regard to case.
    EXPECT_EQ(ReadMsgStringProp(storage, PropSubject), QStringLiteral("Café in UTF-8"));
    // 3003 characters make 6006 bytes, so this text is stored in ordinary blocks and the short
    // ones in small blocks; both ways of reading are covered.
    EXPECT_EQ(ReadMsgWideStringProp(storage, PropSubject), LongBody);
    // An empty stream reads the same as the absent property checked further down.
    EXPECT_EQ(ReadMsgWideStringProp(storage, PropSenderName), QString());
    // An odd last byte is no character.
    EXPECT_EQ(ReadMsgWideStringProp(storage, PropDisplayTo), QStringLiteral("A"));
    // Absent properties; an attachment's property is no property of the message.
    EXPECT_EQ(ReadMsgStringProp(storage, PropSenderName), QString());
    EXPECT_EQ(ReadMsgWideStringProp(storage, 0x3001), QString());
    // Only the two string types are read.
    EXPECT_EQ(storage.ReadStringProp(PropBody, 0x0102), QString());
}

TEST(MsgStorage, ReadsStringPropertiesFromMemory)
{
    const std::unique_ptr<TOxMsgStorage> storage = TOxMsgStorage::OpenBytes(SampleMessage());
    ExpectSampleProperties(*storage);
    QByteArray raw;
    EXPECT_TRUE(storage->ReadStream(QStringLiteral("__SUBSTG1.0_1000001E"), raw));
    // ReadStream gives the stored bytes as they are, closing NUL included, while ReadMsgStringProp
    // drops it.
    EXPECT_EQ(raw, QByteArray("Caf\xE9 in Windows-1252") + '\0');
    // The name belongs to a storage and not a stream. The call must fail and also empty raw, which
    // still holds the bytes read before.
    EXPECT_FALSE(storage->ReadStream(QStringLiteral("__attach_version1.0_#00000000"), raw));
    EXPECT_TRUE(raw.isEmpty());
}

TEST(MsgStorage, ReadsAFileWhereItLies)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Letters outside ASCII in the name also test how the path is handed to the library.
    const QString path = folder.filePath(QStringLiteral("Nachricht über Köln.msg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(SampleMessage());
    file.close();

    TOxCaptureServices services;
    {
        // The inner block ends the storage before the folder is listed, so the listing shows what
        // is left after it has gone.
        const std::unique_ptr<IOxMsgStorage> storage = services.OpenMsgStorage(path);
        ASSERT_TRUE(storage);
        ExpectSampleProperties(*storage);
    }
    const std::unique_ptr<IOxMsgStorage> fromBytes = services.OpenMsgStorageFromBytes(SampleMessage());
    ExpectSampleProperties(*fromBytes);
    // No copy of the message is left anywhere in its folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QFileInfo(path).fileName() });
}

TEST(MsgStorage, DataThatIsNoMessageRaisesWithTheReason)
{
    // The inputs are empty data, plain text, a message cut at 600 bytes, which keeps the 512-byte
    // header but little more, and a block with a wrong signature.
    const QByteArray message = SampleMessage();
    const QByteArray inputs[] = {
        QByteArray(),
        QByteArray("From: someone\r\n\r\nnot a compound file"),
        message.left(600),
        QByteArray(4096, '\xFF'),
    };
    for (const QByteArray& input : inputs) {
        try {
            TOxMsgStorage::OpenBytes(input);
            // Reached only if nothing was raised; the size in the text tells which input it was.
            ADD_FAILURE() << "opened " << input.size() << " bytes";
        } catch (const EOSError& error) {
            EXPECT_FALSE(error.Message().isEmpty());
        }
    }
    EXPECT_THROW(TOxMsgStorage::OpenFile(QStringLiteral("/nonexistent/folder/x.msg")), EOSError);
}

TEST(MsgStorage, DamagedMessagesNeverCrash)
{
    const QByteArray message = SampleMessage();
    // The fixed seed gives the same sequence of numbers in each run, so a round that fails can be
    // repeated.
    std::mt19937 random(20240502);
    int opened = 0;
    for (int round = 0; round < 400; ++round) {
        // Rounds 0 to 99 cut the message at a random length, from 0 to one byte short of the
        // whole. Rounds 100 to 399 keep the length and overwrite up to 16 random bytes.
        QByteArray damaged = round < 100 ? message.left(qsizetype(random() % quint32(message.size()))) : message;
        if (round >= 100)
            for (int change = 0; change < 16; ++change)
                damaged[qsizetype(random() % quint32(damaged.size()))] = char(random());
        try {
            const std::unique_ptr<TOxMsgStorage> storage = TOxMsgStorage::OpenBytes(damaged);
            ++opened;
            for (const quint16 tag : { PropBody, PropSubject, PropDisplayTo }) {
                // Caught for each tag, so one unreadable property doesn't keep the others from
                // being tried.
                try {
                    ReadMsgWideStringProp(*storage, tag);
                    ReadMsgStringProp(*storage, tag);
                } catch (const EOSError&) {
                }
            }
        } catch (const EOSError&) {
        }
    }
    // Damage in stream data still opens: the sweep reached the readers.
    EXPECT_GT(opened, 0);
}

} // namespace
