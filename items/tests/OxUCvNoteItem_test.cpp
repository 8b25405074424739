/*
 * Exercises note items against an in-memory repository: the defaults of a new note, the tie
 * between note format and content file extension, the stored row, the XML form and copying. A note
 * usually starts at NewNote and is committed, then goes either through ReadBack, which fetches it
 * in another session, or through Export and Import, which pass it on as an element tree that a
 * test may change in between. The error handler keeps the kinds of the import errors in
 * FErrorKinds and lets the import go on. The global temporary directory is redirected for the
 * length of each test.
 */
#include "OxCvInclude.h"
#include "OxUCvNoteItem.h"
#include "OxUExpImpInclude.h"
#include "OxUToolsText.h"
#include "support/MemRepositoryFixture.h"

#include <QDomDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using TNotePtr = std::shared_ptr<TOxCvNoteItem>;

// Gives null for an item of another kind as well as for a null item.
TNotePtr AsNote(const IOxCvItemPtr& item)
{
    return std::dynamic_pointer_cast<TOxCvNoteItem>(item);
}

class NoteItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterCvNoteItemClass();
        ASSERT_TRUE(FTempDir.isValid());
        // The directory is a global shared with all other tests in the process, so the old value
        // is kept here and put back in TearDown.
        FOldTempDirectory = gTempDirectory;
        gTempDirectory = FTempDir.path();
        FItems = FDocument.createElement(QStringLiteral("Items"));
        FDocument.appendChild(FItems);
        FImport.ContentFolder = FTempDir.path();
        FImport.OnError = [this](qint32 kind, const std::exception*, const QDomNode&, const QString&, qint32,
                              TOxExpImpControlObject&) {
            FErrorKinds.append(kind);
            return OxExpImpAnswerGoOn;
        };
    }
    void TearDown() override { gTempDirectory = FOldTempDirectory; }

    TNotePtr NewNote() { return AsNote(FRepo.NewItem(TOxCvNoteItem::ItemTypeCode)); }

    // Each call opens another context, so the note is built from the stored rows and not taken
    // from the session that wrote it.
    TNotePtr ReadBack(const QString& id)
    {
        TOxAllRepositoriesContext& context = FRepo.NewContext();
        return AsNote(FRepo.InfoSvcs->GetItem(context.GetSessionHandle(FRepo.InfoSvcs.get()), id));
    }

    // Returns the outer CvItem element and not the inner one that WriteXML hands back in out,
    // because ReadXML starts from the outer one.
    QDomElement Export(TOxCvNoteItem& note)
    {
        TOxExportControlObject control;
        QDomElement element = FDocument.createElement(QStringLiteral("CvItem"));
        FItems.appendChild(element);
        QDomElement out;
        EXPECT_TRUE(note.WriteXML(element, out, &control, false));
        return element;
    }

    // Reads into a new note, which starts as RVF, so any other format seen afterwards was set by
    // the import. The result is expected to be true even where an error was reported and the
    // handler let it go on.
    TNotePtr Import(QDomElement& element)
    {
        TNotePtr note = NewNote();
        QDomElement out;
        EXPECT_TRUE(note->ReadXML(element, out, &FImport));
        return note;
    }

    // Each class level writes its element inside the Derived element of the level above. A missing
    // link gives a null element instead of a failure, and the element returned shares its node
    // with the tree, so setting an attribute on it changes the item passed in.
    static QDomElement NoteElement(const QDomElement& item)
    {
        return item.firstChildElement(QStringLiteral("Derived"))
            .firstChildElement(QStringLiteral("DocBaseItem"))
            .firstChildElement(QStringLiteral("Derived"))
            .firstChildElement(QStringLiteral("NoteItem"));
    }

    // Declared before FRepo, so it is destroyed after it: the folder is still there while the
    // repository goes away.
    QTemporaryDir FTempDir;
    QString FOldTempDirectory;
    TOxMemRepositoryFixture FRepo;
    QDomDocument FDocument;
    QDomElement FItems;
    TOxImportControlObject FImport;
    QList<qint32> FErrorKinds;
};

TEST_F(NoteItemTest, ANewNoteIsAnRvfNoteSortedByCaption)
{
    // Made through the context and not through NewNote, to see the state before anything has been
    // loaded or set.
    const TNotePtr note = AsNote(FRepo.Context->CreateItem(FRepo.InfoSvcs.get(), TOxCvNoteItem::ItemTypeCode));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->GetItemType(), 2);
    EXPECT_FALSE(note->IsLoaded());
    EXPECT_FALSE(note->IsModified());
    EXPECT_EQ(note->GetDisplayImageIndex(), 27);
    EXPECT_EQ(note->GetXMLTagName(), QStringLiteral("NoteItem"));
    // The format and sort style belong to the loaded state. Without this, reading them would look
    // for a row that was never stored.
    note->SetLoaded(true);
    EXPECT_EQ(note->GetNoteFormat(), OxNoteFormatRVF);
    EXPECT_EQ(note->GetContentFileExtn(), QStringLiteral("rvf"));
    EXPECT_EQ(note->GetChildrenSortStyle(), 1);
}

TEST_F(NoteItemTest, SetNoteFormatSetsTheContentFileExtension)
{
    // A format without a known extension, such as 5, empties the extension instead of keeping the
    // one before.
    const struct {
        quint8 Format;
        const char* Extension;
    } cases[] = { { 0, "rtf" }, { 1, "rvf" }, { 5, "" } };
    TNotePtr note = NewNote();
    FRepo.Commit();
    for (const auto& test : cases) {
        note->SetNoteFormat(test.Format);
        EXPECT_EQ(note->GetNoteFormat(), test.Format);
        EXPECT_EQ(note->GetContentFileExtn(), QLatin1String(test.Extension)) << int(test.Format);
    }
    FRepo.Commit();
    const TOxDateTime stamp = note->GetLastModified();
    // The loop ended on 5, so this sets the value already there. It must neither mark the note nor
    // move its time stamp.
    note->SetNoteFormat(5);
    EXPECT_FALSE(note->IsModified());
    EXPECT_EQ(note->GetLastModified(), stamp);
}

TEST_F(NoteItemTest, StoreAndLoadTheNoteRow)
{
    TNotePtr note = NewNote();
    note->SetNoteFormat(OxNoteFormatRTF);
    note->SetContentFromString("{\\rtf1 hello}");
    FRepo.Commit();

    TNotePtr readBack = ReadBack(note->GetId());
    EXPECT_EQ(readBack->GetNoteFormat(), OxNoteFormatRTF);
    EXPECT_EQ(readBack->GetContentFileExtn(), QStringLiteral("rtf"));
    EXPECT_EQ(readBack->GetContentAsString(), QByteArray("{\\rtf1 hello}"));
    EXPECT_TRUE(readBack->IsLoaded());

    // Removes the note's own row and leaves the item, so ReadBack still finds an object. The error
    // comes with the first access to a note field.
    FRepo.Agent->DeleteNoteRec(FRepo.Session(), note->GetId());
    TNotePtr orphan = ReadBack(note->GetId());
    try {
        orphan->GetNoteFormat();
        FAIL() << "nothing raised";
    } catch (const EOxRepositoryException& error) {
        EXPECT_EQ(error.ErrorCode(), reNotFound);
        EXPECT_EQ(error.Message(),
            QStringLiteral("Error loading note item from repository. Not Found. Id=\"%1\"").arg(note->GetId()));
    }
}

TEST_F(NoteItemTest, XmlChainAndAttributes)
{
    TNotePtr note = NewNote();
    note->SetNoteFormat(OxNoteFormatRTF);
    FRepo.Commit();
    const QDomElement element = Export(*note);
    const QDomElement noteElement = NoteElement(element);
    ASSERT_FALSE(noteElement.isNull());
    EXPECT_EQ(noteElement.attribute(QStringLiteral("noteFormat")), QStringLiteral("0"));
    // A note without flags leaves the attribute out instead of writing a zero.
    EXPECT_FALSE(noteElement.hasAttribute(QStringLiteral("noteFlags")));
}

TEST_F(NoteItemTest, ImportTakesFlagsAndFormatButKeepsTheExtensionOfTheDocument)
{
    TNotePtr note = NewNote();
    FRepo.Commit();
    QDomElement element = Export(*note);
    NoteElement(element).setAttribute(QStringLiteral("noteFlags"), 7);
    // The format stays RVF, for which SetNoteFormat would choose "rvf". Finding "txt" after the
    // import shows that reading the format does not overwrite the extension read at the level
    // above.
    element.firstChildElement(QStringLiteral("Derived"))
        .firstChildElement(QStringLiteral("DocBaseItem"))
        .setAttribute(QStringLiteral("contentFileExtn"), QStringLiteral("txt"));

    TNotePtr imported = Import(element);
    EXPECT_EQ(imported->GetNoteFormat(), OxNoteFormatRVF);
    EXPECT_EQ(imported->GetContentFileExtn(), QStringLiteral("txt"));
    // The flags are looked at through a second export, where 7 must come out as it went in.
    EXPECT_EQ(NoteElement(Export(*imported)).attribute(QStringLiteral("noteFlags")), QStringLiteral("7"));

    // A copy keeps the format, not the flags.
    TNotePtr copy = AsNote(imported->Clone(QString()));
    EXPECT_EQ(copy->GetNoteFormat(), OxNoteFormatRVF);
    EXPECT_FALSE(NoteElement(Export(*copy)).hasAttribute(QStringLiteral("noteFlags")));
    EXPECT_TRUE(FErrorKinds.isEmpty());
}

TEST_F(NoteItemTest, MissingFormatOrElementImportsAsRtf)
{
    TNotePtr note = NewNote();
    FRepo.Commit();

    // Both the exported note and the one read into are RVF, so RTF, which is 0, can come only from
    // the missing attribute.
    QDomElement withoutFormat = Export(*note);
    NoteElement(withoutFormat).removeAttribute(QStringLiteral("noteFormat"));
    EXPECT_EQ(Import(withoutFormat)->GetNoteFormat(), OxNoteFormatRTF);
    EXPECT_TRUE(FErrorKinds.isEmpty());

    QDomElement withoutElement = Export(*note);
    QDomElement docElement
        = withoutElement.firstChildElement(QStringLiteral("Derived")).firstChildElement(QStringLiteral("DocBaseItem"));
    // Here the whole NoteItem level is gone. That is reported once as unreadable, but as the
    // handler goes on the import still succeeds, with RTF as its format.
    docElement.removeChild(docElement.firstChildElement(QStringLiteral("Derived")));
    EXPECT_EQ(Import(withoutElement)->GetNoteFormat(), OxNoteFormatRTF);
    EXPECT_EQ(FErrorKinds, QList<qint32> { OxExpImpErrorUnreadable });
}

TEST_F(NoteItemTest, CopyFromAnotherKindRaisesCode5)
{
    TNotePtr note = NewNote();
    const IOxCvItemPtr folder = FRepo.NewFolder(FRepo.Root(), QStringLiteral("F"));
    try {
        // The folder is a valid item, so its kind is the one thing to refuse.
        note->CopyFields(*folder, NewGUIDString());
        FAIL() << "nothing raised";
    } catch (const EOxRepositoryException& error) {
        EXPECT_EQ(error.ErrorCode(), reInvalidParameter);
        EXPECT_EQ(error.Message(), QStringLiteral("Error copying note item. Source is not a note item"));
    }
}

} // namespace
