/*
 * Feeds bundlet files built in memory to TOxBundletLoader and checks either the lists it then
 * holds or the kind and wording of what it raises. Text flows through stacked helpers: fragments
 * for places and items go into a document body, the body goes into a versioned root element, and
 * the bytes may then be compressed. Refusals stand in tables of bytes, expected outcome and label,
 * and each row gets a loader of its own. Where one loader serves several loads, the point is that
 * a refused file leaves the earlier lists in place.
 */
#include "OxStreams.h"
#include "OxUBlobPacking.h"
#include "OxUBundletLoader.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

// Both values go in with one two-argument arg call, which replaces the markers in a single pass,
// so a percent sign in the body is left alone. Without a body the root element is there but empty,
// which is how the case of the missing repository root is made.
QByteArray Bundlet(const QString& version, const QString& body = {})
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<CvExportDocument version=\"%1\" creationDate=\"2026-01-01 10:00:00\" exportFlags=\"0\">"
                          "%2</CvExportDocument>")
        .arg(version, body)
        .toUtf8();
}

// A chain of three: r1 puts a under root and r2 puts b under a. The failing cases alter this text
// with replace, which does nothing when its pattern is absent, so a change of spacing or attribute
// order here must be carried over to those patterns.
const QString ValidBody
    = QStringLiteral("<DefaultRepositoryRoot reposId=\"R\" id=\"root\" itemType=\"0\"/>"
                     "<Relationships><Holding>"
                     "<Relationship reposId=\"R\" id=\"r1\"><FromItemRQId reposId=\"R\" entityId=\"root\"/>"
                     "<ToItemRQId reposId=\"R\" entityId=\"a\"/></Relationship>"
                     "<Relationship reposId=\"R\" id=\"r2\"><FromItemRQId reposId=\"R\" entityId=\"a\"/>"
                     "<ToItemRQId reposId=\"R\" entityId=\"b\"/></Relationship>"
                     "</Holding><Embedding/><Reference/></Relationships>"
                     "<CvItems><CvItem reposId=\"R\" id=\"a\" itemType=\"0\"/><CvItem reposId=\"R\" id=\"b\" "
                     "itemType=\"4\"/></CvItems>");

QByteArray Packed(const QByteArray& bytes)
{
    TOxMemoryStream source;
    source.WriteBuffer(bytes);
    source.SetPosition(0);
    TOxMemoryStream packed;
    CompressStream(source, packed, clDefault);
    return packed.Bytes();
}

// What a load raises: the exception's kind by a check, and its text.
struct Outcome {
    std::function<bool(const std::exception&)> kind;
    QString text;
};

// The cast also succeeds for classes derived from T, so a row may name a base class where the
// exact kind does not matter. Returning a std::function lets rows with different exception types
// share one table.
template <typename T> std::function<bool(const std::exception&)> Is()
{
    return [](const std::exception& error) { return dynamic_cast<const T*>(&error) != nullptr; };
}

// Passes only if the load throws, the kind check accepts the exception and its message begins with
// the expected text; an empty text accepts any message. The failures recorded here do not stop the
// caller's loop, so the remaining rows still run.
void ExpectRaises(TOxBundletLoader& loader, const QByteArray& bytes, const Outcome& outcome, const char* label)
{
    try {
        loader.LoadBytes(bytes);
        ADD_FAILURE() << label << ": loaded";
    } catch (const std::exception& error) {
        EXPECT_TRUE(outcome.kind(error)) << label << ": " << error.what();
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(outcome.text)) << label << ": " << error.what();
    }
}

TEST(BundletLoader, VersionsAndHeaders)
{
    for (const char* version : { "2.1", "2.1.7" }) {
        TOxBundletLoader loader;
        EXPECT_NO_THROW(loader.LoadBytes(Bundlet(QString::fromLatin1(version), ValidBody))) << version;
    }
    // The same words open the message for versions below and above the accepted one, so the
    // exception type is what tells the two apart. Rows that add the number and its bracket, such
    // as 2.0), also pin the version quoted in the message.
    const QString low = QStringLiteral("The bundlet format version (");
    const struct {
        QByteArray bytes;
        Outcome outcome;
        const char* label;
    } cases[] = {
        { Bundlet(QStringLiteral("2.0"), ValidBody), { Is<EOxBundletFmtVersionTooLow>(), low + "2.0)" }, "2.0" },
        { Bundlet(QStringLiteral("2"), ValidBody), { Is<EOxBundletFmtVersionTooLow>(), low + "2)" }, "2" },
        { Bundlet(QStringLiteral("1.9"), ValidBody), { Is<EOxBundletFmtVersionTooLow>(), low }, "1.9" },
        { Bundlet(QStringLiteral("2.2"), ValidBody), { Is<EOxBundletFmtVersionTooHigh>(), low + "2.2)" }, "2.2" },
        { Bundlet(QStringLiteral("3.0"), ValidBody), { Is<EOxBundletFmtVersionTooHigh>(), low }, "3.0" },
        { Bundlet(QStringLiteral("x.1"), ValidBody), { Is<EOxBundletBadHeader>(), "Not a valid bundlet header" },
            "x.1" },
        { Bundlet(QString(), ValidBody), { Is<EOxBundletBadHeader>(), "Not a valid bundlet header" }, "empty" },
        { QByteArray("<Other version=\"2.1\"/>"), { Is<EOxBundletBadHeader>(), "Not a valid bundlet header" }, "root" },
        { QByteArray("not xml at all"), { Is<EOxImportException>(), "" }, "text" },
        { Bundlet(QStringLiteral("2.1")),
            { Is<EOxBundletMissingElement>(), "A mandatory element (DefaultRepositoryRoot) is missing" }, "no root" },
        { Bundlet(QStringLiteral("2.1"), QString(ValidBody).replace(" id=\"a\" itemType=\"0\"", " id=\"a\"")),
            { Is<EOxBundletInvalidItemType>(), "Item type not specified in bundlet file." }, "no type" },
        { Bundlet(QStringLiteral("2.1"), QString(ValidBody).replace("reposId=\"R\" id=\"r2\"", "id=\"r2\"")),
            { Is<EOxBundletMissingAttribute>(), "A mandatory Id field is missing" }, "no ids" },
        { Bundlet(QStringLiteral("2.1"), QString(ValidBody).replace("entityId=\"b\"", "entityId=\"gone\"")),
            { Is<EOxBundletMissingElement>(), "A referenced item is missing from the bundlet." }, "dangling" },
    };
    for (const auto& test : cases) {
        TOxBundletLoader loader;
        ExpectRaises(loader, test.bytes, test.outcome, test.label);
    }
}

TEST(BundletLoader, BuildsTheListsPackedOrPlain)
{
    // Both forms go through the same call, so the loader has to find out by itself whether the
    // bytes are packed.
    for (bool packed : { false, true }) {
        TOxBundletLoader loader;
        const QByteArray plain = Bundlet(QStringLiteral("2.1"), ValidBody);
        loader.LoadBytes(packed ? Packed(plain) : plain);
        EXPECT_EQ(loader.DefaultRootRQId(), MakeRQId(QStringLiteral("R"), QStringLiteral("root")));
        // The repository root counts as an item too: root, a and b make three, though CvItems
        // lists only two.
        EXPECT_EQ(loader.Items().GetCount(), 3);
        EXPECT_EQ(loader.HoldingRelships().GetCount(), 2);
        TOxImpItemRQIdInfo* a = loader.Items().FindItemInfo(MakeRQId(QStringLiteral("R"), QStringLiteral("a")));
        ASSERT_NE(a, nullptr);
        // Item a is the middle of the chain, so r2 is its one place downwards and r1 its one place
        // upwards.
        EXPECT_EQ(a->ChildRelshipIds.GetCount(), 1);
        EXPECT_EQ(a->ParentRelshipIds.GetCount(), 1);
        EXPECT_TRUE(loader.HasDiscussions());
    }
}

// A damaged, truncated or oversized packed file is refused and the lists of
// the last good load stay.
TEST(BundletLoader, DamagedPackedFilesLeaveTheLastLoad)
{
    TOxBundletLoader loader;
    const QByteArray good = Packed(Bundlet(QStringLiteral("2.1"), ValidBody));
    loader.LoadBytes(good);
    QByteArray flipped = good;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
    const QByteArray bomb = Packed(Bundlet(QStringLiteral("2.1"), ValidBody + QString(4096, u' ')));
    for (const QByteArray& bytes : { good.left(good.size() - 9), flipped, bomb }) {
        // Only the blank-padded file gets the small limit. The cut and the altered file keep a
        // generous one, so they have to be refused for their damage and not for their size.
        loader.MaxUnpackedSize = bytes == bomb ? 2048 : qint64(1) << 30;
        EXPECT_THROW(loader.LoadBytes(bytes), EOxImportException);
        EXPECT_EQ(loader.Items().GetCount(), 3);
        EXPECT_EQ(loader.Document().documentElement().attribute(QStringLiteral("version")), QStringLiteral("2.1"));
    }
}

// A holding or embedding place from one item to another.
QString Place(const char* kind, const QString& id, const QString& from, const QString& to)
{
    // The kind is a label for whoever reads the calls; what decides between holding, embedding and
    // reference is the argument of Document that receives the text. The caption repeats the
    // target's id.
    Q_UNUSED(kind);
    return QStringLiteral("<Relationship reposId=\"R\" id=\"%1\" caption=\"%3\"><FromItemRQId reposId=\"R\" "
                          "entityId=\"%2\"/><ToItemRQId reposId=\"R\" entityId=\"%3\"/></Relationship>")
        .arg(id, from, to);
}

QString Items(const QStringList& ids)
{
    QString text;
    for (const QString& id : ids)
        text += QStringLiteral("<CvItem reposId=\"R\" id=\"%1\" itemType=\"0\"/>").arg(id);
    return text;
}

QByteArray Document(
    const QString& holding, const QString& items, const QString& embedding = {}, const QString& reference = {})
{
    // The arg order follows the markers and not the parameter list: items come last. The root is
    // declared here for every document, so an item list that names root again makes a clash of
    // ids.
    return Bundlet(QStringLiteral("2.1"),
        QStringLiteral("<DefaultRepositoryRoot reposId=\"R\" id=\"root\" itemType=\"0\"/><Relationships><Holding>%1"
                       "</Holding><Embedding>%2</Embedding><Reference>%3</Reference></Relationships><CvItems>%4"
                       "</CvItems>")
            .arg(holding, embedding, reference, items));
}

// Files that would make the import take one entry for another, walk for
// ever or make items hold themselves are refused whole, saying why.
TEST(BundletLoader, RefusesTakenIdsAndLoops)
{
    const QString top = Place("h", QStringLiteral("r0"), QStringLiteral("root"), QStringLiteral("a"));
    QString deep = top;
    QStringList deepItems { QStringLiteral("a") };
    // Adds a chain below a: level 0 puts d0 under a, level 1 puts d1 under d0, and so on. With the
    // place in top that makes OxBundletMaxDepth + 3 places in a row, which is past the limit
    // without any loop.
    for (int level = 0; level < int(OxBundletMaxDepth) + 2; ++level) {
        const QString from = level == 0 ? QStringLiteral("a") : QStringLiteral("d%1").arg(level - 1);
        deep += Place("h", QStringLiteral("dr%1").arg(level), from, QStringLiteral("d%1").arg(level));
        deepItems << QStringLiteral("d%1").arg(level);
    }
    // The duplicate rows show that ids must be unique among items, the root included, and among
    // relationships across sections: a reference may not reuse r0. The loop rows show that holding
    // and embedding are followed together, since a holds b while b embeds a. Too deep a nesting
    // raises the same type as a loop, so only the text separates them.
    const struct {
        QByteArray bytes;
        Outcome outcome;
        const char* label;
    } cases[] = {
        { Document(top, Items({ QStringLiteral("a"), QStringLiteral("a") })),
            { Is<EOxBundletDuplicateId>(), "The bundlet holds two items with the same id (" }, "two items" },
        { Document(top + Place("h", QStringLiteral("r1"), QStringLiteral("a"), QStringLiteral("root")),
              Items({ QStringLiteral("a"), QStringLiteral("root") })),
            { Is<EOxBundletDuplicateId>(), "The bundlet holds two items with the same id (" }, "the root's id" },
        { Document(top + Place("h", QStringLiteral("r0"), QStringLiteral("a"), QStringLiteral("b")),
              Items({ QStringLiteral("a"), QStringLiteral("b") })),
            { Is<EOxBundletDuplicateId>(), "The bundlet holds two relationships with the same id (" }, "two places" },
        { Document(top, Items({ QStringLiteral("a") }), {},
              Place("r", QStringLiteral("r0"), QStringLiteral("a"), QStringLiteral("a"))),
            { Is<EOxBundletDuplicateId>(), "The bundlet holds two relationships with the same id (" },
            "a reference with a place's id" },
        { Document(top + Place("h", QStringLiteral("r1"), QStringLiteral("a"), QStringLiteral("a")),
              Items({ QStringLiteral("a") })),
            { Is<EOxBundletLoop>(), "The bundlet's items hold one another in a loop" }, "holds itself" },
        { Document(top + Place("h", QStringLiteral("r1"), QStringLiteral("a"), QStringLiteral("b"))
                  + Place("h", QStringLiteral("r2"), QStringLiteral("b"), QStringLiteral("c"))
                  + Place("h", QStringLiteral("r3"), QStringLiteral("c"), QStringLiteral("a")),
              Items({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") })),
            { Is<EOxBundletLoop>(), "The bundlet's items hold one another in a loop" }, "three in a loop" },
        { Document(top + Place("h", QStringLiteral("r1"), QStringLiteral("a"), QStringLiteral("b")),
              Items({ QStringLiteral("a"), QStringLiteral("b") }),
              Place("e", QStringLiteral("e1"), QStringLiteral("b"), QStringLiteral("a"))),
            { Is<EOxBundletLoop>(), "The bundlet's items hold one another in a loop" }, "embeds its holder" },
        // Unreachable from the top, still refused: the wizard lists it too.
        { Document(top + Place("h", QStringLiteral("r1"), QStringLiteral("b"), QStringLiteral("c"))
                  + Place("h", QStringLiteral("r2"), QStringLiteral("c"), QStringLiteral("b")),
              Items({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") })),
            { Is<EOxBundletLoop>(), "The bundlet's items hold one another in a loop" }, "an island loop" },
        { Document(deep, Items(deepItems)), { Is<EOxBundletLoop>(), "The bundlet's items are nested more than" },
            "too deep" },
    };
    for (const auto& test : cases) {
        TOxBundletLoader loader;
        ExpectRaises(loader, test.bytes, test.outcome, test.label);
    }
    // One item in two places, and a place shared by nothing else, is no loop.
    TOxBundletLoader loader;
    // Here b is reached by root, a, b and directly by root, b. A loop check that refused any item
    // it met twice would wrongly turn this file down.
    EXPECT_NO_THROW(
        loader.LoadBytes(Document(top + Place("h", QStringLiteral("r1"), QStringLiteral("a"), QStringLiteral("b"))
                + Place("h", QStringLiteral("r2"), QStringLiteral("root"), QStringLiteral("b")),
            Items({ QStringLiteral("a"), QStringLiteral("b") }))));
}

// A small packed file that unpacks to far more than its size is refused
// before it takes more memory than its size allows; a large one may unpack
// further, within the ceiling.
TEST(BundletLoader, WhatUnpacksIsBoundedByTheFilesSize)
{
    const qint64 ceiling = qint64(1) << 30;
    // The limit follows the packed size between a floor and a ceiling: 1000 bytes get the floor, 4
    // MiB get their size times the ratio, and 1 TiB gets the ceiling. The last line shows that a
    // ceiling below the floor wins.
    EXPECT_EQ(OxBundletUnpackLimit(1000, ceiling), OxBundletMinUnpackLimit);
    EXPECT_EQ(OxBundletUnpackLimit(4 << 20, ceiling), qint64(4 << 20) * OxBundletMaxPackRatio);
    EXPECT_EQ(OxBundletUnpackLimit(qint64(1) << 40, ceiling), ceiling);
    EXPECT_EQ(OxBundletUnpackLimit(1000, 2048), 2048);

    // About 100 KB that unpacks to 100 MB of blanks inside a valid document.
    const QByteArray head = Bundlet(QStringLiteral("2.1"), ValidBody).replace("</CvExportDocument>", "");
    // The closing tag was cut from the head and is written after the blanks, so the document stays
    // well formed and its size is the only reason to refuse it. The loop writes 100 blocks of 1
    // MiB.
    TOxMemoryStream source;
    source.WriteBuffer(head);
    const QByteArray blanks(1 << 20, ' ');
    for (int i = 0; i < 100; ++i)
        source.WriteBuffer(blanks);
    source.WriteBuffer(QByteArray("</CvExportDocument>"));
    source.SetPosition(0);
    TOxMemoryStream packed;
    CompressStream(source, packed, clDefault);
    ASSERT_LT(packed.GetSize(), 1 << 20);
    TOxBundletLoader loader;
    try {
        loader.LoadBytes(packed.Bytes());
        ADD_FAILURE() << "loaded";
    } catch (const EOxBundletTooLarge& error) {
        EXPECT_TRUE(
            QString::fromUtf8(error.what()).startsWith(QStringLiteral("The bundlet file unpacks to more than 64 MB")))
            << error.what();
    }
}

} // namespace
