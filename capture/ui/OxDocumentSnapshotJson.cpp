/*
 * Turns the JSON tree a page agent sends back into a tree of snapshot objects. Page fields are
 * copied first, then the resources are translated by kind and sorted, and then the frames are
 * handled by calling the same function again on each reachable child node. One name table serves
 * the lookups in both directions.
 */
#include "OxDocumentSnapshotJson.h"

#include "OxUExceptions.h"

#include <QJsonArray>

#include <utility>

namespace {

// The names are part of the exchange format, so they must match the agent's spelling exactly. A
// kind without a row here gets an empty name and is refused when read.
const std::pair<TOxDocResourceKind, const char*> KindNames[] = {
    { TOxDocResourceKind::BodyBackground, "BodyBackground" },
    { TOxDocResourceKind::ImgSrc, "ImgSrc" },
    { TOxDocResourceKind::Script, "Script" },
    { TOxDocResourceKind::TableBackground, "TableBackground" },
    { TOxDocResourceKind::TdBackground, "TdBackground" },
    { TOxDocResourceKind::InputSrc, "InputSrc" },
    { TOxDocResourceKind::InlineStyleBackground, "InlineStyleBackground" },
    { TOxDocResourceKind::StyleElement, "StyleElement" },
    { TOxDocResourceKind::EmbedSrc, "EmbedSrc" },
    { TOxDocResourceKind::ObjectData, "ObjectData" },
    { TOxDocResourceKind::StyleSheet, "StyleSheet" },
    { TOxDocResourceKind::VectorSrc, "VectorSrc" },
};

QString Text(const QJsonObject& object, const char* name)
{
    return object.value(QLatin1String(name)).toString();
}

} // namespace

QString OxDocResourceKindName(TOxDocResourceKind kind)
{
    for (const auto& [known, name] : KindNames)
        if (known == kind)
            return QLatin1String(name);
    return QString();
}

bool OxDocResourceKindFromName(const QString& name, TOxDocResourceKind& kind)
{
    // The comparison is case sensitive: "imgsrc" finds nothing. On false, kind keeps the value the
    // caller gave it.
    for (const auto& [known, knownName] : KindNames)
        if (name == QLatin1String(knownName)) {
            kind = known;
            return true;
        }
    return false;
}

std::shared_ptr<TOxDocumentSnapshot> OxDocumentSnapshotFromAgentNode(const QJsonObject& node)
{
    auto snapshot = std::make_shared<TOxDocumentSnapshot>();
    snapshot->Url = Text(node, "url");
    // Without a "result" object this is empty, so the texts below become empty, HasBody false and
    // the resource list empty, with no error raised.
    const QJsonObject result = node.value(QStringLiteral("result")).toObject();
    snapshot->Title = Text(result, "title");
    snapshot->HasBody = result.value(QStringLiteral("hasBody")).toBool();
    snapshot->OuterHtml = Text(result, "outerHtml");
    snapshot->Charset = Text(result, "charset");
    snapshot->MimeType = Text(result, "mimeType");
    snapshot->BaseHref = Text(result, "baseHref");
    for (const QJsonValue& value : result.value(QStringLiteral("resources")).toArray()) {
        const QJsonObject entry = value.toObject();
        TOxDocResource resource;
        // The exception also leaves the recursive calls, so one unknown kind deep in a frame
        // discards the whole tree.
        if (!OxDocResourceKindFromName(Text(entry, "kind"), resource.Kind))
            throw EConvertError(
                QStringLiteral("The page agent names an unknown kind of resource: ") + Text(entry, "kind"));
        resource.Url = Text(entry, "url");
        resource.Type = Text(entry, "type");
        snapshot->Resources.append(resource);
    }
    // The writer takes the kinds in their order and, within a kind, the
    // document's order; a stable sort keeps the latter whatever the agent's.
    std::stable_sort(snapshot->Resources.begin(), snapshot->Resources.end(),
        [](const TOxDocResource& a, const TOxDocResource& b) { return a.Kind < b.Kind; });
    for (const QJsonValue& value : node.value(QStringLiteral("frames")).toArray()) {
        const QJsonObject child = value.toObject();
        TOxDocFrame frame;
        frame.Url = Text(child, "url");
        // A missing flag counts as reachable. Only an explicit false leaves Document unset and
        // takes the error text instead.
        if (child.value(QStringLiteral("reachable")).toBool(true))
            frame.Document = OxDocumentSnapshotFromAgentNode(child);
        else
            frame.Error = Text(child, "error");
        snapshot->Frames.append(frame);
    }
    return snapshot;
}
