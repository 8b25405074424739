#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class IOxCvItem;

// Association captions: the ones offered for a new association are those of
// its first item's repository; the ones typed or edited go to the default
// repository's list.

// 3 with both arrow tips, 2 with the tip at item 1 alone, 1 with the tip at
// item 2 alone, 0 with none.
int OxAssnDirectionOf(bool arrowAtItem1, bool arrowAtItem2);
bool OxAssnArrowAtItem1(int direction);
bool OxAssnArrowAtItem2(int direction);

// The captions of the item's repository, through the main context.
QStringList OxReadItemAssnCaptions(const std::shared_ptr<IOxCvItem>& item);
// The default repository's captions; raise when there is no default repository.
QStringList OxReadDefaultAssnCaptions();
void OxAddDefaultAssnCaption(const QString& caption);
void OxDeleteDefaultAssnCaption(const QString& caption);
