/*
 * Converts JSON nodes, in the shape the page agent delivers, into document snapshots and checks
 * the fields, the order of the resources and the handling of frames. A second test takes the
 * resource kinds to their names and back, and requires an unknown name to be refused.
 */
#include "OxDocumentSnapshotJson.h"
#include "OxUExceptions.h"

#include <QJsonDocument>

#include <OxTestSupport.h>

#include <gtest/gtest.h>

namespace {

// Malformed text gives an empty object, not an error, so a slip in a literal shows up as failing
// expectations in the test that uses it.
QJsonObject Json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

TEST(OxDocumentSnapshotJson, AgentNodeBecomesTheSnapshotWithItsFrames)
{
    // The resources are out of kind order on purpose, and b.png stands before a.png, so that
    // sorting by kind can be told from sorting by address.
    const auto snapshot = OxDocumentSnapshotFromAgentNode(Json(R"({
        "url": "http://site.test/", "reachable": true, "error": "",
        "result": { "title": "Ünïcode title", "hasBody": true, "outerHtml": "<html><body>é</body></html>", "charset": "ISO-8859-2",
            "mimeType": "text/html", "baseHref": "sub/",
            "resources": [ { "kind": "StyleSheet", "url": "s.css", "type": "text/css" },
                           { "kind": "ImgSrc", "url": "b.png", "type": "" },
                           { "kind": "BodyBackground", "url": "bg.png", "type": "" },
                           { "kind": "ImgSrc", "url": "a.png", "type": "" } ] },
        "frames": [
            { "url": "http://site.test/f.html", "reachable": true, "error": "",
              "result": { "hasBody": false, "outerHtml": "<html><frameset></frameset></html>", "resources": [] },
              "frames": [] },
            { "url": "http://other.test/", "reachable": false, "error": "another origin", "result": null, "frames": [] }
        ] })"));
    EXPECT_EQ(snapshot->Url, QStringLiteral("http://site.test/"));
    EXPECT_EQ(snapshot->Title, QStringLiteral("Ünïcode title"));
    EXPECT_TRUE(snapshot->HasBody);
    EXPECT_EQ(snapshot->OuterHtml, QStringLiteral("<html><body>é</body></html>"));
    EXPECT_EQ(snapshot->Charset, QStringLiteral("ISO-8859-2"));
    EXPECT_EQ(snapshot->MimeType, QStringLiteral("text/html"));
    // The base stays as the page wrote it, relative, and is not resolved against Url.
    EXPECT_EQ(snapshot->BaseHref, QStringLiteral("sub/"));
    // Kinds in the writer's order; within a kind the document's order stays.
    QStringList resources;
    for (const TOxDocResource& resource : snapshot->Resources)
        resources << OxDocResourceKindName(resource.Kind) + QLatin1Char(' ') + resource.Url + QLatin1Char(' ')
                + resource.Type;
    // StyleSheet came first in the input and ends last, while b.png stays ahead of a.png. An empty
    // type leaves the trailing space.
    EXPECT_EQ(resources,
        (QStringList { "BodyBackground bg.png ", "ImgSrc b.png ", "ImgSrc a.png ", "StyleSheet s.css text/css" }));
    ASSERT_EQ(snapshot->Frames.size(), 2);
    EXPECT_EQ(snapshot->Frames[0].Url, QStringLiteral("http://site.test/f.html"));
    ASSERT_NE(snapshot->Frames[0].Document, nullptr);
    EXPECT_FALSE(snapshot->Frames[0].Document->HasBody);
    EXPECT_EQ(snapshot->Frames[0].Document->Url, QStringLiteral("http://site.test/f.html"));
    // A frame out of reach keeps its place in the list with its error, but has no document, so
    // code that walks Frames has to check for null.
    EXPECT_EQ(snapshot->Frames[1].Document, nullptr);
    EXPECT_EQ(snapshot->Frames[1].Error, QStringLiteral("another origin"));
}

TEST(OxDocumentSnapshotJson, KindNamesGoBothWaysAndAnUnknownKindIsRefused)
{
    // Walks the enum by number, so it relies on BodyBackground being the first kind, VectorSrc the
    // last, and no gaps between.
    for (int kind = int(TOxDocResourceKind::BodyBackground); kind <= int(TOxDocResourceKind::VectorSrc); ++kind) {
        // Preset so that, for kinds other than ImgSrc, a lookup that returned true without storing
        // its result would be noticed.
        TOxDocResourceKind back = TOxDocResourceKind::ImgSrc;
        ASSERT_TRUE(OxDocResourceKindFromName(OxDocResourceKindName(TOxDocResourceKind(kind)), back)) << kind;
        EXPECT_EQ(int(back), kind);
    }
    // One unknown kind makes the whole conversion throw; the resource is not silently skipped.
    EXPECT_THROW(OxDocumentSnapshotFromAgentNode(Json(R"({ "url": "x", "result": { "resources": [
        { "kind": "Applet", "url": "a.class" } ] } })")),
        EConvertError);
}
