#pragma once

#include "OxUTickSource.h"

class TOxDiscCmdH;
class TPaneDiscTree;
class TPanePostPreview;

// Makes the preview pane of the thread tree pane, docks it as a tab of the
// page area beside the tree and hands it the posting focused in the tree;
// a posting reported read is marked read while it is still unread and
// focused. Once per tree pane: the pane made before is answered again.
TPanePostPreview* OxAttachPostPreview(TOxDiscCmdH& handler, TPaneDiscTree* tree);
// The preview pane of the tree pane, or null.
TPanePostPreview* OxPostPreviewOf(TPaneDiscTree* tree);
// The clock of the read timer of preview panes made from now on; empty for
// the process's monotonic clock.
void OxSetPostPreviewTicks(TOxTickSource ticks);
