#pragma once

#include <QList>
#include <QString>

#include <memory>

// What the live-document writer needs of a page shown in the browser. The
// page's script agent takes it in one walk of the object model and hands it
// over; the writer never touches the browser, so it is tested without one.

// In the order the archive writes them.
enum class TOxDocResourceKind {
    BodyBackground, // body background attribute
    ImgSrc, // img src
    Script, // script src (external scripts only)
    TableBackground, // table background attribute
    TdBackground, // td background attribute
    InputSrc, // input src
    InlineStyleBackground, // url(...) text of an element's style background image
    StyleElement, // a style element's background image value, unchanged
    EmbedSrc, // embed src
    ObjectData, // object data
    StyleSheet, // href of link rel="stylesheet"
    VectorSrc, // src of fill, image, imagedata and stroke
};

struct TOxDocResource {
    TOxDocResourceKind Kind = TOxDocResourceKind::ImgSrc;
    // As written in the document: neither stripped of an archive prefix nor
    // made absolute.
    QString Url;
    // The element's type attribute (script, link, object); empty when none.
    QString Type;
};

struct TOxDocumentSnapshot;

struct TOxDocFrame {
    // The frame's address as the browser reports it.
    QString Url;
    // Null when the frame's document is out of the agent's reach (another
    // origin); Error then says why.
    std::shared_ptr<TOxDocumentSnapshot> Document;
    QString Error;
};

struct TOxDocumentSnapshot {
    QString Url;
    // document.title: the archive's Subject.
    QString Title;
    bool HasBody = false;
    // Outer HTML of the root element.
    QString OuterHtml;
    // document.characterSet; empty when the page declares none.
    QString Charset;
    // document.contentType, e.g. "text/html".
    QString MimeType;
    // The first base element's href, as written; empty when none.
    QString BaseHref;
    // By kind in the order above, within a kind in document order.
    QList<TOxDocResource> Resources;
    // Frames and inline frames in document order.
    QList<TOxDocFrame> Frames;
};
