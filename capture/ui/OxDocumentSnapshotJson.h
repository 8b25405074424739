#pragma once

#include "OxUDocumentSnapshot.h"

#include <QJsonObject>

#include <memory>

// The document snapshot from a node of the page agent's "snapshot" walk:
// {url, reachable, error, result: {hasBody, outerHtml, charset, mimeType,
// baseHref, resources: [{kind, url, type}]}, frames: [nodes]}. A kind the
// program does not know raises EConvertError: agent and program disagree.
std::shared_ptr<TOxDocumentSnapshot> OxDocumentSnapshotFromAgentNode(const QJsonObject& node);

// "ImgSrc" for TOxDocResourceKind::ImgSrc, and back; false for an unknown name.
QString OxDocResourceKindName(TOxDocResourceKind kind);
bool OxDocResourceKindFromName(const QString& name, TOxDocResourceKind& kind);
