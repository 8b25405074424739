/*
 * Exercises a data object for clipboard and drag and drop, which keeps entries by format, index
 * and storage kind and can have a placeholder filled by a callback when its data is asked for. The
 * first cases look at the object itself: lookup, rendering, copying and enumerating. The later
 * ones use helpers that store whole payloads, such as URL shortcuts and dragged nodes, and read
 * them back both by format and through Qt's text and URL access. Failures are told apart by their
 * HRESULT, so the exact code is part of what is checked.
 */
#include "OxTestSupport.h"
#include "OxUClipFormats.h"
#include "OxUDataObject.h"
#include "OxUToolsPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The defaults ask for index -1 in memory, so a call names only what differs from that.
TOxFormatEtc Format(quint16 id, qint32 index = -1, quint32 tymed = TYMED_HGLOBAL)
{
    TOxFormatEtc format;
    format.Format = id;
    format.Index = index;
    format.Tymed = tymed;
    return format;
}

// A data object with one placeholder whose renderer counts its calls.
struct RenderingObject {
    TOxDataObject Data;
    QList<qint32> Asked;
    RenderingObject()
    {
        // An empty medium stored with true as the last argument is a placeholder: the format is on
        // offer, and its bytes come from the renderer on request.
        Data.SetData(Format(GetClipboardFormatId(CFSTR_FILECONTENTS)), TOxStgMedium(), true);
        // The callback keeps this object's address, so the object has to stay where it was built
        // for as long as Data may render.
        Data.SetOnRenderFormat(
            [this](TOxDataObject*, const TOxFormatEtc& format, TOxStgMedium& medium, bool&) -> HRESULT {
                Asked.append(format.Index);
                // Indexes 0 to 2 are served and 3 is the first one refused.
                if (format.Index >= 3)
                    return DV_E_LINDEX;
                medium.Tymed = TYMED_HGLOBAL;
                // qMax turns -1 into 0, so a request without a particular index renders "0".
                medium.Data = QByteArray::number(qMax(format.Index, 0));
                return S_OK;
            });
    }
    QByteArray Get(qint32 index)
    {
        TOxStgMedium medium;
        // EXPECT is needed here because ASSERT returns without a value, which a function returning
        // bytes does not allow.
        EXPECT_EQ(Data.GetData(Format(GetClipboardFormatId(CFSTR_FILECONTENTS), index), medium), S_OK);
        return medium.Data;
    }
};

TEST(DataObject, RendersOnDemandOncePerIndex)
{
    RenderingObject object;
    // The first request renders and the result is kept, so the second one gets "0" without another
    // call.
    EXPECT_EQ(object.Get(-1), "0");
    EXPECT_EQ(object.Get(-1), "0");
    EXPECT_EQ(object.Get(1), "1");
    EXPECT_EQ(object.Get(1), "1");
    EXPECT_EQ(object.Get(-1), "1"); // -1 takes what is there
    EXPECT_EQ(object.Get(2), "2");
    // Six requests led to three renderings: the repeats of -1 and 1 and the later -1 were served
    // from what was kept.
    EXPECT_EQ(object.Asked, (QList<qint32> { -1, 1, 2 }));

    // A refused index is passed on unchanged.
    TOxStgMedium medium;
    EXPECT_EQ(object.Data.GetData(Format(GetClipboardFormatId(CFSTR_FILECONTENTS), 3), medium), DV_E_LINDEX);
}

TEST(DataObject, PlaceholderWithoutRendererOrWrongStorage)
{
    TOxDataObject data;
    data.SetData(Format(CF_TEXT), TOxStgMedium(), true);
    TOxStgMedium medium;
    // The codes separate two cases: a format that is on offer but that nobody can fill gives
    // DV_E_STGMEDIUM, while an unknown format or a storage kind the entry lacks gives
    // DV_E_FORMATETC.
    EXPECT_EQ(data.GetData(Format(CF_TEXT), medium), DV_E_STGMEDIUM);
    EXPECT_EQ(data.GetData(Format(CF_UNICODETEXT), medium), DV_E_FORMATETC);
    EXPECT_EQ(data.GetData(Format(CF_TEXT, -1, TYMED_FILE), medium), DV_E_FORMATETC);
    // This renderer reports success but delivers a file where memory was asked for. GetData has to
    // compare the storage kind itself instead of relying on the S_OK.
    data.SetOnRenderFormat([](TOxDataObject*, const TOxFormatEtc&, TOxStgMedium& m, bool&) -> HRESULT {
        m.Tymed = TYMED_FILE;
        m.FileName = QStringLiteral("/x");
        return S_OK;
    });
    EXPECT_EQ(data.GetData(Format(CF_TEXT), medium), DV_E_STGMEDIUM);
    // An exception in the renderer must not leave GetData; the caller sees it as E_UNEXPECTED.
    data.SetOnRenderFormat([](TOxDataObject*, const TOxFormatEtc&, TOxStgMedium&, bool&) -> HRESULT {
        throw std::runtime_error("boom");
    });
    EXPECT_EQ(data.GetData(Format(CF_TEXT), medium), E_UNEXPECTED);
}

TEST(DataObject, HandsOutCopiesAndKeepsTheFirstOfTwoEntries)
{
    TOxDataObject data;
    SetDataObjectBuffer(&data, CF_TEXT, QByteArray("first"));
    SetDataObjectBuffer(&data, CF_TEXT, QByteArray("second"));
    // The second buffer of the same format is added and does not replace the first. Lookups stop
    // at the first one, and formats() names the type once.
    EXPECT_EQ(data.FormatCount(), 2);
    TOxStgMedium medium;
    ASSERT_EQ(data.GetData(Format(CF_TEXT), medium), S_OK);
    // Changing the returned bytes must not reach the stored ones, which the second request checks.
    medium.Data[0] = 'X';
    TOxStgMedium again;
    ASSERT_EQ(data.GetData(Format(CF_TEXT), again), S_OK);
    EXPECT_EQ(again.Data, "first");
    EXPECT_EQ(data.formats(), QStringList { QStringLiteral("text/plain") });
}

TEST(DataObject, EnumeratorStepsOneAtATime)
{
    TOxDataObject data;
    for (const quint16 id : { CF_TEXT, CF_UNICODETEXT, CF_HDROP })
        SetDataObjectBuffer(&data, id, QByteArray("x"));
    TOxEnumFormat enumerator(&data);
    TOxFormatEtc format;
    // Any value but 0 would do here; it shows that a failed Next resets the count.
    int fetched = 7;
    // Next hands out one entry per call, so asking for two fails although three are there.
    EXPECT_EQ(enumerator.Next(2, format, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0);
    // The position starts at -1, so skipping 3 lands on index 2, the last of three. One more step
    // fails, and Next has nothing left either.
    EXPECT_EQ(enumerator.Skip(3), S_OK); // from before the first to the last entry
    EXPECT_EQ(enumerator.Skip(1), S_FALSE);
    EXPECT_EQ(enumerator.Next(1, format, &fetched), S_FALSE);
    EXPECT_EQ(enumerator.Reset(), S_OK);
    // After the reset the position goes from -1 to 0 and back to -1; a further step back is
    // refused.
    EXPECT_EQ(enumerator.Skip(1), S_OK);
    EXPECT_EQ(enumerator.Skip(-1), S_OK);
    EXPECT_EQ(enumerator.Skip(-1), S_FALSE);
    // The clone takes over the position before the first entry, so its first Next returns CF_TEXT.
    TOxEnumFormat clone = enumerator.Clone();
    EXPECT_EQ(clone.Next(1, format, &fetched), S_OK);
    EXPECT_EQ(fetched, 1);
    EXPECT_EQ(format.Format, CF_TEXT);
}

TEST(DataObject, StreamsKeptByTheCallerAreCopiedToATempFile)
{
    // A folder of its own: tests running beside it make such files too.
    QTemporaryDir tmpDir;
    const TOxScopedEnvironment tmp("TMPDIR", tmpDir.path());
    const TOxScopedEnvironment runtime("XDG_RUNTIME_DIR", QByteArray());
    QString tempFile;
    {
        TOxDataObject data;
        TOxStgMedium stream;
        stream.Tymed = TYMED_ISTREAM;
        stream.Data = "stream bytes";
        // With false as the last argument the stream stays the caller's, so the object makes a
        // copy of its own in a temporary file.
        ASSERT_EQ(data.SetData(Format(CF_TEXT, -1, TYMED_ISTREAM), stream, false), S_OK);
        TOxStgMedium file;
        file.Tymed = 64;
        // A refused storage kind adds no entry, so the count below stays at 1.
        EXPECT_EQ(data.SetData(Format(CF_TEXT, -1, 64), file, false), STG_E_INVALIDPARAMETER);
        EXPECT_EQ(data.FormatCount(), 1);
        QByteArray bytes;
        // Storage kind 0 in the request accepts whatever the entry has, here the stream. Naming
        // TYMED_FILE for the same entry fails, although the copy lies in a file.
        ASSERT_EQ(GetDataObjectData(&data, Format(CF_TEXT, -1, 0), false, bytes), S_OK);
        EXPECT_EQ(bytes, "stream bytes");
        EXPECT_EQ(GetDataObjectData(&data, Format(CF_TEXT, -1, TYMED_FILE), false, bytes), DV_E_TYMED);
        // The temporary copy exists until the entry goes.
        const QStringList entries = QDir(GetTmpDir()).entryList({ QStringLiteral("DOS*") });
        EXPECT_FALSE(entries.isEmpty());
        // value(0) gives an empty string for an empty list, where at(0) would stop the whole test
        // program.
        tempFile = GetTmpDir() + QLatin1Char('/') + entries.value(0);
    }
    // The data object went with the block above, and its temporary copy has to go with it.
    EXPECT_FALSE(QFile::exists(tempFile));
}

TEST(DataObject, UrlShortcutOffersTheLinkAndAFileWrittenOnDemand)
{
    TOxDataObject data;
    SetDataObjectUrlShortcut(&data, QStringLiteral("http://example.org/a?b=1"), QStringLiteral("Page: one"));
    quint32 effect = 0;
    ASSERT_EQ(GetPreferredDropEffect(&data, effect), S_OK);
    EXPECT_EQ(effect, DROPEFFECT_LINK);
    QStringList names;
    ASSERT_EQ(GetFileGroupDescriptorNamesW(&data, names), S_OK);
    // The title becomes a file name, so its colon is replaced: "Page: one" turns into "Page_
    // one.url".
    EXPECT_EQ(names, QStringList { QStringLiteral("Page_ one.url") });
    EXPECT_EQ(data.text(), QStringLiteral("http://example.org/a?b=1"));
    QString wide;
    ASSERT_EQ(GetDataObjectWideText(&data, Format(GetClipboardFormatId(CFSTR_INETURLW)), true, wide), S_OK);
    EXPECT_EQ(wide, QStringLiteral("http://example.org/a?b=1"));

    // Asking for the URLs is what puts the shortcut on disk, since a local file URL needs a real
    // file behind it.
    const QList<QUrl> urls = data.urls();
    ASSERT_EQ(urls.size(), 1);
    QFile file(urls.at(0).toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), OxInternetShortcutBytes(QStringLiteral("http://example.org/a?b=1")));
    EXPECT_EQ(QFileInfo(file.fileName()).fileName(), QStringLiteral("Page_ one.url"));
    // The folder around the file is checked here: other users must not be able to list it.
    EXPECT_EQ(QFileInfo(QFileInfo(file.fileName()).path()).permissions() & QFileDevice::ReadOther, 0);
    QDir(QFileInfo(file.fileName()).path()).removeRecursively();
}

TEST(DataObject, DraggedNodesRenderShortcutsByIndex)
{
    const QString repos = QStringLiteral("{11111111-1111-1111-1111-111111111111}");
    QList<TOxDraggedNode> nodes;
    for (int i = 0; i < 2; ++i) {
        TOxDraggedNode node;
        node.RelshipId = MakeRQId(repos, QStringLiteral("{R%1}").arg(i));
        node.ItemId = MakeRQId(repos, QStringLiteral("{I%1}").arg(i));
        // The first caption is too long for a file name and the second holds a colon, so both have
        // to be altered on the way.
        node.Caption = i == 0 ? QString(300, QLatin1Char('c')) : QStringLiteral("Notes: 2024");
        node.ItemType = quint8(i * 2);
        nodes.append(node);
    }
    TOxDataObject data;
    SetDataObjectNavNodes(&data, nodes);

    QStringList names;
    ASSERT_EQ(GetFileGroupDescriptorNames(&data, names), S_OK);
    // The caption is cut to 255 characters before the extension is added, which makes the first
    // name 259 long.
    EXPECT_EQ(names, (QStringList { QString(255, QLatin1Char('c')) + ".url", QStringLiteral("Notes_ 2024.url") }));
    const quint16 contents = GetClipboardFormatId(CFSTR_FILECONTENTS);
    struct Case {
        qint32 Index;
        HRESULT Result;
        QString Url;
    };
    // Index -1 yields the first node, 1 the second, and 2 is past the end. The link drops the
    // braces and puts the item before the repository: item {I0} gives I0, a dot and the repository
    // id.
    const Case cases[] = { { -1, S_OK, QStringLiteral("cv://I0.11111111-1111-1111-1111-111111111111") },
        { 1, S_OK, QStringLiteral("cv://I1.11111111-1111-1111-1111-111111111111") },
        { 2, DV_E_LINDEX, QString() } };
    for (const Case& c : cases) {
        TOxStgMedium medium;
        EXPECT_EQ(data.GetData(Format(contents, c.Index), medium), c.Result) << c.Index;
        if (c.Result == S_OK) {
            EXPECT_EQ(medium.Data, OxInternetShortcutBytes(c.Url));
        }
    }
    quint32 types = 0;
    QByteArray bytes;
    ASSERT_EQ(GetDataObjectData(&data, Format(GetClipboardFormatId(CFSTR_CVITEMTYPES)), false, bytes), S_OK);
    ASSERT_TRUE(OxDwordFromBytes(bytes, types));
    // The item types are 0 and 2, and each sets the bit of its number: 1 + 4 = 5.
    EXPECT_EQ(types, 0x5u);
    const QList<QUrl> urls = data.urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_TRUE(QFile::exists(urls.at(1).toLocalFile()));
    QDir(QFileInfo(urls.at(0).toLocalFile()).path()).removeRecursively();
}

TEST(DataObject, CreateForBufferTakesMemoryOrStreamOnly)
{
    TOxDataObject* data = nullptr;
    // The storage kind is refused before an object is made, so data stays null and there is
    // nothing to free.
    EXPECT_EQ(CreateDataObjectForBuffer(CF_TEXT, DVASPECT_CONTENT, "x", TYMED_FILE, data), STG_E_INVALIDPARAMETER);
    EXPECT_EQ(data, nullptr);
    ASSERT_EQ(CreateDataObjectForBuffer(CF_TEXT, DVASPECT_CONTENT, "abc", TYMED_ISTREAM, data), S_OK);
    // The new object belongs to the caller, so it gets an owner before the next check.
    std::unique_ptr<TOxDataObject> owner(data);
    QByteArray bytes;
    EXPECT_EQ(GetDataObjectData(data, Format(CF_TEXT, -1, TYMED_ISTREAM), false, bytes), S_OK);
    EXPECT_EQ(bytes, "abc");
    // Bytes cannot be stored under the file kind, and a null object is answered with an error
    // code, not dereferenced.
    EXPECT_EQ(SetDataObjectData(data, Format(CF_TEXT, -1, TYMED_FILE), "x"), DV_E_TYMED);
    EXPECT_EQ(SetDataObjectData(nullptr, Format(CF_TEXT), "x"), STG_E_INVALIDPARAMETER);
}

} // namespace
