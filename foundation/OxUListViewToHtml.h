#pragma once

#include "OxObjectList.h"

#include <QObject>
#include <QPointer>
#include <QString>

// Renders a list (icon, small-icon, list or report style) as an HTML table
// for printing or previewing beside a document. Each icon is written once as
// an image file in the user's temporary folder and referenced by its path.

enum TOxViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TOxColumnAlignment { taLeftJustify, taRightJustify, taCenter };

// What the renderer needs of a list control; the UI implements it over a
// list widget. Image indexes below 0 mean no image.
class IOxListViewSource {
public:
    virtual ~IOxListViewSource() = default;
    virtual TOxViewStyle ViewStyle() const = 0;
    virtual int ItemCount() const = 0;
    virtual QString ItemCaption(int item) const = 0;
    virtual int ItemImageIndex(int item) const = 0;
    virtual int SubItemCount(int item) const = 0;
    virtual QString SubItem(int item, int subItem) const = 0;
    virtual int SubItemImageIndex(int item, int subItem) const = 0;
    virtual int ColumnCount() const = 0;
    virtual QString ColumnCaption(int column) const = 0;
    virtual TOxColumnAlignment ColumnAlignment(int column) const = 0;
    virtual int ColumnImageIndex(int column) const = 0;
    // Writes image n of the large (icon style) or small image list to the
    // file; false when there is no such image.
    virtual bool SaveImage(bool large, int imageIndex, const QString& path) const = 0;
    // The object whose destruction ends the source, so the renderer forgets it.
    virtual QObject* SourceObject() = 0;
};

struct TOxImgFileInfo {
    int ImageIndex = -1;
    QString FilePath;
};

class TOxImgFileInfoList : public TOxObjectList<TOxImgFileInfo> {
public:
    // Searches from the last record towards the first.
    bool FindImage(int imageIndex, int& position) const;
};

class TOxListViewToHtml : public QObject {
    Q_OBJECT

public:
    explicit TOxListViewToHtml(QObject* owner = nullptr);
    ~TOxListViewToHtml() override;

    IOxListViewSource* ListView() const { return FSourceObject ? FSource : nullptr; }
    void SetListView(IOxListViewSource* source);

    // Put verbatim into the opening table tag.
    QString TableAttributes;
    // Cells per row in the icon, small-icon and list styles.
    int NumCols = 0;
    // All items of those styles in one cell.
    bool PackItems = false;
    bool CleanupOnDestroy = true;

    // Empty without a list, or for a list without items that is not in report style.
    void BuildHtml(QString& text);
    void DeleteImageFiles();
    const TOxImgFileInfoList& ImageFiles() const { return FImageFiles; }

private:
    QString ImageReference(bool large, int imageIndex);

    IOxListViewSource* FSource = nullptr;
    QPointer<QObject> FSourceObject;
    TOxImgFileInfoList FImageFiles;
};
