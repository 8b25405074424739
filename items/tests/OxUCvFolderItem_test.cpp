/*
 * Tests a folder item from creation to storage and XML export, over an in-memory repository. The
 * fixture's constructor registers the classes and prepares the export object, and the tests then
 * build folders either directly or through the repository. Sort style and image index are followed
 * through three routes: the constructor's defaults, a commit with a read in another context, and a
 * write to XML with a read back. The export tests share one helper, which returns the element and
 * the writer's success flag.
 */
#include "OxUCvExtension.h"
#include "OxUCvFolderItem.h"
#include "OxUCvItem.h"
#include "OxUCvRepository.h"
#include "OxUCvRepositoryItems.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

using TItemPtr = std::shared_ptr<IOxCvItem>;

// A type number other than the folder's 0, so that the registry test has an item that must not
// turn out to be a folder.
constexpr quint8 NoteItemType = 2;

class OxUCvFolderItem : public testing::Test {
protected:
    OxUCvFolderItem()
    {
        // The context makes items and extensions by type number, so the classes the tests ask for
        // are registered here before a test body runs.
        RegisterCvFolderItemClass();
        RegisterMemTestItemClass(NoteItemType);
        RegisterMemTestExtnClass(OxExtnTypeKeyword);
        Repo = std::make_unique<TOxMemRepositoryFixture>();
        Export.ItemsElement = Document.createElement(QStringLiteral("Items"));
        Export.HoldingElement = Document.createElement(QStringLiteral("Holding"));
        Export.EmbeddingElement = Document.createElement(QStringLiteral("Embedding"));
    }

    // The item's element as the export writer makes it.
    QDomElement WriteElement(IOxCvItem& item, bool* result = nullptr)
    {
        QDomElement element = Document.createElement(QStringLiteral("CvItem"));
        QDomElement out;
        // QDomElement is a handle to a shared node, so what WriteXML adds to the element is
        // visible in the one returned here.
        const bool written = item.WriteXML(element, out, &Export, false);
        if (result != nullptr)
            *result = written;
        return element;
    }

    std::unique_ptr<TOxMemRepositoryFixture> Repo;
    QDomDocument Document;
    TOxExportControlObject Export;
};

TEST_F(OxUCvFolderItem, NewFolderSortsByCaptionAndShowsTheFolderImage)
{
    TOxCvFolderItem folder(nullptr, nullptr);
    EXPECT_EQ(folder.GetItemType(), 0);
    EXPECT_EQ(folder.GetXMLTagName(), QStringLiteral("FolderItem"));
    EXPECT_FALSE(folder.IsLoaded());
    EXPECT_FALSE(folder.IsModified());
    // The folder has neither a context nor services to load from, so it is marked as loaded before
    // its properties are read.
    folder.SetLoaded(true);
    EXPECT_EQ(folder.GetChildrenSortStyle(), 1);
    // -1 means that the folder has no image of its own; the display index then falls back to 1.
    EXPECT_EQ(folder.GetImageIndex(), -1);
    EXPECT_EQ(folder.GetDisplayImageIndex(), 1);
}

TEST_F(OxUCvFolderItem, RegistryMakesFoldersForTypeZero)
{
    const TItemPtr folder = Repo->Context->CreateItem(Repo->InfoSvcs.get(), 0);
    const auto asFolder = std::dynamic_pointer_cast<IOxCvFolderItem>(folder);
    ASSERT_TRUE(asFolder);
    // Casting to void pointers gives the address of the complete object, so this compares identity
    // even where the two interfaces sit at different offsets.
    EXPECT_EQ(dynamic_cast<void*>(asFolder.get()), dynamic_cast<void*>(folder.get()));

    const TItemPtr note = Repo->Context->CreateItem(Repo->InfoSvcs.get(), NoteItemType);
    EXPECT_FALSE(std::dynamic_pointer_cast<IOxCvFolderItem>(note));
    EXPECT_FALSE(
        std::dynamic_pointer_cast<IOxCvFolderItem>(std::make_shared<TOxCvLocalRepositoryItem>(nullptr, nullptr)));
}

// The constructor's defaults hold only until the stored values are loaded.
TEST_F(OxUCvFolderItem, LoadingTakesTheStoredSortStyleAndImage)
{
    const TItemPtr folder = Repo->NewFolder(Repo->Root(), QStringLiteral("Flat"));
    folder->SetChildrenSortStyle(0);
    folder->SetImageIndex(12);
    Repo->Commit();

    // The stored 0 and 12 differ from the constructor's 1 and -1, so a folder that kept its
    // defaults in the second context would fail here.
    TOxAllRepositoriesContext& context = Repo->NewContext();
    const TItemPtr read = Repo->InfoSvcs->GetItem(context.GetSessionHandle(Repo->InfoSvcs.get()), folder->GetId());
    ASSERT_TRUE(std::dynamic_pointer_cast<TOxCvFolderItem>(read));
    EXPECT_EQ(read->GetChildrenSortStyle(), 0);
    EXPECT_EQ(read->GetImageIndex(), 12);
    EXPECT_EQ(read->GetDisplayImageIndex(), 12);
}

TEST_F(OxUCvFolderItem, WritesAnEmptyFolderItemClassElement)
{
    const TItemPtr folder = Repo->NewFolder(Repo->Root(), QStringLiteral("Notes"));
    bool written = false;
    const QDomElement element = WriteElement(*folder, &written);
    ASSERT_TRUE(written);
    EXPECT_EQ(element.attribute(QStringLiteral("itemType")), QStringLiteral("0"));
    EXPECT_EQ(element.attribute(QStringLiteral("childrenSortStyle")), QStringLiteral("1"));
    const QDomElement derived = element.lastChildElement();
    EXPECT_EQ(derived.tagName(), QStringLiteral("Derived"));
    EXPECT_EQ(derived.attributes().count(), 0);
    const QDomElement classElement = derived.firstChildElement();
    EXPECT_EQ(classElement.tagName(), QStringLiteral("FolderItem"));
    EXPECT_EQ(classElement.attributes().count(), 0);
    EXPECT_FALSE(classElement.hasChildNodes());
    EXPECT_TRUE(classElement.nextSiblingElement().isNull());
}

// A sort style of 0 is written as a missing attribute, while a new folder starts with 1. Reading
// must therefore turn the absence into 0 and not leave the default in place.
TEST_F(OxUCvFolderItem, SortStyleZeroIsLeftOutAndReadsBackAsZero)
{
    const TItemPtr folder = Repo->NewFolder(Repo->Root(), QStringLiteral("Flat"));
    folder->SetChildrenSortStyle(0);
    QDomElement element = WriteElement(*folder);
    EXPECT_FALSE(element.hasAttribute(QStringLiteral("childrenSortStyle")));

    const TItemPtr imported = Repo->NewItem(0);
    ASSERT_EQ(imported->GetChildrenSortStyle(), 1);
    TOxImportControlObject import;
    // Errors are collected and answered with "go on", so a reported problem shows up in this list
    // even when ReadXML still returns true.
    QList<qint32> kinds;
    import.OnError
        = [&](qint32 kind, const std::exception*, const QDomNode&, const QString&, qint32, TOxExpImpControlObject&) {
              kinds.append(kind);
    return OxExpImpAnswerGoOn;
};
QDomElement out;
EXPECT_TRUE(imported->ReadXML(element, out, &import));
EXPECT_EQ(imported->GetChildrenSortStyle(), 0);
EXPECT_TRUE(kinds.isEmpty());
} // namespace

TEST_F(OxUCvFolderItem, NoDerivedElementWhenTheBaseRefuses)
{
    const TItemPtr folder = Repo->NewFolder(Repo->Root(), QStringLiteral("Tagged"));
    const IOxCvExtensionPtr keyword = Repo->Context->CreateExtension(Repo->InfoSvcs.get(), OxExtnTypeKeyword);
    keyword->SetLoaded(true);
    keyword->SetId(NewGUIDString());
    folder->GetExtensions().Add(keyword);
    // The flag makes the export call the handler for the keyword extension, and the handler's
    // false makes the write fail before the folder adds its own part.
    Export.Flags = OxExpImpFlagKeywordIndex;
    Export.OnExportKeywordExtn = [](const IOxCvExtensionPtr&, TOxExportControlObject&) { return false; };

    bool written = true;
    const QDomElement element = WriteElement(*folder, &written);
    EXPECT_FALSE(written);
    EXPECT_TRUE(OxFindChildElement(element, QStringLiteral("Derived")).isNull());
}

} // namespace
