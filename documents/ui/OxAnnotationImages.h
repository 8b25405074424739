#pragma once

#include <QString>

class QUrl;
class QWebEngineProfile;
class TOxHighlighter;

// The program's annotation pictures (":/annotations/000.gif" to "036.gif")
// as the page shows them. A web page (http, https) gets them under the scheme
// "corvelle-annotation", which it may load whatever its content policy and
// which answers the pictures alone; a page shown from a file (a local
// document), which the engine lets load files only, gets them from a folder of
// the program's temporary folder. A stored page's MHTML archive loads nothing
// from outside it but data: URLs, so it gets each picture inline.
constexpr char OxAnnotationImageScheme[] = "corvelle-annotation";

// The page tools' pictures, served the same way: the cursors of the auto
// highlight and auto erase modes and the drag bar's icon.
constexpr char OxHighlightCursorImage[] = "highlight-cursor.png";
constexpr char OxEraseCursorImage[] = "erase-cursor.png";
constexpr char OxDragIconImage[] = "drag-icon.png";

// Before the application object, as the engine learns its schemes once.
void OxRegisterAnnotationImageScheme();
// The scheme's handler on the profile (once per profile).
void OxInstallAnnotationImages(QWebEngineProfile* profile);
// What a page highlighter's AnnImagesBasePath is for the page at the
// location: a picture's name joined to it gives its address. For a page
// archive it is "data:", which OxAnnotationImagePageSource makes inline.
QString OxAnnotationImagesBasePath(const QUrl& pageLocation);
// The address a page is given for a picture's joined address: the picture
// itself as a data: URL under the archive's base, else the address as it is.
QString OxAnnotationImagePageSource(const QString& source);
// Gives the highlighter of the page at the location the pictures' addresses:
// the annotations' base path, the two cursors and the drag bar's icon.
void OxSetPagePictures(TOxHighlighter& highlighter, const QUrl& pageLocation);
