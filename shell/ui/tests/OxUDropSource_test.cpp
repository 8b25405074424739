/*
 * Tests drag sources, the conversion of drop effect sets, and items copied to the clipboard and
 * read back. RunDrag replaces the real drag loop, so each test plays the drop target: it receives
 * the mime data and the allowed actions, and answers with the action taken. Execute() turns that
 * answer into its result and the drop effect, and empties the data object after the drag, so
 * formats have to be set anew for the next one.
 */
#include "OxUClipFormats.h"
#include "OxUDropSource.h"
#include "OxUNavTreeList.h"
#include "OxUNavTreeView.h"
#include "OxUiTestSupport.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

TEST(DropSource, DoesNotStartWithoutFormatsOrEffects)
{
    TOxDropSource source;
    int drags = 0;
    source.RunDrag = [&drags](QMimeData*, Qt::DropActions) {
        ++drags;
        return Qt::CopyAction;
    };
    EXPECT_FALSE(source.Execute(nullptr)); // no formats
    // From here on there is a format, so the refusals below come from the effects alone: first a
    // set holding just oxdeNone, then an empty set.
    SetDataObjectBuffer(source.GetDataObject(), CF_TEXT, OxAnsiTextBytes(QStringLiteral("x")));
    source.DropEffects = OxDropEffectBit(oxdeNone);
    EXPECT_FALSE(source.Execute(nullptr));
    source.DropEffects = 0;
    EXPECT_FALSE(source.Execute(nullptr));
    EXPECT_EQ(drags, 0);
}

TEST(DropSource, EachDragOffersItsFormatsOnceAndRendersOnDemand)
{
    TOxDropSource source;
    source.DropEffects = OxDropEffectBit(oxdeCopy) | OxDropEffectBit(oxdeLink);
    int rendered = 0;
    source.OnRenderFormat = [&rendered](TOxDataObject*, const TOxFormatEtc&, TOxStgMedium& medium, bool&) {
        ++rendered;
        medium.Tymed = TYMED_HGLOBAL;
        medium.Data = OxInternetShortcutBytes(QStringLiteral("cv://a.b"));
        return S_OK;
    };
    TOxFormatEtc contents;
    contents.Format = GetClipboardFormatId(CFSTR_FILECONTENTS);
    // The empty medium offers the format without its bytes; OnRenderFormat supplies them when the
    // target asks.
    source.GetDataObject()->SetData(contents, TOxStgMedium(), true);
    Qt::DropActions offered;
    QByteArray received;
    source.RunDrag = [&](QMimeData* data, Qt::DropActions allowed) {
        offered = allowed;
        received = data->data(ClipboardFormatToMimeType(contents.Format));
        // Asks for the same format a second time. The count of 1 below shows that the first
        // rendering is kept and reused.
        data->data(ClipboardFormatToMimeType(contents.Format));
        // The target picks one of the two offered actions, which then comes back as oxdeLink.
        return Qt::LinkAction;
    };
    bool droppedOk = false;
    source.OnAfterDrop = [&droppedOk](TOxDropSource*, bool ok) { droppedOk = ok; };
    EXPECT_TRUE(source.Execute(nullptr));
    EXPECT_EQ(offered, Qt::CopyAction | Qt::LinkAction);
    EXPECT_EQ(received, OxInternetShortcutBytes(QStringLiteral("cv://a.b")));
    EXPECT_EQ(rendered, 1);
    EXPECT_TRUE(droppedOk);
    EXPECT_EQ(source.GetDropEffect(), oxdeLink);
    EXPECT_EQ(source.GetDataObject()->FormatCount(), 0);

    // A drag nobody takes ends the same way, with nothing dropped.
    SetDataObjectBuffer(source.GetDataObject(), CF_TEXT, "x");
    // The refused drag makes Execute() return false, yet the formats are cleared all the same.
    source.RunDrag = [](QMimeData*, Qt::DropActions) { return Qt::IgnoreAction; };
    EXPECT_FALSE(source.Execute(nullptr));
    EXPECT_EQ(source.GetDataObject()->FormatCount(), 0);
}

TEST(DropSource, EffectSets)
{
    // oxdeNone adds no bit of its own, so None with Move gives just DROPEFFECT_MOVE.
    EXPECT_EQ(OxDropEffectsToBits(OxDropEffectBit(oxdeNone) | OxDropEffectBit(oxdeMove)), DROPEFFECT_MOVE);
    EXPECT_EQ(
        OxBitsToDropEffects(DROPEFFECT_COPY | DROPEFFECT_LINK), OxDropEffectBit(oxdeCopy) | OxDropEffectBit(oxdeLink));
    // A set of several effects is narrowed to one: Move wins over Link, and an empty set gives
    // oxdeNone.
    EXPECT_EQ(OxSingleDropEffect(OxDropEffectBit(oxdeLink) | OxDropEffectBit(oxdeMove)), oxdeMove);
    EXPECT_EQ(OxSingleDropEffect(0), oxdeNone);
}

TEST(Clipboard, CopiedItemsReadBackFromTheClipboard)
{
    auto* data = new TOxDataObject;
    const QString repos = QStringLiteral("{11111111-1111-1111-1111-111111111111}");
    const QList<TOxRQId> relships { MakeRQId(repos, QStringLiteral("{A0000000-0000-0000-0000-000000000001}")),
        MakeRQId(repos, QStringLiteral("{A0000000-0000-0000-0000-000000000002}")) };
    // The two lists use different ids, A for the relships and B for the other items, so the checks
    // can tell which list ended up in which format.
    SetDataObjectItemRefs(data, relships, GetClipboardFormatId(CFSTR_CVITEMS),
        { MakeRQId(repos, QStringLiteral("{B0000000-0000-0000-0000-000000000001}")) }, { CF_TEXT });
    SetDataObjectItemTypes(data, OxItemTypeSet({ 0, 2 }));
    SetDataObjectBuffer(data, GetClipboardFormatId(CFSTR_PREFERREDDROPEFFECT), OxDwordBytes(5));
    OxSetClipboardDataObject(data);

    const QMimeData* pasted = OxClipboardData();
    ASSERT_NE(pasted, nullptr);
    // Several formats are on offer, text among them; the item format has to be preferred.
    EXPECT_EQ(OxChoosePasteFormat(OxMimeDataFormats(pasted)), GetClipboardFormatId(CFSTR_CVITEMS));
    TOxFormatEtc items;
    items.Format = GetClipboardFormatId(CFSTR_CVITEMS);
    QByteArray bytes;
    ASSERT_EQ(GetDataObjectData(pasted, items, true, bytes), S_OK);
    EXPECT_EQ(OxParseCvItemsText(bytes), relships);
    quint32 effect = 0;
    ASSERT_EQ(GetPreferredDropEffect(pasted, effect), S_OK);
    EXPECT_EQ(effect, 5u);
    // The text names the B item: its id, a dot, then the repository id, both without braces.
    EXPECT_EQ(pasted->text(),
        QStringLiteral("cv://B0000000-0000-0000-0000-000000000001.11111111-1111-1111-1111-111111111111"));
    // Leaves nothing behind for later tests in this program.
    QGuiApplication::clipboard()->clear();
}

} // namespace
