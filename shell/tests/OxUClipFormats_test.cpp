/*
 * Checks the clipboard and drag formats from both sides: blocks of bytes are built, put into a
 * data object, read back and compared, and damaged or foreign data is offered to the same readers.
 * Readers must refuse what is too short or malformed and leave the caller's value alone. The later
 * tests cover the choice among several offered formats and the mapping between format numbers,
 * names and MIME types, on which the exchange with other programs rests.
 */
#include "OxUClipFormats.h"
#include "OxUDataObject.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QString Repos = QStringLiteral("{11111111-1111-1111-1111-111111111111}");

TEST(ClipFormats, ThreeNodesGiveThreeItemLinesAndOneCommaTextOfUrls)
{
    const QList<TOxRQId> relships { MakeRQId(Repos, QStringLiteral("{A0000000-0000-0000-0000-000000000001}")),
        MakeRQId(Repos, QStringLiteral("{A0000000-0000-0000-0000-000000000002}")),
        MakeRQId(Repos, QStringLiteral("{A0000000-0000-0000-0000-000000000003}")) };
    const QList<TOxRQId> items { MakeRQId(Repos, QStringLiteral("{B0000000-0000-0000-0000-000000000001}")),
        MakeRQId(Repos, QStringLiteral("{B0000000-0000-0000-0000-000000000002}")),
        MakeRQId(Repos, QStringLiteral("{B0000000-0000-0000-0000-000000000003}")) };
    TOxDataObject data;
    // Two lists go in: the relationships fill the item format, while the items themselves become
    // the URLs of the plain text.
    SetDataObjectItemRefs(&data, relships, GetClipboardFormatId(CFSTR_CVITEMS), items, { CF_TEXT });

    TOxFormatEtc format;
    format.Format = GetClipboardFormatId(CFSTR_CVITEMS);
    QByteArray bytes;
    ASSERT_EQ(GetDataObjectData(&data, format, false, bytes), S_OK);
    ASSERT_TRUE(bytes.endsWith('\0'));
    const QByteArray text = bytes.chopped(1);
    // Two line breaks for three lines: they separate the lines and do not end the last one. The
    // closing zero was cut off above.
    EXPECT_EQ(text.count("\r\n"), 2);
    EXPECT_FALSE(text.endsWith("\n"));
    // The parser gets the block with its closing zero, as a paste would hand it over.
    EXPECT_EQ(OxParseCvItemsText(bytes), relships);

    // Other programs read the plain text: the three reference URLs, no zero.
    EXPECT_EQ(data.text(),
        QStringLiteral("cv://B0000000-0000-0000-0000-000000000001.11111111-1111-1111-1111-111111111111,"
                       "cv://B0000000-0000-0000-0000-000000000002.11111111-1111-1111-1111-111111111111,"
                       "cv://B0000000-0000-0000-0000-000000000003.11111111-1111-1111-1111-111111111111"));
    EXPECT_TRUE(data.hasFormat(QStringLiteral("application/x-corvelle-items")));
}

TEST(ClipFormats, OnlyLinesOfTwoGuidsAreTaken)
{
    const QString entity = QStringLiteral("{A0000000-0000-0000-0000-00000000000A}");
    const TOxRQId id = MakeRQId(Repos, entity);
    struct Case {
        const char* Name;
        QByteArray Text;
        QList<TOxRQId> Expected;
    };
    const QByteArray line = (Repos + QLatin1Char(',') + entity).toLatin1();
    // Each id must be a GUID by itself, while blanks, braces and letter case are ignored. A GUID
    // in braces has 38 characters, so mid(1, 36) takes off just the braces. The last case gives
    // its length because a plain literal would end at the zero; parsing stops there too, so the
    // valid line behind it is not seen.
    const Case cases[] = {
        { "one line", line, { id } },
        { "blank lines around", "\r\n\r\n" + line + "\r\n\r\n", { id } },
        { "blanks around each id", " " + Repos.toLatin1() + " , " + entity.toLatin1() + " ", { id } },
        { "without braces, lower case", Repos.mid(1, 36).toLower().toLatin1() + "," + entity.mid(1, 36).toLatin1(),
            { id } },
        { "empty repository id", "," + entity.toLatin1(), {} },
        { "empty entity id", Repos.toLatin1() + ",", {} },
        { "no comma", Repos.toLatin1() + entity.toLatin1(), {} },
        { "not GUIDs", "R1,E1", {} },
        { "one id not a GUID", Repos.toLatin1() + ",E1'; --", {} },
        { "after the first zero", QByteArray("x\0", 2) + line, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OxParseCvItemsText(c.Text), c.Expected) << c.Name;
}

TEST(ClipFormats, FourByteBlocksOnly)
{
    struct Case {
        QByteArray Bytes;
        bool Usable;
    };
    // Only the third block has exactly four bytes; read with the lowest byte first, 05 00 00 00 is
    // 5. The last one starts with the same four bytes and is still refused for its length.
    const Case cases[] = { { QByteArray(), false }, { QByteArray(3, '\1'), false },
        { QByteArray("\x05\0\0\0", 4), true }, { QByteArray("\x05\0\0\0\0", 5), false } };
    for (const Case& c : cases) {
        TOxDataObject data;
        SetDataObjectBuffer(&data, GetClipboardFormatId(CFSTR_PREFERREDDROPEFFECT), c.Bytes);
        // 99 occurs in none of the blocks, so finding it afterwards shows that a failed read left
        // the variable untouched.
        quint32 value = 99;
        const HRESULT result = GetPreferredDropEffect(&data, value);
        EXPECT_EQ(result == S_OK, c.Usable) << c.Bytes.size();
        EXPECT_EQ(value, c.Usable ? 5u : 99u);
        if (!c.Usable) {
            EXPECT_EQ(result, DV_E_STGMEDIUM);
        }
        quint32 types = 0;
        EXPECT_EQ(OxDwordFromBytes(c.Bytes, types), c.Usable);
    }
    // The set has one bit for each type and room for 32, so type 40 is left out: 1 + 4 + 65536.
    EXPECT_EQ(OxItemTypeSet({ 0, 2, 16, 40 }), (1u << 0) | (1u << 2) | (1u << 16));
}

TEST(ClipFormats, ShortcutNamesAreValidAndCut)
{
    // The cut applies to the name alone: 300 characters become 255, and the extension is added
    // after that.
    EXPECT_EQ(OxShortcutFileName(QString(300, QLatin1Char('x'))), QString(255, QLatin1Char('x')) + ".url");
    EXPECT_EQ(
        OxShortcutFileName(QStringLiteral("  a<b>c?d*e:f\"g/h\\i|j~k  ")), QStringLiteral("a_b_c_d_e_f_g_h_i_j_k.url"));
    EXPECT_EQ(
        OxInternetShortcutBytes(QStringLiteral("cv://x.y")), QByteArray("[InternetShortcut]\r\nURL=cv://x.y\r\n"));
}

TEST(ClipFormats, FileGroupDescriptorsRoundTripAndRefuseShortBlocks)
{
    const QStringList names { QStringLiteral("One.url"), QStringLiteral("Zwei \u00fc.url") };
    for (const bool wide : { false, true }) {
        const QByteArray block = OxBuildFileGroupDescriptor(names, wide);
        const int size = wide ? OxFileDescriptorSizeW : OxFileDescriptorSizeA;
        // A four-byte count, one descriptor for each name and room for one more: with two names
        // that is three times the descriptor size plus 4.
        EXPECT_EQ(block.size(), names.size() * size + size + 4);
        QStringList read;
        ASSERT_TRUE(OxParseFileGroupDescriptor(block, wide, read));
        EXPECT_EQ(read, names);
        QStringList none;
        // One byte short of the count and a single descriptor, so not even the first name can be
        // read.
        EXPECT_FALSE(OxParseFileGroupDescriptor(block.left(size + 3), wide, none));
    }
    // A count that promises more descriptors than the block holds.
    QByteArray lying = OxBuildFileGroupDescriptor({ QStringLiteral("a") }, false);
    // The count is stored with its lowest byte first, so this turns 1 into 9, while the block has
    // room for two descriptors at most.
    lying[0] = 9;
    QStringList read;
    EXPECT_FALSE(OxParseFileGroupDescriptor(lying, false, read));
}

TEST(ClipFormats, KeywordPathsRoundTripAndShowCommasInPlainText)
{
    // Quotes and commas inside a keyword are the hard cases, since the text form uses both to mark
    // where keywords begin and end.
    const QList<QStringList> paths { { QStringLiteral("Animals"), QStringLiteral("Big cats") },
        { QStringLiteral("Say \"hi\""), QStringLiteral("a,b") }, { QStringLiteral("Single") } };
    EXPECT_EQ(OxParseCvKeywordsText(OxBuildCvKeywordsText(paths)), paths);
    EXPECT_EQ(OxKeywordsPlainText({ { QStringLiteral("A"), QStringLiteral("B") } }), QStringLiteral("\"A, B\""));
}

TEST(ClipFormats, PastePriority)
{
    const quint16 items = GetClipboardFormatId(CFSTR_CVITEMS);
    const quint16 html = GetClipboardFormatId(CFSTR_HTML);
    const quint16 rfc822 = GetClipboardFormatId(CFSTR_RFC822);
    const quint16 urlW = GetClipboardFormatId(CFSTR_INETURLW);
    const quint16 url = GetClipboardFormatId(CFSTR_INETURL);
    const quint16 fgd = GetClipboardFormatId(CFSTR_FILEDESCRIPTOR);
    const quint16 contents = GetClipboardFormatId(CFSTR_FILECONTENTS);
    const quint16 rtf = GetClipboardFormatId(CFSTR_RTF);
    struct Case {
        QList<quint16> Offered;
        quint16 Chosen;
    };
    // The order in which formats are offered does not count, only their rank. Rich text beats file
    // descriptors, these beat a mail message, and that beats HTML; the wide form of a URL or text
    // beats the narrow one. With nothing on offer the answer is 0.
    const Case cases[] = {
        { { CF_TEXT, html, items }, items },
        { { CF_TEXT, html }, html },
        { { html, rfc822, CF_TEXT }, rfc822 },
        { { url, urlW }, urlW },
        { { url, CF_TEXT }, url },
        { { CF_HDROP, CF_BITMAP }, CF_BITMAP },
        { { fgd, contents, rfc822 }, fgd },
        { { fgd, rtf }, rtf },
        { { CF_TEXT, CF_UNICODETEXT }, CF_UNICODETEXT },
        { { CF_TEXT }, CF_TEXT },
        { {}, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OxChoosePasteFormat(c.Offered), c.Chosen) << ClipboardFormatToName(c.Chosen).toStdString();
}

TEST(ClipFormats, FormatIdsAndNames)
{
    EXPECT_EQ(GetClipboardFormatId(QString()), 0);
    // A number that belongs to a standard format stands for that format. "19" does not, so it is
    // registered as a name and gets an id from 0xC000 up, where registered formats begin.
    EXPECT_EQ(GetClipboardFormatId(QStringLiteral("13")), 13);
    const quint16 nineteen = GetClipboardFormatId(QStringLiteral("19"));
    EXPECT_GE(nineteen, 0xC000);
    EXPECT_EQ(ClipboardFormatToName(nineteen), QStringLiteral("19"));
    EXPECT_EQ(GetClipboardFormatId(QStringLiteral("cv items")), GetClipboardFormatId(CFSTR_CVITEMS));
    EXPECT_EQ(ClipboardFormatToName(15), QStringLiteral("List of Files"));
    // Just below the registered range and not a standard format, so it has no name.
    EXPECT_EQ(ClipboardFormatToName(0xBFFF), QString());
    // Every format travels under a MIME type that leads back to it.
    for (const QString& name : OxProgramClipboardFormatNames()) {
        const quint16 id = GetClipboardFormatId(name);
        EXPECT_EQ(MimeTypeToClipboardFormat(ClipboardFormatToMimeType(id)), id) << name.toStdString();
    }
    EXPECT_EQ(MimeTypeToClipboardFormat(ClipboardFormatToMimeType(nineteen)), nineteen);
}

TEST(ClipFormats, ForeignMimeDataIsReadByType)
{
    // A plain Qt object, as another program's drag would supply, without the program's own
    // formats.
    QMimeData foreign;
    foreign.setText(QStringLiteral("plain"));
    foreign.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")), QUrl(QStringLiteral("http://x/")) });
    EXPECT_TRUE(DataObjectHasFormat(&foreign, CF_TEXT));
    EXPECT_FALSE(DataObjectHasFormat(&foreign, GetClipboardFormatId(CFSTR_CVITEMS)));
    QStringList files;
    ASSERT_EQ(GetDataObjectFileList(&foreign, files), S_OK);
    // Only local files count: the web address is left out, and the blank in the path comes back
    // unescaped.
    EXPECT_EQ(files, QStringList { QStringLiteral("/tmp/a b.txt") });
    EXPECT_EQ(OxChoosePasteFormat(OxMimeDataFormats(&foreign)), CF_HDROP);
}

} // namespace
